#include "tests/support/fake_toolkit.h"

#include "platform/kernel/modules.h"
#include "platform/user/user.h"

namespace test_support {

namespace {

FakeToolkit g_fake;

LRESULT fake_frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

INT16 fake_start_frame(LPCSTR) {
    g_fake.calls.push_back("MSSHLSTF 6");
    return g_fake.start_frame_result;
}
WORD fake_toolkit_handle() {
    g_fake.calls.push_back("MSSHLSTF 7");
    return g_fake.toolkit_handle;
}
void fake_end_shell() {
    g_fake.calls.push_back("MSSHLSTF 9");
}
HWND fake_frame_window() {
    g_fake.calls.push_back("MSSHLSTF 11");
    if (g_fake.frame == 0) {
        WNDCLASS wc{};
        wc.lpfnWndProc = fake_frame_proc;
        wc.lpszClassName = "FakeFrame";
        RegisterClass(&wc);
        g_fake.frame = CreateWindowEx(0, "FakeFrame", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0,
                                      0, nullptr);
    }
    return g_fake.frame;
}
INT16 fake_start_install(WORD, HWND) {
    g_fake.calls.push_back("MSINSSTF 67");
    return g_fake.start_install_result;
}
void fake_end_install() {
    g_fake.calls.push_back("MSINSSTF 10");
}

}  // namespace

FakeToolkit& FakeToolkit::install() {
    using platform::modules::logged;
    g_fake = FakeToolkit{};
    platform::modules::register_library(
        "MSSHLSTF",
        {logged<&fake_start_frame>("MSSHLSTF", 6), logged<&fake_toolkit_handle>("MSSHLSTF", 7),
         logged<&fake_end_shell>("MSSHLSTF", 9), logged<&fake_frame_window>("MSSHLSTF", 11)});
    platform::modules::register_library("MSINSSTF", {logged<&fake_start_install>("MSINSSTF", 67),
                                                     logged<&fake_end_install>("MSINSSTF", 10)});
    return g_fake;
}

}  // namespace test_support
