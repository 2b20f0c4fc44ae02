// The display back end: what the user sees and answers. USER asks it to show message
// boxes and to wait for input; it learns of top-level windows so that it can draw them,
// and of the dialogs (modal and modeless) whose controls it draws and presses. It knows
// nothing of what the program does with them. Back ends: script (an answers file), tty
// (ncurses), gui (SDL2); the screenshots wrap any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/types.h"

namespace platform::ui {

struct BoxRequest {
    const char* owner_class = nullptr;  // class name of the owner window, or none
    std::string caption;                // code page 1252
    std::string text;
    UINT flags = 0;
};

// One control of a dialog as the user sees it.
struct DialogControl {
    // gauge: a progress bar (USER's class "Gauge").
    enum class Kind { push_button, default_button, edit, text, frame, gauge, other };
    INT16 id = 0;
    Kind kind = Kind::other;
    std::string text;  // code page 1252; an edit field's contents
    RECT rect{};       // on the emulated screen
    DWORD style = 0;
    // A gauge: the share it shows, 0 to 100, and the steps of the work done so far (a
    // copy's files), by which a replay counts when the user pressed Cancel.
    int percent = 0;
    long steps = 0;
};

// A modal dialog that waits for the user, as a display back end sees and drives it. USER
// implements it; every action reaches the dialog as the same action of a user would,
// with its messages sent and its transcript event recorded before the call returns.
class DialogInput {
  public:
    virtual ~DialogInput() = default;

    virtual std::string template_name() const = 0;  // "ASKPATH", or "#N" for a number
    virtual std::string caption() const = 0;
    virtual RECT rect() const = 0;         // the dialog's window, on the emulated screen
    virtual RECT client_rect() const = 0;  // its client area, on the emulated screen
    virtual std::vector<DialogControl> controls() const = 0;  // in tab order
    virtual int focus() const = 0;  // index into controls(), -1 when no control has it
    // The command a key sends now: VK_RETURN the focused push button or else the default
    // button, VK_ESCAPE IDCANCEL; 0 for other keys.
    virtual INT16 key_command(UINT vk) const = 0;

    // The user replaced the text of the edit field at index (it is cut to the field's
    // limit); "dialog-input".
    virtual void replace_text(int index, std::string_view cp1252) = 0;
    virtual void set_focus(int index) = 0;  // "focus"
    virtual void press(INT16 id) = 0;       // a button, Enter or Esc: "dialog-command"
    virtual void close() = 0;               // the system menu's Close: "dialog-close"
};

class Display {
  public:
    virtual ~Display() = default;

    // Shows a message box and returns the id of the button pressed (IDOK ...). A back end
    // that cannot answer ends the run through host_fail.
    virtual INT16 message_box(const BoxRequest& box) = 0;

    // GetMessage found the queue empty: wait for the user to do something that posts a
    // message and return true, or return false when no input will come (the platform
    // then ends the task).
    virtual bool wait_input() = 0;

    // A modal dialog waits for the user and nothing is queued: do what the user does (one
    // or more actions on the dialog) and return true; or return false when no input will
    // come, and the platform ends the task. Asked again each time the dialog waits.
    virtual bool dialog_input(DialogInput& dialog) {
        (void)dialog;
        return false;
    }

    // A top-level window was created, shown, hidden, retitled or destroyed.
    virtual void window_changed(HWND) {}

    // A modal dialog appeared, after WM_INITDIALOG, before it first waits for the user.
    virtual void dialog_shown(const DialogInput& dialog) { (void)dialog; }

    // A modeless dialog: a window with controls (a gauge, texts, Cancel) that the program
    // keeps up while it works, and that has the input meanwhile (platform/user/modeless.h).
    // It appears: return the steps of its gauge after which the user presses its Cancel
    // when that is known beforehand (an answers file), else -1.
    virtual long modeless_begin(const DialogInput& dialog) {
        (void)dialog;
        return -1;
    }
    // The program is at work, a few times a second: show the dialog as its controls now
    // stand and look at the input without waiting for any; what the user did reaches the
    // dialog through its press() before the call returns.
    virtual void modeless_input(DialogInput& dialog) { (void)dialog; }
    // It ends with IDCANCEL when the program took the user's Cancel, else IDOK, while it
    // is still on the screen; the program destroys it next.
    virtual void modeless_end(const DialogInput& dialog, INT16 result) {
        (void)dialog;
        (void)result;
    }

    // A diagnostic of the program's libraries for the user (the toolkit's INF errors),
    // UTF-8, bounded, which the transcript has already. A back end that leaves the
    // terminal alone (the answers file) writes it to standard error; the others own the
    // screen and leave it out.
    virtual void diagnostic(const std::string& utf8) { (void)utf8; }

    // The run is over (any exit code): restore the terminal; a script back end reports
    // answers left unused through host_fail.
    virtual void finish(int exit_code) { (void)exit_code; }
};

// The buttons of a box's MB_ type, in order, the default first. A type the system does not
// know shows OK alone, so that the box can always be closed.
std::vector<INT16> box_buttons(UINT flags);

// The back end in use; until one is installed (and after install(nullptr)), USER's own
// stand-in with no one to answer: a box or dialog ends the run (exit 100) saying there is
// no answers file, and diagnostics go to standard error.
Display& display();
void install(std::unique_ptr<Display> display);

}  // namespace platform::ui
