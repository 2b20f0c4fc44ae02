// The terminal back end: the user's windows, message boxes and keys on a text terminal
// through ncurses, with an optional record of every answer as a replayable answers file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/display.h"
#include "platform/user/window_view.h"

namespace platform::ui::tty {

// Takes over the terminal on standard input and output (type from TERM). With a
// record_path, that file is created anew and receives the answers. Returns null and an
// error when the terminal cannot be used or the file cannot be created. ncurses puts
// handlers of its own on SIGINT, SIGTERM, SIGTSTP and SIGWINCH where none is installed,
// so a launcher that handles those signals installs its handlers first (SIGWINCH aside,
// which the display needs to notice a resize).
std::unique_ptr<Display> make_tty_display(const std::string& record_path, std::string& error);

// Whether an error of make_tty_display is the record file's rather than the terminal's:
// advice on another terminal type or back end would not help it.
bool is_record_file_error(const std::string& error);

// Gives the terminal back in its normal mode: safe to call twice, and when no terminal
// display was ever made.
void restore_terminal();

// The same from inside a signal handler, without ncurses: the terminal's modes from
// before the display began, and the bytes that end its full-screen mode. A cleanup for
// platform::signals. While the display waits for a key, a signal instead ends the run
// through restore_terminal() and an exit of 128 + its number.
void restore_terminal_after_signal();

// Sounds the terminal's bell.
void bell();

namespace testing {

// The same display on a given terminal: the descriptors are taken over and closed by
// finish().
std::unique_ptr<Display> make_display_on(int in_fd, int out_fd, const std::string& term_type,
                                         const std::string& record_path, std::string& error);

// Stand-ins for the parts of USER the display calls; an empty function restores USER's.
void set_end_task(std::function<void()> end_task);
void set_window_source(std::function<std::vector<user::WindowView>()> windows);

// Called each time the display is about to wait for a key, after the screen is drawn.
void set_before_key(std::function<void()> hook);

// The text on the terminal as ncurses last drew it, one string a row: ASCII as is, line
// drawing as + - |, anything else as ?.
std::vector<std::string> screen_rows();
// The same rows as the colours show them: for each cell the letter of its part, as the
// table of colours in docs/tty.md names them: b the frame's body, t a title bar or the
// status line, x a box, c a box's caption, f the focus (the field, a focused button, the
// gauge's trough), s the selected text, r y i the icon marks; ? for no colour.
std::vector<std::string> screen_colours();

}  // namespace testing

}  // namespace platform::ui::tty
