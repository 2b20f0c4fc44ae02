#include "toolkit/session.h"

#include "platform/win16.h"
#include "toolkit/frame.h"
#include "toolkit/install.h"

namespace toolkit::session {

namespace {
bool g_install_started = false;
}

INT16 start_frame(LPCSTR text) {
    return frame::open(text) ? 1 : 0;
}

// The handle is the shell library's own instance, which the install library checks.
WORD toolkit_handle() {
    return GetModuleHandle("MSSHLSTF");
}

void end_shell() {
    frame::close();
}

HWND frame_window() {
    return frame::window();
}

// The install library runs only on the shell that started it and on a live frame.
INT16 start_install(WORD toolkit, HWND frame) {
    if (toolkit == 0 || toolkit != toolkit_handle() || frame == 0 || !IsWindow(frame)) {
        return 0;
    }
    g_install_started = true;
    return 1;
}

void end_install() {
    g_install_started = false;
    install::clear();
}

bool install_started() {
    return g_install_started;
}

void reset() {
    g_install_started = false;
    install::clear();
    frame::close();
}

}  // namespace toolkit::session
