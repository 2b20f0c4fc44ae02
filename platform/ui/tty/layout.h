// The geometry of the terminal screen: where a message box goes, how its text wraps and
// which buttons it has. Pure arithmetic on code page 1252 text, one byte a column, so that
// it can be checked without a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::tty {

struct Button {
    INT16 id;           // IDOK ...
    const char* label;  // its first letter is the underlined one that presses it
};

// The buttons of the box's MB_ type, the default first. A type the system does not know
// gets OK alone, so that the box can always be closed.
std::vector<Button> buttons_for(UINT flags);
bool has_button(const std::vector<Button>& buttons, INT16 id);

enum class Icon { none, stop, question, exclamation, information };
Icon icon_for(UINT flags);

// Breaks a text into lines of at most `width` columns: line feeds are kept, lines break at
// blanks, a word longer than the width is cut, and blanks inside a line stay as given.
std::vector<std::string> wrap(std::string_view text, int width);

// Where each part of a message box goes on a screen of `rows` by `cols`. The top row is
// the title bar and the bottom row the status line; the box is centred between them.
struct BoxLayout {
    int top = 0, left = 0, height = 0, width = 0;
    std::string caption;             // cut to fit the top border
    std::vector<std::string> lines;  // the wrapped text, cut to the rows there are
    int text_top = 0, text_left = 0;
    int icon_left = 0;  // where the icon mark goes, on the first text row
    int buttons_top = 0, buttons_left = 0;
};

constexpr int kButtonWidth = 10;
constexpr int kButtonGap = 2;
constexpr int kIconWidth = 4;
// The top border's cells besides the caption: the corners, the system menu's box "[-]",
// the blank after it, the blanks either side of the caption and one line after it.
constexpr int kCaptionChrome = 9;

BoxLayout layout_box(const BoxRequest& box, int rows, int cols);

// Where a dialog goes on a screen of `rows` by `cols`. The emulated 640 x 480 screen is
// mapped onto the terminal one cell to 8 x 16 pixels (the system font's cell), centred
// on a larger terminal, and the dialog's box (its border drawn around its client area,
// its caption on the top border) goes where its window is on that screen. It is kept
// between the title bar and the status line, and on a terminal too small to hold it,
// it is shrunk to fit: the places of its controls are scaled with it.
struct DialogCells {
    int top = 0, left = 0, height = 0, width = 0;  // the box, borders included
    int full_height = 0, full_width = 0;           // the client area's cells unshrunk
    // The cell, counted from the client area's first, of a point `px` pixels right of or
    // `py` pixels below the client area's corner: its cell on the unshrunk dialog, scaled,
    // so that what shares a cell there (a label on a frame's edge) shares one here.
    int col(int px) const { return px / 8 * (width - 2) / full_width; }
    int row(int py) const { return py / 16 * (height - 2) / full_height; }
};
DialogCells place_dialog(const RECT& window, const RECT& client, int rows, int cols);

}  // namespace platform::ui::tty
