#include "platform/host/process_exit.h"

#include <cstdio>

namespace platform {

void host_fail(int code, const std::string& message) {
    std::fprintf(stderr, "clipsetup: %s\n", message.c_str());
    throw ProcessExit{code};
}

}  // namespace platform
