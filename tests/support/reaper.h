// What a test starts ends with the test's process, however that process ends: a failed
// assertion that skips a wait, an abort, a crash or ctest's kill at a timeout. A watcher,
// started at the first registration, waits for the test process to go and then kills
// what is still running of what was registered.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

// The process pid, one this process has just started (or one a program of its started),
// is killed (SIGKILL) if it is still running when this process ends. Waiting for it as
// usual needs no word to the watcher.
void end_with_test(pid_t pid);

// The tmux server on the socket `tmux -L socket` uses is ended when this process ends.
void end_tmux_with_test(const std::string& socket);

}  // namespace test_support
