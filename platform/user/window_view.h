// A read-only view of USER's windows for the display back ends, which draw them.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace platform::user {

struct WindowView {
    HWND hwnd = 0;
    std::string class_name;
    std::string text;  // code page 1252
    RECT rect{};       // on the emulated 640x480 screen
    DWORD style = 0;
    bool visible = false;
    DWORD ex_style = 0;
    HICON class_icon = 0;  // the window class's icon and cursor
    HCURSOR class_cursor = 0;
};

// The live top-level windows of the task, in creation order.
std::vector<WindowView> top_level_windows();
bool view(HWND hwnd, WindowView& out);

}  // namespace platform::user
