// The host side of a run: the environment, the machine directory, the command line, the
// display back end and the transcript, around one call of the program's WinMain.
#pragma once

#include <cstddef>

#include "platform/win16/types.h"

namespace platform::launcher {

struct Program {
    INT16 (*win_main)(HINSTANCE, HINSTANCE, LPSTR, INT16);
    void (*register_libraries)();  // the system libraries the program imports from
    const char* module_name;       // the program's module name
    const unsigned char* resources;
    size_t resources_size;
};

// Runs the program as the host contract describes and returns the process exit code.
int run(int argc, char** argv, const Program& program);

}  // namespace platform::launcher
