// The Setup Toolkit session that frames the whole run: opened at start-up, with the frame
// window titled, and closed by the exit command.
#pragma once

#include "platform/win16/types.h"

extern WORD ToolkitHandle;
extern HWND FrameWindow;

// Returns 0 once the session is open; when it cannot be opened the program ends here with
// exit status 0 and no message.
INT16 OpenToolkitSession(LPSTR lpCmdLine);
void SetFrameTitle(LPCSTR text);
void CloseToolkitSession();
