// A fresh system per test, the transcript captured, window procedures that log what they
// receive and run a per-test handler, and a display that records what USER tells it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/user/user.h"

namespace user_test {

// One logged message. The defaulted equality lets a test compare whole sequences of messages,
// arguments included, with a single EXPECT_EQ.
struct Received {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Received&) const = default;
};

// Global because a window procedure is a plain function and has no way to reach the fixture
// object.
inline std::vector<Received> g_received;
// Answers a message once it is logged; when empty, DefWindowProc does.
inline std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> g_handler;

// Logs before it answers, so a message sent from inside the handler stands after the one that
// caused it: WM_CLOSE comes before the WM_DESTROY it leads to.
inline LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    g_received.push_back({hwnd, msg, wp, lp});
    if (g_handler) {
        return g_handler(hwnd, msg, wp, lp);
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

// The messages of interest, in order, without the rest.
inline std::vector<Received> received(std::initializer_list<UINT> kinds) {
    std::vector<Received> out;
    for (const Received& r : g_received) {
        for (UINT k : kinds) {
            if (r.msg == k) {
                out.push_back(r);
            }
        }
    }
    return out;
}

class RecordingDisplay : public platform::ui::Display {
  public:
    INT16 message_box(const platform::ui::BoxRequest& box) override {
        boxes.push_back(box);
        owners.push_back(box.owner_class ? box.owner_class : "(none)");
        return answer;
    }
    bool wait_input() override {
        // Counted before the callback runs, so on_wait sees the number of the current wait, 1 for
        // the first. With no callback the answer is false, which tells GetMessage that no input
        // will come.
        ++waits;
        return on_wait ? on_wait() : false;
    }
    void window_changed(HWND hwnd) override { changed.push_back(hwnd); }
    bool dialog_input(platform::ui::DialogInput& dialog) override {
        ++dialog_waits;
        return on_dialog ? on_dialog(dialog) : false;
    }

    INT16 answer = IDOK;
    std::function<bool()> on_wait;
    std::function<bool(platform::ui::DialogInput&)> on_dialog;
    int waits = 0;
    int dialog_waits = 0;
    std::vector<platform::ui::BoxRequest> boxes;
    std::vector<std::string> owners;  // owner_class does not outlive the call
    std::vector<HWND> changed;
};

class UserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        g_received.clear();
        g_handler = nullptr;
        platform::transcript::set_sink([this](const std::string& line) { events.push_back(line); });
    }
    // The sink holds this fixture and the handler usually holds locals of the finished test body
    // by reference, so both go before the reset and nothing can call into them afterwards.
    void TearDown() override {
        platform::transcript::set_sink(nullptr);
        g_handler = nullptr;
        platform::reset_system();
    }

    RecordingDisplay& install_recording_display() {
        auto d = std::make_unique<RecordingDisplay>();
        // Taken before the move empties the pointer. The platform owns the display from then on,
        // so the reference is good only while that display stays installed.
        RecordingDisplay& ref = *d;
        platform::ui::install(std::move(d));
        return ref;
    }

    // Gives 0 when registration is refused, for instance for a name already registered.
    static ATOM register_class(const char* name, WNDPROC proc = LoggingProc) {
        WNDCLASS wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = name;
        return RegisterClass(&wc);
    }

    // The default style lacks WS_VISIBLE, so a window made with it starts hidden.
    static HWND create(const char* cls, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = 0,
                       const char* title = "", INT16 x = CW_USEDEFAULT, INT16 y = CW_USEDEFAULT,
                       INT16 w = CW_USEDEFAULT, INT16 h = CW_USEDEFAULT) {
        return CreateWindowEx(0, cls, title, style, x, y, w, h, parent, 0, 0, nullptr);
    }

    std::vector<std::string> events;
};

}  // namespace user_test
