// TEMPORARY stand-ins for two USER functions that the terminal display calls, so that the
// platform tests link before USER provides them. Weak, so USER's own definitions win as
// soon as they exist; delete this file then.
#include "platform/ui/tty/user_task.h"
#include "platform/user/inspect.h"

namespace platform::user {

__attribute__((weak)) void end_task() {}

__attribute__((weak)) std::vector<WindowView> top_level_windows() {
    return {};
}

}  // namespace platform::user
