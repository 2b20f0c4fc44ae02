// The dialog manager's fixed measures: how dialog units map to the emulated screen, the
// class name of dialogs and the text limit of edit fields. The API itself is in user.h.
#pragma once

namespace platform::ui {
class DialogInput;
}

namespace platform::user {

// The base units of the system font of a Windows 3.1 VGA display: a character cell of
// 8 x 16 pixels. A dialog unit is a quarter of the cell's width and an eighth of its
// height, so that x pixels = dlu * 8 / 4 and y pixels = dlu * 16 / 8.
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;
constexpr int dialog_x_to_pixels(int dlu) {
    return dlu * kBaseUnitX / 4;
}
constexpr int dialog_y_to_pixels(int dlu) {
    return dlu * kBaseUnitY / 8;
}

// The window class of every dialog, as the system names it.
constexpr const char* kDialogClass = "#32770";

// What an edit field holds at most, and what it takes from the user until EM_LIMITTEXT
// says otherwise (the default of Windows 3.x); EM_LIMITTEXT 0 means this largest limit.
constexpr int kEditMaxText = 30000;

// The dialog shown innermost, as the display back ends drive it, while its modal loop
// runs (a box it brings up among what happens then); null when none is.
const ui::DialogInput* shown_dialog();

}  // namespace platform::user
