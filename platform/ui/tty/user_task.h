// The task list's End Task, which Ctrl+C in a message box asks USER for.
#pragma once

#if __has_include("platform/user/task.h")
#include "platform/user/task.h"
#else
namespace platform::user {
// Emits the endtask event and sends WM_CLOSE to the task's top-level windows.
void end_task();
}  // namespace platform::user
#endif
