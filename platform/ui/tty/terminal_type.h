// Whether the terminal description of a type can be found, asked without side effects, so
// that an unusable terminal is refused before ncurses is set up for it.
#pragma once

namespace platform::ui::tty {

// A null or empty type means the one in TERM.
bool terminal_type_known(const char* type, int fd);

}  // namespace platform::ui::tty
