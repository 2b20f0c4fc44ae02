#include "src/setup/session.h"

#include "platform/win16.h"
#include "src/setup/toolkit.h"

WORD ToolkitHandle;
HWND FrameWindow;

INT16 OpenToolkitSession(LPSTR lpCmdLine) {
    (void)lpCmdLine;
    INT16 started = StfStartFrame("");
    if (started == 0 || started == -1) {
        CloseToolkitSession();
        ExitProgram(0);
    }
    ToolkitHandle = StfToolkitHandle();
    FrameWindow = StfFrameWindow();
    if (StfStartInstall(ToolkitHandle, FrameWindow) == 0) {
        CloseToolkitSession();
        ExitProgram(0);
    }
    return 0;
}

void SetFrameTitle(LPCSTR text) {
    SetWindowText(StfFrameWindow(), text);
}

// Closes in the order of opening, shell library first; both steps run even when the
// install library never started.
void CloseToolkitSession() {
    StfEndShell();
    StfEndInstall();
}
