// The install command chain: every step of the installation is one WM_COMMAND that the
// program posts to its hidden main window, and each step posts the next.
#pragma once

#include "platform/win16/types.h"

#define CMD_BEGIN 171
#define CMD_ASK_PATH 172
#define CMD_PATH_DONE 173
#define CMD_COPY 181
#define CMD_DONE 183
#define CMD_CANCEL 184
#define CMD_FAIL 185
#define CMD_CHECK_CACHE 186
#define CMD_ABORTED 187
#define CMD_EXIT 190
#define CMD_BROWSE 195

#define PROMPT_SIZE 400
#define BROWSE_CMD_SIZE 128

// The outcome of the run, which is the program's exit code. The install commands set it
// on each of their paths; a product other than the clip art always ends with 0.
#define OUTCOME_INSTALLED 0
#define OUTCOME_ENDED 10       // the user ended the run before anything was copied
#define OUTCOME_INCOMPLETE 11  // the copy was cancelled: the installation is incomplete
#define OUTCOME_FAILED 12      // every path through CMD_FAIL

extern char PromptBuf[PROMPT_SIZE];
extern char BrowseCmd[BROWSE_CMD_SIZE];
extern INT16 RunOutcome;
// The text of the box that said why the installation failed (or the startup failed);
// empty when no box did.
extern char OutcomeText[PROMPT_SIZE];

// Starts a run's outcome: ended by the user until a path of the install commands says
// otherwise.
void ResetOutcome();
// The exit code of the run as it stands.
INT16 RunExitCode();
// Keeps the text of a box that reports a failure, for the outcome.
void NoteOutcomeText(LPCSTR text);

// TRUE when commandId is one of the install commands and was handled.
BOOL HandleInstallCommand(HWND hwnd, WPARAM commandId);
// Shows the message of a non-zero CopyResult, if it has one, and posts what follows.
void ReportCopyResult(INT16 code);
