// The host side of a run: the environment, the machine directory, the command line, the
// display back end and the transcript, around one call of the program's WinMain.
#pragma once

#include <cstddef>

#include "platform/launcher/outcome.h"
#include "platform/win16/types.h"

namespace platform::launcher {

struct Program {
    INT16 (*win_main)(HINSTANCE, HINSTANCE, LPSTR, INT16);
    void (*register_libraries)();  // the system libraries the program imports from
    const char* module_name;       // the program's module name
    const unsigned char* resources;
    size_t resources_size;
    RunFacts (*facts)();  // what the run did, asked once WinMain has returned
    // The exit code of the run as the program's outcome stands, for a run whose task was
    // ended from outside, so that WinMain never returned.
    INT16 (*outcome)();
};

// Runs the program as the host contract describes and returns the process exit code.
int run(int argc, char** argv, const Program& program);

}  // namespace platform::launcher
