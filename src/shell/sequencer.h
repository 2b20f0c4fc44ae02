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

extern char PromptBuf[PROMPT_SIZE];
extern char BrowseCmd[BROWSE_CMD_SIZE];

// TRUE when commandId is one of the install commands and was handled.
BOOL HandleInstallCommand(HWND hwnd, WPARAM commandId);
// Shows the message of a non-zero CopyResult, if it has one, and posts what follows.
void ReportCopyResult(INT16 code);
