// The end of the run from anywhere inside it: the program's ExitProgram and the host's
// own failures (a bad answers file, an interrupt) unwind to the launcher, which writes
// the exit event and leaves with the code.
#pragma once

#include <string>

namespace platform {

struct ProcessExit {
    int code;
    // A back end ended the task from outside (Ctrl+C, the window closed) while it waited
    // for the user: the program never returns, and the run's code is then the program's
    // outcome as it stands, not code.
    bool task_ended = false;
};

// Ends the run with a host error: the message goes to standard error (prefixed with
// "clipsetup: "), then the run unwinds with the code.
[[noreturn]] void host_fail(int code, const std::string& message);

// Exit codes of the host itself.
constexpr int kExitAnswers = 100;
constexpr int kExitMachine = 101;
constexpr int kExitNoDisplay = 102;

}  // namespace platform
