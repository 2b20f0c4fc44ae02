// Modeless dialogs: a top-level window with controls that the program builds itself and
// keeps up while it works (the toolkit's copy gauge), with the input meanwhile. USER
// hands it to the display back end, which draws its controls and presses its buttons, and
// offers the progress control "Gauge" such a dialog shows its share done with.
#pragma once

#include "platform/win16/types.h"

namespace platform::ui {
class DialogInput;
}

namespace platform::user {

// The progress control: GM_SETPOS takes the share done in wParam (0 to 100, cut to that),
// GM_SETSTEPS the steps of the work done in lParam (what a replay counts by).
constexpr const char* kGaugeClass = "Gauge";
constexpr UINT GM_SETPOS = WM_USER + 1;
constexpr UINT GM_SETSTEPS = WM_USER + 2;

// The system's control classes (Button, Static, Edit, Gauge) and the dialog class exist
// once this has been called; before a modeless dialog's controls are made.
void register_control_classes();

// The dialog, built and hidden, is shown and has the input from now on; one at a time.
// Returns the steps of its gauge after which the user presses its Cancel when the display
// knows that beforehand, else -1. A button the user presses reaches its window procedure
// as WM_COMMAND with the button's id, from inside modeless_input.
long modeless_begin(HWND dialog);
// The program works on: the display shows the dialog as it stands and hands it what the
// user did, without waiting.
void modeless_input(HWND dialog);
// The dialog ends with this result (IDCANCEL: the program took the user's Cancel). It
// stays on the screen, drawn by no one, until the program destroys it.
void modeless_end(HWND dialog, INT16 result);

// The modeless dialog between its begin and end, as the display draws it; null when none.
const ui::DialogInput* modeless_dialog();
// Whether the window is a modeless dialog, from its begin until it is destroyed: a back
// end draws it as that dialog, never as a window of its own.
bool is_modeless(HWND window);

}  // namespace platform::user
