// The task's message queue, its idle wait, and the end of the task from outside.
#include <deque>
#include <vector>

#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/user/internal.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "platform/user/window_view.h"

namespace platform::user {

namespace {

// The default queue of a Windows 3.x task holds eight messages; a program that posts
// more without reading them gets FALSE, as it would there.
constexpr size_t kQueueCapacity = 8;

std::deque<MSG> g_queue;
bool g_task_ended = false;

bool matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
    if (m.message == WM_QUIT) {
        return true;  // the end of the loop passes every filter
    }
    if (hwnd != 0 && m.hwnd != hwnd) {
        return false;
    }
    return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

bool take(MSG* out, HWND hwnd, UINT first, UINT last) {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (matches(*it, hwnd, first, last)) {
            *out = *it;
            g_queue.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace detail {
void reset_queue() {
    g_queue.clear();
    g_task_ended = false;
}

bool take_any_message(MSG* out) {
    return take(out, 0, 0, 0);
}

bool task_ended() {
    return g_task_ended;
}
}  // namespace detail

namespace testing {
unsigned drop_queued_messages() {
    unsigned n = static_cast<unsigned>(g_queue.size());
    g_queue.clear();
    return n;
}
}  // namespace testing

void end_task() {
    if (g_task_ended) {
        return;
    }
    g_task_ended = true;
    transcript::emit(transcript::Event("endtask"));
    std::vector<HWND> windows;
    for (const WindowView& v : top_level_windows()) {
        windows.push_back(v.hwnd);
    }
    for (HWND hwnd : windows) {
        if (IsWindow(hwnd)) {  // an earlier WM_CLOSE may have taken it along
            SendMessage(hwnd, WM_CLOSE, 0, 0);
        }
    }
}

}  // namespace platform::user

using namespace platform;

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    transcript::emit(
        transcript::Event("post").num("msg", Msg).num("wparam", wParam).num("lparam", lParam));
    if ((hWnd != 0 && !IsWindow(hWnd)) || user::g_queue.size() >= user::kQueueCapacity) {
        return FALSE;
    }
    user::g_queue.push_back(MSG{hWnd, Msg, wParam, lParam, 0, POINT{0, 0}});
    return TRUE;
}

void PostQuitMessage(INT16 nExitCode) {
    // Not counted against the capacity: the end of the loop must always get through.
    user::g_queue.push_back(MSG{0, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, 0, POINT{0, 0}});
}

BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    MSG m{};
    for (;;) {
        if (user::take(&m, hWnd, wMsgFilterMin, wMsgFilterMax)) {
            break;
        }
        if (!user::g_task_ended && ui::display().wait_input()) {
            continue;
        }
        user::end_task();
        if (user::take(&m, hWnd, wMsgFilterMin, wMsgFilterMax)) {
            break;
        }
        m = MSG{0, WM_QUIT, 0, 0, 0, POINT{0, 0}};  // the task is gone
        break;
    }
    if (lpMsg != nullptr) {
        *lpMsg = m;
    }
    return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;  // no keyboard reaches the task's queue: there are no characters to make
}

LONG DispatchMessage(const MSG* lpMsg) {
    if (lpMsg == nullptr || !IsWindow(lpMsg->hwnd)) {
        return 0;
    }
    return SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
