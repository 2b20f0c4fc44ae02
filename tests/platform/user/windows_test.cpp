/*
 * Covers USER's windows from class registration to destruction: creation messages, geometry,
 * texts, visibility and focus. Most tests create windows with the logging procedure, act on them,
 * and compare the messages received with an expected order. Where a display is installed, the list
 * of changed windows shows what USER tells the outside, and the transcript shows what it records.
 * Several expected values depend on earlier steps, such as the default places, which move on with
 * each window created.
 */
#include <cstring>

#include "platform/user/task.h"
#include "platform/user/window_view.h"
#include "tests/platform/user/fixture.h"

using namespace user_test;

namespace {

using WindowsTest = UserTest;

// A second procedure, to show that the name alone decides whether a registration clashes.
LRESULT CALLBACK OtherProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

TEST_F(WindowsTest, ClassRegistration) {
    ATOM atom = register_class("Main_Class");
    EXPECT_NE(atom, 0);
    EXPECT_EQ(register_class("Main_Class", OtherProc), 0) << "a second registration";
    EXPECT_EQ(register_class("MAIN_class"), 0) << "class names ignore case";

    WNDCLASS no_name{};
    no_name.lpfnWndProc = LoggingProc;
    WNDCLASS no_proc{};
    no_proc.lpszClassName = "NoProc";
    WNDCLASS atom_name{};
    // Has a procedure, but its name is a number packed into a pointer, which is no name to
    // register under.
    atom_name.lpfnWndProc = LoggingProc;
    atom_name.lpszClassName = MAKEINTRESOURCE(5);
    // The cast gives null the same type as the other entries; a braced list of mixed types could
    // not be looped over.
    for (const WNDCLASS* wc : {&no_name, &no_proc, &atom_name, static_cast<WNDCLASS*>(nullptr)}) {
        EXPECT_EQ(RegisterClass(wc), 0);
    }

    // A class in use stays; once its windows are gone it can go and come back.
    HWND hwnd = create("Main_Class");
    ASSERT_NE(hwnd, 0);
    // Refused while a window of the class exists. After DestroyWindow the same call succeeds under
    // a differently cased name, and once more fails because the class is gone.
    EXPECT_FALSE(UnregisterClass("Main_Class", 0));
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClass("main_class", 0));
    EXPECT_FALSE(UnregisterClass("Main_Class", 0));
    EXPECT_EQ(create("Main_Class"), 0) << "an unknown class";
    EXPECT_NE(register_class("Main_Class"), 0);
    // A window may name its class by the atom registration gave.
    EXPECT_NE(CreateWindowEx(0, MAKEINTRESOURCE(register_class("ByAtom")), "", 0, 0, 0, 1, 1, 0, 0,
                             0, nullptr),
              0);
}

TEST_F(WindowsTest, CreationSendsWmCreateWithTheCreateStruct) {
    register_class("C");
    int param = 42;
    CREATESTRUCT seen{};
    BOOL was_window = FALSE;
    bool was_visible = true;
    // Looks at the window from inside WM_CREATE: the handle is already valid and can be posted to,
    // but the window is not visible yet, although WS_VISIBLE was asked for. Returning 0 lets
    // creation go on.
    g_handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
        if (msg == WM_CREATE) {
            // Copied, so the fields can be checked once CreateWindowEx has returned.
            seen = *static_cast<CREATESTRUCT*>(LParamPointer(lp));
            was_window = IsWindow(hwnd);
            was_visible = IsWindowVisible(hwnd);
            PostMessage(hwnd, WM_COMMAND, 186, 0);
        }
        return 0;
    };
    HWND hwnd =
        CreateWindowEx(WS_EX_TOPMOST, "C", "Title", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 7, &param);
    ASSERT_NE(hwnd, 0);
    ASSERT_EQ(received({WM_CREATE}).size(), 1u);
    EXPECT_EQ(g_received.front().msg, WM_CREATE) << "WM_CREATE is the first message";
    EXPECT_TRUE(was_window);
    EXPECT_FALSE(was_visible) << "shown only once WM_CREATE is done";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen.hInstance, 7);
    EXPECT_STREQ(seen.lpszName, "Title");
    EXPECT_STREQ(seen.lpszClass, "C");
    EXPECT_EQ(seen.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST));
    EXPECT_EQ(static_cast<DWORD>(seen.style), static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // CW_USEDEFAULT has been resolved before WM_CREATE is sent; the procedure sees the real place
    // and size.
    EXPECT_EQ((std::vector<INT16>{seen.x, seen.y, seen.cx, seen.cy}),
              (std::vector<INT16>{0, 0, 480, 360}))
        << "the default place, as the window gets it";
    // The message posted during WM_CREATE waits in the queue for this window.
    MSG msg{};
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 186);
}

TEST_F(WindowsTest, CreationThatFails) {
    register_class("C");
    // Answering WM_CREATE with -1 refuses the window. CreateWindowEx then returns 0, but only
    // after WM_DESTROY has been sent, so a procedure can release what it set up.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == WM_CREATE ? -1 : 0; };
    EXPECT_EQ(create("C"), 0);
    auto seen = received({WM_CREATE, WM_DESTROY});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].msg, WM_DESTROY) << "a refused window is destroyed like any other";
    EXPECT_FALSE(IsWindow(seen[0].hwnd));
    EXPECT_TRUE(platform::user::top_level_windows().empty());

    g_handler = nullptr;
    g_received.clear();
    // Makes creation fail before any message goes out, unlike the refusal above. It works once and
    // then clears itself.
    platform::user::testing::fail_next_create_window();
    EXPECT_EQ(create("C"), 0);
    EXPECT_TRUE(g_received.empty()) << "nothing is sent";
    EXPECT_NE(create("C"), 0) << "only the next one fails";

    EXPECT_EQ(create("C", WS_CHILD), 0) << "a child needs a parent";
    EXPECT_EQ(create("C", WS_OVERLAPPED, 0x7777), 0) << "an owner that does not exist";
}

TEST_F(WindowsTest, DefaultPlacesAndClientAreas) {
    register_class("C");
    struct Case {
        DWORD style;
        DWORD ex_style;
        RECT window;  // placed by default, the n-th one
        RECT client;
    };
    // Row order matters: each default window is placed 24 pixels further right and down, and after
    // the sixth, at 120, the places begin again at 0. The client sizes come from the frame. A
    // thick one takes 4 pixels a side and a caption 19, so 480 by 360 leaves 472 by 333. A thin
    // border takes 1 a side, leaving 478 by 339 with a caption and 478 by 358 without.
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, 0, {0, 0, 480, 360}, {0, 0, 472, 333}},
        {WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, {24, 24, 504, 384}, {0, 0, 472, 333}},
        {WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, {48, 48, 528, 408}, {0, 0, 472, 333}},
        {WS_POPUP | WS_CAPTION, 0, {72, 72, 552, 432}, {0, 0, 478, 339}},
        {WS_POPUP | WS_BORDER, 0, {96, 96, 576, 456}, {0, 0, 478, 358}},
        {WS_POPUP, 0, {120, 120, 600, 480}, {0, 0, 480, 360}},
        {WS_POPUP, 0, {0, 0, 480, 360}, {0, 0, 480, 360}},  // the cascade starts again
    };
    for (const Case& c : cases) {
        // With CW_USEDEFAULT for x and for the width, the zeros given as y and height are ignored.
        HWND hwnd = CreateWindowEx(c.ex_style, "C", "", c.style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                   0, 0, 0, nullptr);
        RECT w, r;
        GetWindowRect(hwnd, &w);
        GetClientRect(hwnd, &r);
        EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}),
                  (std::vector<int>{c.window.left, c.window.top, c.window.right, c.window.bottom}))
            << std::hex << c.style;
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.client.left, c.client.top, c.client.right, c.client.bottom}))
            << std::hex << c.style;
    }
}

TEST_F(WindowsTest, GivenGeometryChildrenAndMoves) {
    register_class("C");
    HWND top = create("C", WS_OVERLAPPEDWINDOW, 0, "", 100, 50, 200, 150);
    HWND child = create("C", WS_CHILD | WS_VISIBLE, top, "", 10, 20, 30, 40);
    RECT r;
    GetWindowRect(child, &r);
    // The parent's client area starts inside its 4-pixel frame and 19-pixel caption.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{114, 93, 144, 133}));
    POINT p{1, 2};
    ClientToScreen(top, &p);
    // The same offsets apply to a point: 100 + 4 + 1 and 50 + 23 + 2.
    EXPECT_EQ(p.x, 105);
    EXPECT_EQ(p.y, 75);

    MoveWindow(top, 0, 0, 300, 200, TRUE);
    GetWindowRect(child, &r);
    // Child positions are kept relative to the parent's client area, so at a parent origin of 0
    // the left edge is 4 + 10.
    EXPECT_EQ(r.left, 14) << "a child moves with its parent";
    GetClientRect(top, &r);
    // 300 less two 4-pixel sides, and 200 less those and the caption: 200 - 8 - 19 is 173.
    EXPECT_EQ(r.right, 292);
    EXPECT_EQ(r.bottom, 173);

    // Sizes that would leave the 16-bit range are cut to it; negative sizes count as 0.
    MoveWindow(top, 32000, -10, 32000, -5, TRUE);
    GetWindowRect(top, &r);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{32000, -10, 32767, -10}));
    GetClientRect(top, &r);
    // A window with no height has a client height of 0, not one made negative by taking off the
    // frame and caption.
    EXPECT_EQ(r.bottom, 0);

    GetWindowRect(0x7777, &r);
    EXPECT_EQ(r.right, 0) << "no window, no rectangle";
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(top), 0);
}

// Destroying one window takes down its whole family in a fixed order. Owned windows go first, then
// the window itself is told, then its children from the top down, so a parent handling WM_DESTROY
// can still use its children.
TEST_F(WindowsTest, DestroyWindowTakesChildrenAndOwnedWindows) {
    register_class("C");
    auto& display = install_recording_display();
    HWND top = create("C");
    HWND child = create("C", WS_CHILD, top);
    HWND grandchild = create("C", WS_CHILD, child);
    // A popup cannot be owned by a child window, so the owner becomes the top-level window above
    // it. That is why destroying top takes this one along.
    HWND owned = create("C", WS_POPUP, child);  // owned by child's top-level window
    HWND other = create("C");
    EXPECT_EQ(GetParent(owned), top);
    // Puts the focus deep inside the family, to check below that it does not stay on a dead
    // window.
    SetFocus(grandchild);

    bool children_alive_in_parent_destroy = false;
    g_handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_DESTROY && hwnd == top) {
            children_alive_in_parent_destroy = IsWindow(child) && IsWindow(grandchild);
        }
        return 0;
    };
    // Creation has filled both lists; from here they hold only what the destruction causes.
    g_received.clear();
    display.changed.clear();
    EXPECT_TRUE(DestroyWindow(top));

    std::vector<HWND> order;
    for (const Received& r : received({WM_DESTROY})) {
        order.push_back(r.hwnd);
    }
    EXPECT_EQ(order, (std::vector<HWND>{owned, top, child, grandchild}));
    EXPECT_TRUE(children_alive_in_parent_destroy);
    for (HWND h : {top, child, grandchild, owned}) {
        EXPECT_FALSE(IsWindow(h));
    }
    EXPECT_TRUE(IsWindow(other));
    EXPECT_EQ(GetFocus(), 0);
    // The children's ends are not told, and the owned window comes first, as in the message order.
    EXPECT_EQ(display.changed, (std::vector<HWND>{owned, top}))
        << "the display hears of top-level windows";
    EXPECT_FALSE(DestroyWindow(top)) << "the handle is dead";
    EXPECT_EQ(SendMessage(top, WM_USER, 0, 0), 0);
}

TEST_F(WindowsTest, DefaultCloseDestroys) {
    register_class("C");
    for (UINT how : {WM_CLOSE, WM_SYSCOMMAND}) {
        HWND hwnd = create("C");
        g_received.clear();
        // SC_CLOSE travels in wParam of WM_SYSCOMMAND. Default handling turns it into WM_CLOSE,
        // and that into DestroyWindow, so this way in logs one message more than a direct
        // WM_CLOSE.
        SendMessage(hwnd, how, how == WM_SYSCOMMAND ? SC_CLOSE : 0, 0);
        EXPECT_FALSE(IsWindow(hwnd));
        std::vector<UINT> msgs;
        for (const Received& r : g_received) {
            msgs.push_back(r.msg);
        }
        if (how == WM_SYSCOMMAND) {
            EXPECT_EQ(msgs, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
        } else {
            EXPECT_EQ(msgs, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
        }
    }
    HWND hwnd = create("C");
    EXPECT_EQ(DefWindowProc(hwnd, WM_COMMAND, 999, 0), 0);
    // Another system command: default handling must not close the window for it.
    EXPECT_EQ(DefWindowProc(hwnd, WM_SYSCOMMAND, 0xF020, 0), 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

// Setting a text is recorded and told to the display for a top-level window. For a child or a
// handle naming no window it is neither.
TEST_F(WindowsTest, TextsAndTheSettextEvent) {
    register_class("Frame_Class");
    auto& display = install_recording_display();
    HWND top = create("Frame_Class", WS_OVERLAPPEDWINDOW, 0, "first");
    HWND child = create("Frame_Class", WS_CHILD, top);
    // Creating the top-level window was itself reported, so the list starts afresh before the
    // texts change.
    display.changed.clear();
    SetWindowText(top, "Clipart Installation \xE9");
    SetWindowText(child, "not recorded");
    SetWindowText(0x7777, "nobody");
    EXPECT_EQ(events, (std::vector<std::string>{"{\"ev\":\"settext\",\"class\":\"Frame_Class\","
                                                "\"text\":\"Clipart Installation \xC3\xA9\"}"}));
    EXPECT_EQ(display.changed, (std::vector<HWND>{top}));

    char buf[8];
    // Filled with a visible letter, so the string comparisons fail if no terminator is written.
    std::memset(buf, 'x', sizeof buf);
    // The size counts the terminator: 8 bytes hold 7 characters, and the count returned leaves the
    // terminator out.
    EXPECT_EQ(GetWindowText(top, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Clipart");
    // A size below the real one must be respected too: 6 gives "Frame" and returns 5.
    EXPECT_EQ(GetClassName(top, buf, 6), 5);
    EXPECT_STREQ(buf, "Frame");
    EXPECT_EQ(GetWindowText(child, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "not rec");
    EXPECT_EQ(GetWindowText(0x7777, buf, sizeof buf), 0);
    // A dead handle still gets an empty string written, so the earlier text cannot be taken for
    // its answer.
    EXPECT_STREQ(buf, "");
    buf[0] = 'x';
    EXPECT_EQ(GetWindowText(top, buf, 0), 0);
    EXPECT_EQ(buf[0], 'x') << "no room, nothing written";
    // A null text empties the title.
    SetWindowText(top, nullptr);
    EXPECT_EQ(GetWindowText(top, buf, sizeof buf), 0);
}

TEST_F(WindowsTest, AChildsTextTravelsAsMessagesItsProcedureAnswers) {
    register_class("Frame_Class");
    HWND top = create("Frame_Class", WS_OVERLAPPEDWINDOW);
    HWND child = create("Frame_Class", WS_CHILD, top);
    std::string seen;
    LRESULT claimed = -1;  // what the procedure answers WM_GETTEXT with; -1: the default
    // Stands between the call and the default handling: it notes the text being set, and can
    // answer a read itself with a false length. With claimed at -1, reads go on to DefWindowProc,
    // which keeps the real text.
    g_handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_SETTEXT) {
            seen = static_cast<const char*>(LParamPointer(l));
        }
        if (m == WM_GETTEXT && claimed >= 0) {
            std::memset(LParamPointer(l), 'y', w);  // fills the whole buffer, no terminator
            return claimed;
        }
        return DefWindowProc(h, m, w, l);
    };
    g_received.clear();
    SetWindowText(child, "C:\\CLIPART");
    EXPECT_EQ(seen, "C:\\CLIPART");
    char buf[8];
    EXPECT_EQ(GetWindowText(child, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "C:\\CLIP");
    // One message for setting and one for reading, so both calls went through the procedure.
    EXPECT_EQ(received({WM_SETTEXT, WM_GETTEXT}).size(), 2u);
    EXPECT_TRUE(events.empty());  // only a top-level window's text is an event

    // A procedure that claims more than the buffer holds still gets size - 1 at most.
    for (LRESULT claim : {LRESULT{100}, LRESULT{3}, LRESULT{0}}) {
        claimed = claim;
        std::memset(buf, 'x', sizeof buf);
        const INT16 n = GetWindowText(child, buf, sizeof buf);
        EXPECT_EQ(n, std::min<LRESULT>(claim, 7)) << claim;
        // The procedure wrote 'y' into the buffer without a terminator, so a string of exactly n
        // letters shows that GetWindowText put one at position n itself.
        EXPECT_EQ(std::string(buf), std::string(static_cast<size_t>(n), 'y')) << claim;
    }
    claimed = -1;
    // The whole text is 10 characters long; the short reads above did not cut what is stored.
    EXPECT_EQ(SendMessage(child, WM_GETTEXTLENGTH, 0, 0), 10);
}

TEST_F(WindowsTest, VisibilityAndTheView) {
    register_class("C");
    auto& display = install_recording_display();
    HWND top = create("C", WS_OVERLAPPEDWINDOW, 0, "T");
    HWND child = create("C", WS_CHILD | WS_VISIBLE, top);
    // The child's creation is not reported, only that of its parent.
    EXPECT_EQ(display.changed, (std::vector<HWND>{top})) << "creation of a top-level window";
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    // ShowWindow returns whether the window was visible before the call, not whether it is now.
    // The child has WS_VISIBLE of its own and appears as soon as its parent does.
    EXPECT_FALSE(ShowWindow(top, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(ShowWindow(top, SW_HIDE));
    // One entry each for creation, the first show and the first hide. Showing a visible window or
    // hiding a hidden one adds nothing.
    EXPECT_EQ(display.changed, (std::vector<HWND>{top, top, top})) << "only changes are told";

    auto views = platform::user::top_level_windows();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].hwnd, top);
    EXPECT_EQ(views[0].class_name, "C");
    EXPECT_EQ(views[0].text, "T");
    EXPECT_FALSE(views[0].visible);
    // The first default window starts at 0 and is 480 wide.
    EXPECT_EQ(views[0].rect.right, 480);
    platform::user::WindowView v;
    EXPECT_FALSE(platform::user::view(0x7777, v));
}

TEST_F(WindowsTest, Focus) {
    register_class("C");
    HWND a = create("C");
    HWND b = create("C");
    EXPECT_EQ(SetFocus(a), 0);
    g_received.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    // The loser hears first. Each message names the other window in wparam: the one gaining the
    // focus for WM_KILLFOCUS, the one losing it for WM_SETFOCUS.
    EXPECT_EQ(g_received, (std::vector<Received>{{a, WM_KILLFOCUS, b, 0}, {b, WM_SETFOCUS, a, 0}}));
    EXPECT_EQ(SetFocus(0x7777), 0);
    EXPECT_EQ(GetFocus(), b) << "a dead handle takes no focus";
    // Zero is a valid request, unlike a dead handle: it takes the focus away from b and returns b
    // as the previous holder.
    EXPECT_EQ(SetFocus(0), b);
    EXPECT_EQ(GetFocus(), 0);
}

TEST_F(WindowsTest, ResetForgetsEverything) {
    register_class("C");
    HWND hwnd = create("C");
    PostMessage(hwnd, WM_USER, 0, 0);
    // Resets USER alone, in the middle of a test. The class name must be free again, and the
    // posted message must be gone with its window.
    platform::user::reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_NE(register_class("C"), 0);
    EXPECT_EQ(GetFocus(), 0);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0)) << "nothing queued: the task ends";
    EXPECT_EQ(msg.message, WM_QUIT);
}

}  // namespace
