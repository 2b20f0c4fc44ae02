// The destination dialog "ASKPATH": edits DestDir and asks before an existing directory
// is used. DialogBox returns 1 for an accepted directory, 0 for Cancel or Close.
#pragma once

#include "platform/win16/types.h"

#define ASKPATH_TEMPLATE "ASKPATH"

BOOL AskPathDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// Moves the dialog over the centre of the main window's client area, yOffset pixels lower.
void CenterDialog(HWND hDlg, INT16 yOffset);
