/*
 * Carries the installation from the disk-cache check to the exit as a chain of posted commands.
 * The straight path asks for the destination, copies the files, reports success and may start the
 * browser; a cancel either exits or goes back to the cache check. Copy failures pass through
 * ReportCopyResult, which picks the failing or the aborted ending. RunOutcome and OutcomeText
 * gather the result along the way, so ResetOutcome has to run before the first command.
 */
#include "src/shell/sequencer.h"

#include <string.h>

#include "platform/win16.h"
#include "src/config/destination.h"
#include "src/config/install_state.h"
#include "src/probes/smartdrv.h"
#include "src/setup/copy.h"
#include "src/setup/session.h"
#include "src/shell/askpath.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"
#include "src/support/strbuf.h"

#define BROWSER_ARG "dir.fld"

char PromptBuf[PROMPT_SIZE];
char BrowseCmd[BROWSE_CMD_SIZE];
INT16 RunOutcome;
char OutcomeText[PROMPT_SIZE];

// An empty OutcomeText is what tells NoteOutcomeText that no reason has been kept yet.
void ResetOutcome() {
    RunOutcome = OUTCOME_ENDED;
    OutcomeText[0] = 0;
}

INT16 RunExitCode() {
    if (InstallState.ProductVariant != VARIANT_CLIPART)
        return OUTCOME_INSTALLED;
    return RunOutcome;
}

// Only the first reason is kept: the general report that follows a specific one says less.
void NoteOutcomeText(LPCSTR text) {
    // The text is copied because callers pass a local buffer or the string loader's static one,
    // which the next load overwrites.
    if (OutcomeText[0] == 0 && text != NULL)
        StrCopyBounded(OutcomeText, text, sizeof OutcomeText);
}

// Posting instead of sending lets the current handler return to the message loop first, so the
// steps do not nest on the stack.
static void PostCommand(WORD id) {
    PostMessage(hwndMain, WM_COMMAND, id, 0);
}

static INT16 ShowBox(LPCSTR text, UINT flags) {
    return MessageBox(hwndMain, text, MsgCaption, flags);
}

static void CheckCache() {
    if (CheckSmartDrive()) {
        PostCommand(CMD_BEGIN);
        return;
    }
    // GetResStr returns the same static buffer on each call, so each part is copied out before the
    // next one is loaded.
    StrCopyBounded(PromptBuf, GetResStr(IDS_SMARTDRV_1), sizeof PromptBuf);
    StrAppendBounded(PromptBuf, GetResStr(IDS_SMARTDRV_2), sizeof PromptBuf);
    StrAppendBounded(PromptBuf, GetResStr(IDS_SMARTDRV_3), sizeof PromptBuf);
    // Only an explicit No leaves; RunOutcome then still says that the user ended the run.
    if (ShowBox(PromptBuf, MB_YESNO | MB_ICONEXCLAMATION) == IDNO) {
        PostCommand(CMD_EXIT);
    } else {
        PostCommand(CMD_BEGIN);
    }
}

static void AskPath() {
    INT16 result = DialogBox(hInstApp, ASKPATH_TEMPLATE, hwndMain, AskPathDlgProc);
    if (result == 0) {
        // A cancelled dialog does not exit directly: CMD_CANCEL asks for confirmation first.
        PostCommand(CMD_CANCEL);
    } else if (InstallState.ProductVariant == VARIANT_CLIPART) {
        PostCommand(CMD_PATH_DONE);
    }
    // Other products take the destination and wait: nothing follows in this program.
}

static void Copy() {
    // Once the copy starts, a run ended from outside leaves it incomplete.
    RunOutcome = OUTCOME_INCOMPLETE;
    INT16 result =
        CopyInstallFiles(InstallState.InfName, InstallState.SourceDir, InstallState.DestDir);
    // Set here as well as by the commands that follow: when the task was ended during the
    // copy, those commands find no window, and the outcome must still be the copy's.
    if (result == CR_OK) {
        RunOutcome = OUTCOME_INSTALLED;
        PostCommand(CMD_DONE);
    } else {
        ReportCopyResult(result);
    }
}

// The command line must hold the browser's path, a blank and the whole path of its
// argument: a cut line would start the browser on some other file, so it is not started.
static BOOL BuildBrowseCmd() {
    FindBrowser(BrowseCmd);
    size_t dest_len = strlen(InstallState.DestDir);
    size_t arg_len = dest_len + strlen(BROWSER_ARG);
    // A separator is counted unless DestDir already ends in one: "C:\ART" gives 6 + 7 + 1 = 14,
    // and "C:\ART\" gives 7 + 7 = 14. Testing for length 0 first keeps the index from wrapping
    // below the array.
    if (dest_len == 0 || InstallState.DestDir[dest_len - 1] != '\\') {
        arg_len++;
    }
    LPSTR arg = PathJoin(InstallState.DestDir, BROWSER_ARG);
    // A joined path of any other length was not built whole. The second test leaves room for the
    // terminator: with an argument of 14, a browser path of 112 makes 127 characters and fits the
    // 128 bytes, while one of 113 is refused.
    if (strlen(arg) != arg_len || strlen(BrowseCmd) + 1 + arg_len >= sizeof BrowseCmd) {
        return FALSE;
    }
    StrAppendBounded(BrowseCmd, " ", sizeof BrowseCmd);
    StrAppendBounded(BrowseCmd, arg, sizeof BrowseCmd);
    return TRUE;
}

static void Browse() {
    // WinExec reports failure with values up to 31. It is not called at all when the command line
    // could not be built, and both cases show the same message.
    if (!BuildBrowseCmd() || WinExec(BrowseCmd, SW_SHOW) <= 31) {
        StrCopyBounded(PromptBuf, GetResStr(IDS_BROWSER_FAILED), sizeof PromptBuf);
        ShowBox(PromptBuf, MB_OK | MB_ICONINFORMATION);
    }
    // A browser that did not start leaves RunOutcome alone: the files are installed all the same.
    PostCommand(CMD_EXIT);
}

// Codes without a text of their own leave id at 0, so the user sees only the general message of
// CMD_FAIL. A code with a text gives two boxes, the specific one here and the general one after
// it.
void ReportCopyResult(INT16 code) {
    UINT id = 0;
    switch (code) {
        case CR_MAKE_DIR:
            id = IDS_MAKE_DIR;
            break;
        case CR_NOT_WRITABLE:
            id = IDS_NOT_WRITABLE;
            break;
        case CR_BAD_SECTION:
            id = IDS_BAD_SECTION;
            break;
        case CR_COPY_FAILED:
            id = IDS_COPY_FAILED;
            break;
        case CR_NO_SPACE:
            id = IDS_NO_SPACE;
            break;
        // Returns early so that a cancelled copy is not marked as failed and ends through
        // CMD_ABORTED.
        case CR_INCOMPLETE:
            RunOutcome = OUTCOME_INCOMPLETE;
            PostCommand(CMD_ABORTED);
            return;
        default:
            break;
    }
    // Set before the box opens, because Copy left the outcome at incomplete and the run may end
    // while the box is up.
    RunOutcome = OUTCOME_FAILED;
    if (id != 0) {
        LPCSTR text = GetResStr(id);
        NoteOutcomeText(text);
        ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
    }
    PostCommand(CMD_FAIL);
}

BOOL HandleInstallCommand(HWND hwnd, WPARAM commandId) {
    (void)hwnd;
    switch (commandId) {
        case CMD_CHECK_CACHE:
            CheckCache();
            return TRUE;
        case CMD_BEGIN:
            PostCommand(CMD_ASK_PATH);
            return TRUE;
        case CMD_ASK_PATH:
            AskPath();
            return TRUE;
        case CMD_PATH_DONE:
            PostCommand(CMD_COPY);
            return TRUE;
        case CMD_COPY:
            Copy();
            return TRUE;
        case CMD_DONE:
            RunOutcome = OUTCOME_INSTALLED;
            if (ShowBox(GetResStr(IDS_COMPLETE), MB_YESNO) == IDYES) {
                PostCommand(CMD_BROWSE);
            } else {
                PostCommand(CMD_EXIT);
            }
            return TRUE;
        case CMD_CANCEL:
            if (ShowBox(GetResStr(IDS_CONFIRM_CANCEL), MB_YESNO | MB_ICONQUESTION) == IDYES) {
                PostCommand(CMD_EXIT);
            } else {
                // Refusing to cancel restarts the chain at the cache check, so the SmartDrive
                // question can appear again before the path dialog.
                PostCommand(CMD_CHECK_CACHE);
            }
            return TRUE;
        case CMD_FAIL: {
            LPCSTR text = GetResStr(IDS_INSTALL_ERROR);
            RunOutcome = OUTCOME_FAILED;
            // Has no effect when ReportCopyResult has already kept a specific reason.
            NoteOutcomeText(text);
            ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
            PostCommand(CMD_EXIT);
            return TRUE;
        }
        case CMD_ABORTED:
            RunOutcome = OUTCOME_INCOMPLETE;
            ShowBox(GetResStr(IDS_NOT_COMPLETE), MB_OK | MB_ICONINFORMATION);
            PostCommand(CMD_EXIT);
            return TRUE;
        case CMD_EXIT:
            CloseToolkitSession();
            // DestroyWindow sends WM_DESTROY before it returns, and that handler posts the quit
            // message; RunOutcome must be final by now.
            DestroyWindow(hwndMain);
            return TRUE;
        case CMD_BROWSE:
            Browse();
            return TRUE;
        default:
            // Tells MainWndProc to hand the command to DefWindowProc.
            return FALSE;
    }
}
