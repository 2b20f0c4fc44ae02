/*
 * Exercises the task's message queue: posting, filtered retrieval, dispatch to window procedures,
 * and what happens when the queue runs dry. GetMessage takes a queued message first, then asks the
 * display to wait for input, and ends the task when the display says none will come. The
 * transcript captured by the fixture shows which of these steps are recorded, and the logging
 * procedure shows which messages arrive where.
 */
#include "platform/user/task.h"
#include "tests/platform/user/fixture.h"

using namespace user_test;

namespace {

using QueueTest = UserTest;

// Spells out the JSON by hand in the order the transcript writes its fields, with signed numbers,
// so an lparam of -1 reads as -1.
std::string post_event(int msg, int wparam, int lparam) {
    return "{\"ev\":\"post\",\"msg\":" + std::to_string(msg) +
           ",\"wparam\":" + std::to_string(wparam) + ",\"lparam\":" + std::to_string(lparam) + "}";
}

TEST_F(QueueTest, PostEveryCallIsRecorded) {
    register_class("C");
    HWND hwnd = create("C");
    EXPECT_TRUE(PostMessage(hwnd, WM_COMMAND, 186, 0));
    EXPECT_FALSE(PostMessage(0x7777, WM_COMMAND, 171, -1)) << "no such window";
    // WM_COMMAND is 273. The refused post is in the list too, for the call is recorded whatever
    // its result.
    EXPECT_EQ(events,
              (std::vector<std::string>{post_event(273, 186, 0), post_event(273, 171, -1)}));

    // The queue holds what a Windows 3.x task's queue holds; the quit always gets in.
    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(PostMessage(hwnd, WM_USER, i, 0));
    }
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 8, 0)) << "the queue is full";
    PostQuitMessage(0);
    // Two posts at the start, seven in the loop and the refused one make ten.
    EXPECT_EQ(events.size(), 10u) << "PostQuitMessage is no post";
}

TEST_F(QueueTest, LoopDispatchesInOrderUntilQuit) {
    register_class("C");
    HWND a = create("C");
    HWND b = create("C");
    HWND gone = create("C");
    PostMessage(a, WM_COMMAND, 1, 10);
    // The window is destroyed while this message is queued. It still comes out of GetMessage, so
    // the loop turns four times, but DispatchMessage has no one to give it to.
    PostMessage(gone, WM_COMMAND, 2, 0);
    PostMessage(b, WM_COMMAND, 3, 30);
    PostMessage(0, WM_USER, 4, 0);  // for the task, not a window
    DestroyWindow(gone);
    PostQuitMessage(3);
    PostMessage(a, WM_COMMAND, 5, 0);  // after the quit: never reached by this loop

    g_received.clear();
    MSG msg;
    int loops = 0;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        ++loops;
    }
    EXPECT_EQ(loops, 4);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3) << "the exit code";
    EXPECT_EQ(received({WM_COMMAND, WM_USER}),
              (std::vector<Received>{{a, WM_COMMAND, 1, 10}, {b, WM_COMMAND, 3, 30}}))
        << "a message for a dead window is dropped, one for no window goes nowhere";
    // The quit was used up by the loop that it ended, so the message posted behind it can still be
    // fetched.
    EXPECT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.wParam, 5);
    EXPECT_EQ(DispatchMessage(nullptr), 0);
}

TEST_F(QueueTest, FiltersLeaveOtherMessagesQueued) {
    register_class("C");
    HWND a = create("C");
    HWND b = create("C");
    PostMessage(a, WM_USER, 1, 0);
    PostMessage(b, WM_COMMAND, 2, 0);
    PostMessage(a, WM_COMMAND, 3, 0);
    MSG msg;
    // Filters by window first, then by a message range of one. Both pass over the older WM_USER,
    // which the last call, with zeros for no filter, finds still queued.
    ASSERT_TRUE(GetMessage(&msg, b, 0, 0));
    EXPECT_EQ(msg.wParam, 2);
    ASSERT_TRUE(GetMessage(&msg, 0, WM_COMMAND, WM_COMMAND));
    EXPECT_EQ(msg.wParam, 3);
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.wParam, 1);
}

TEST_F(QueueTest, IdleWaitsForTheDisplay) {
    register_class("C");
    HWND hwnd = create("C");
    auto& display = install_recording_display();
    // The first two waits return true without posting anything, so GetMessage must go back and
    // wait again; the third brings the message.
    display.on_wait = [&] {
        if (display.waits == 3) {
            PostMessage(hwnd, WM_COMMAND, 172, 0);
        }
        return true;
    };
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.wParam, 172);
    EXPECT_EQ(display.waits, 3);
    EXPECT_TRUE(IsWindow(hwnd)) << "input came: the task lives on";
}

// The task list ends a task that waits for input that never comes.
TEST_F(QueueTest, EndTaskClosesTopLevelWindowsInCreationOrder) {
    register_class("C");
    HWND main = create("C");  // hidden, as the program's main window is
    // Gets no WM_CLOSE of its own: it is destroyed along with its parent.
    HWND child = create("C", WS_CHILD, main);
    HWND frame = create("C", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND stubborn = create("C");
    g_handler = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_DESTROY && hwnd == main) {
            PostQuitMessage(0);
        }
        if (msg == WM_CLOSE && hwnd == stubborn) {
            return 0;  // declines to close
        }
        return DefWindowProc(hwnd, msg, wp, lp);
    };
    events.clear();
    g_received.clear();
    MSG msg;
    // No display is installed here, so the wait fails at once. This one call closes the windows in
    // turn, and the quit posted by main's WM_DESTROY is what it returns.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(events, (std::vector<std::string>{"{\"ev\":\"endtask\"}"}));
    EXPECT_EQ(received({WM_CLOSE}),
              (std::vector<Received>{
                  {main, WM_CLOSE, 0, 0}, {frame, WM_CLOSE, 0, 0}, {stubborn, WM_CLOSE, 0, 0}}));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(stubborn));

    // The task is gone: the loop never waits again, and the end is told once.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    // Called again directly to show that it does nothing the second time: no new event, and the
    // window that declined is not asked again.
    platform::user::end_task();
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(received({WM_CLOSE}).size(), 3u);
}

TEST_F(QueueTest, EndTaskWithNothingPostedEndsTheLoopWithZero) {
    register_class("C");
    HWND hwnd = create("C");
    // The window stays and no one posts a quit for it, so the second GetMessage has to supply a
    // WM_QUIT itself, with code 0 and no window.
    g_handler = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };  // ignores WM_CLOSE
    PostQuitMessage(9);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.wParam, 9) << "the queue comes first";
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0);
    EXPECT_EQ(msg.hwnd, 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

}  // namespace
