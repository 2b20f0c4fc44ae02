#include "platform/host/process_exit.h"

#include <cstdio>

#include "platform/host/text.h"

namespace platform {

void host_fail(int code, const std::string& message) {
    // Messages quote outside text: no control character of it may reach the terminal.
    std::fprintf(stderr, "clipsetup: %s\n", text::message(message).c_str());
    throw ProcessExit{code};
}

}  // namespace platform
