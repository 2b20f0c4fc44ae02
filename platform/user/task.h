// The task as the system sees it: ending it from outside (the task list's End Task, or
// Ctrl+C in a terminal), and hooks that let tests provoke USER's rarer failures.
#pragma once

#include <functional>

namespace platform::user {

// Ends the task as the Windows task list does: records an "endtask" event and sends
// WM_CLOSE to each live top-level window of the task, in creation order. From then on a
// GetMessage that finds the queue empty returns 0 (WM_QUIT with code 0) instead of
// waiting. Only the first call does anything: a task ends once.
void end_task();

// Forgets every class, window, queued message and device context.
void reset();

// A seam for tests: when set, asked at the start of every CreateWindowEx; true makes that
// call return 0 at once, sending nothing, as a window USER cannot make. The product never
// sets one, and reset() forgets it.
using CreateFailure = std::function<bool()>;
void set_create_failure(CreateFailure fails);

namespace testing {
// The next CreateWindowEx fails; the ones after it do not.
inline void fail_next_create_window() {
    set_create_failure([left = 1]() mutable { return left-- == 1; });
}
// How many WM_COMMAND messages reached DefWindowProc since the last reset.
unsigned default_commands();
// Empties the task's queue without dispatching anything; returns how many it held.
unsigned drop_queued_messages();
}  // namespace testing

}  // namespace platform::user
