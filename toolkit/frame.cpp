/*
 * Keeps a single frame window, its class registration and the latest progress in shared variables.
 * While the window lives, open reuses it and ignores the new text; after close, open starts
 * afresh. Storing progress triggers no repaint.
 */
#include "toolkit/frame.h"

#include "platform/win16.h"

namespace toolkit::frame {

namespace {

HWND g_frame = 0;
Progress g_progress;
bool g_class_registered = false;

LRESULT frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Clears the handle however the window gets destroyed, so the next open creates a new one.
    if (message == WM_DESTROY && hwnd == g_frame) {
        g_frame = 0;
        return 0;
    }
    return DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

bool open(const char* text) {
    if (g_frame != 0 && IsWindow(g_frame)) {
        return true;
    }
    HINSTANCE self = GetModuleHandle("MSSHLSTF");
    // The flag survives a failed CreateWindowEx, so a retry skips RegisterClass, which would fail
    // on the duplicate name.
    if (!g_class_registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = frame_proc;
        wc.hInstance = self;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.lpszClassName = kClassName;
        if (!RegisterClass(&wc)) {
            return false;
        }
        g_class_registered = true;
    }
    g_frame = CreateWindowEx(0, kClassName, text ? text : "",
                             WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_MAXIMIZE, 0, 0, 640, 480, 0,
                             0, self, nullptr);
    if (g_frame == 0) {
        return false;
    }
    ShowWindow(g_frame, SW_SHOW);
    return true;
}

void close() {
    if (g_frame != 0 && IsWindow(g_frame)) {
        DestroyWindow(g_frame);
    }
    g_frame = 0;
    if (g_class_registered) {
        // Must follow DestroyWindow: a class with a live window cannot be unregistered.
        UnregisterClass(kClassName, GetModuleHandle("MSSHLSTF"));
        g_class_registered = false;
    }
}

HWND window() {
    return (g_frame != 0 && IsWindow(g_frame)) ? g_frame : 0;
}

void set_progress(const Progress& progress) {
    g_progress = progress;
}

// The reference sees later set_progress calls; copy it to keep a snapshot.
const Progress& progress() {
    return g_progress;
}

}  // namespace toolkit::frame
