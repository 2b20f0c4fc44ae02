/*
 * Runs the dialog in which the user confirms or edits the destination directory. The dialog
 * procedure copies InstallState.DestDir into the edit field at the start and writes the field back
 * on OK. The value it passes to EndDialog becomes DialogBox's result, from which the install
 * sequence picks its next command. CenterDialog places the dialog before the user sees it.
 */
#include "src/shell/askpath.h"

#include "platform/win16.h"
#include "src/config/install_state.h"
#include "src/resources/stf_ids.h"
#include "src/setup/toolkit.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"

void CenterDialog(HWND hDlg, INT16 yOffset) {
    RECT rcDlg;
    RECT rcMain;
    POINT pt;
    INT16 w;
    INT16 h;

    GetWindowRect(hDlg, &rcDlg);
    w = (INT16)(rcDlg.right - rcDlg.left);
    h = (INT16)(rcDlg.bottom - rcDlg.top);

    // The hidden main window keeps the place it was created at, so the dialog goes where
    // that window's centre would be if it were shown. No clamp: it may leave the screen.
    GetClientRect(hwndMain, &rcMain);
    // With a client area of 600 by 400 the centre is (300, 200); a dialog of 300 by 200 then
    // starts 150 right of and 100 below the client area's origin.
    pt.x = (INT16)((rcMain.right - rcMain.left) / 2);
    pt.y = (INT16)((rcMain.bottom - rcMain.top) / 2);
    // MoveWindow places a top-level window in screen coordinates, so the client point is converted
    // before half the dialog's size is taken off.
    ClientToScreen(hwndMain, &pt);
    pt.x = (INT16)(pt.x - w / 2);
    pt.y = (INT16)(pt.y - h / 2);
    if (yOffset != 0) {
        pt.y = (INT16)(pt.y + yOffset);
    }
    MoveWindow(hDlg, pt.x, pt.y, w, h, FALSE);
}

BOOL AskPathDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG:
            CenterDialog(hDlg, 0);
            SetWindowText(hDlg, MsgCaption);
            SetFocus(GetDlgItem(hDlg, IDC_PATHNAME));
            SetDlgItemText(hDlg, IDC_PATHNAME, InstallState.DestDir);
            return FALSE;  // the focus is set already

        case WM_COMMAND:
            switch (wParam) {
                case IDOK:
                    // The typed path replaces DestDir before the directory is checked, so it stays
                    // there even if the user answers No. The text is cut to fit the array.
                    GetDlgItemText(hDlg, IDC_PATHNAME, InstallState.DestDir,
                                   sizeof InstallState.DestDir);
                    if (DirExists(InstallState.DestDir)) {
                        if (MessageBox(hDlg, GetResStr(IDS_DIR_EXISTS), MsgCaption,
                                       MB_YESNO | MB_ICONQUESTION) == IDYES) {
                            EndDialog(hDlg, 1);
                        } else {
                            // The dialog stays open so that another path can be typed.
                            SetFocus(GetDlgItem(hDlg, IDC_PATHNAME));
                        }
                    } else {
                        EndDialog(hDlg, 1);
                    }
                    return TRUE;
                case IDCANCEL:
                    // DestDir is not touched here: an edit that was never confirmed with OK is
                    // dropped.
                    EndDialog(hDlg, 0);
                    return FALSE;
                default:
                    return TRUE;  // the edit field's notifications among them
            }

        case WM_CLOSE:
            EndDialog(hDlg, 0);
            return TRUE;
    }
    return FALSE;
}
