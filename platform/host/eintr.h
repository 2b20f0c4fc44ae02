// A system call that a signal interrupted before it did anything is made again: every
// read, write and wait of the platform goes through this, so that none takes an
// interrupted call for a failure or for the end of its data.
#pragma once

#include <cerrno>

namespace platform {

// Calls call() until it returns anything but a negative result with errno EINTR, and
// returns that; errno stays as the last call left it.
template <class Call>
auto retry_eintr(Call&& call) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) {
            return result;
        }
    }
}

}  // namespace platform
