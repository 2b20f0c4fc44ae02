// What USER's own files share with each other and with nobody else.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace platform::user::detail {

void reset_windows();
void reset_queue();
void reset_dialogs();
void reset_modeless();

// The dialog class and the controls of dialogs (Button, Edit, Static): registered again
// after a reset of USER, when next needed.
void ensure_dialog_classes();

// Takes the first queued message of any kind; false when the queue is empty.
bool take_any_message(MSG* out);
// Whether the task was ended from outside (see end_task).
bool task_ended();

// Memory below 4 GiB for what USER passes by address in an lParam (see LParamPointer),
// taken as a stack for the time of one SendMessage. Without room (or without low memory on
// the host) the block still exists but lparam() is 0.
class LowBlock {
  public:
    explicit LowBlock(size_t bytes);
    ~LowBlock();
    LowBlock(const LowBlock&) = delete;
    LowBlock& operator=(const LowBlock&) = delete;

    void* data() { return data_; }
    bool low() const { return low_; }
    LPARAM lparam() const;

  private:
    std::vector<unsigned char> fallback_;
    void* data_ = nullptr;
    size_t taken_ = 0;
    bool low_ = false;
};

// The child of parent whose control id is id (the first in creation order), or 0.
HWND child_by_id(HWND parent, INT16 id);
// The children of a window, in creation order.
std::vector<HWND> children(HWND parent);
// The index-th of them, or 0 when there is none; the index of the one with the focus, or -1.
HWND nth_child(HWND parent, int index);
int focused_child(HWND parent);
// A window's text as USER keeps it, read or replaced without any message.
std::string raw_text(HWND hwnd);
void set_raw_text(HWND hwnd, std::string text);

}  // namespace platform::user::detail
