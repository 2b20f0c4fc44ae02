// Where things go on the emulated screen: the parts of a window that Windows 3.1 draws
// around its client area, and a message box laid out as its USER lays one out. Plain
// arithmetic on rectangles, so that tests can check it without drawing.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"
#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::screen {

using gdi::Rect;

// Window metrics of a VGA display (docs/platform.md).
constexpr int kFrame = 4;        // sizing frame or modal dialog frame, each side
constexpr int kCaption = 19;     // caption bar below the top frame, its bottom line included
constexpr int kCaptionBox = 18;  // the system-menu box and the sizing buttons are square

// The parts of a top-level window on the screen. A maximized window's frame lies off the
// screen, as Windows puts it, so its caption runs along the top edge.
struct WindowParts {
    Rect window;
    Rect caption;   // empty without WS_CAPTION; the bar without its bottom line
    Rect sysmenu;   // empty without WS_SYSMENU
    Rect minimize;  // empty without WS_MINIMIZEBOX
    Rect maximize;  // empty without WS_MAXIMIZEBOX
    Rect title;     // where the caption text is centred
    Rect client;
    int frame = 0;  // frame width (0, 1 for a thin border, or kFrame)
};
WindowParts window_parts(const Rect& window, DWORD style);

// A message box: its buttons in order with their ids and labels ("&Yes": the mnemonic
// is underlined and Alt+Y or Y presses it).
struct BoxButton {
    INT16 id = 0;
    std::string label;
    char mnemonic = 0;  // upper case, 0 when none
    Rect rect;
};

struct BoxLayout {
    WindowParts parts;
    Rect icon;  // empty without an icon
    Rect text;  // the block the lines are drawn in
    std::vector<std::string> lines;
    bool centred = false;  // without an icon each line is centred in the box
    std::vector<BoxButton> buttons;
    size_t default_button = 0;  // MB_DEFBUTTON2 or 3 when the box has that many buttons
};

// The widest a line of message-box text may be: five eighths of the screen, as Windows
// gives it.
constexpr int kBoxTextWidth = gdi::kScreenWidth * 5 / 8;
constexpr int kBoxMargin = 12;
constexpr int kBoxIconGap = 16;
constexpr int kBoxButtonGap = 12;
constexpr int kBoxButtonHeight = 24;
constexpr int kBoxButtonMinWidth = 64;

// The box centred on the screen, the text wrapped within kBoxTextWidth, the icon at the
// left, the buttons centred in a row at the bottom.
BoxLayout layout_box(const BoxRequest& box);

// The button under a point, or -1.
int button_at(const BoxLayout& layout, int x, int y);

}  // namespace platform::ui::screen
