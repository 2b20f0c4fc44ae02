#include "platform/ui/tty/terminal_type.h"

// Kept apart from the drawing code: term.h defines a macro for every terminal capability,
// names such as bell and lines among them.
#include <ncurses.h>
#include <term.h>

namespace platform::ui::tty {

bool terminal_type_known(const char* type, int fd) {
    if (type && !*type) {
        type = nullptr;
    }
    TERMINAL* const before = cur_term;
    int status = 0;
    // Without the status argument a failure would print a message and exit.
    const bool known = setupterm(type, fd, &status) == OK && status == 1;
    TERMINAL* const probe = cur_term;
    set_curterm(before);
    if (probe && probe != before) {
        del_curterm(probe);
    }
    return known;
}

}  // namespace platform::ui::tty
