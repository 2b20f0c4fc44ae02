// The desktop window on a private X server: it shows the frame's title, and its message
// boxes are answered by clicks and keys as a person gives them.
#include <gtest/gtest.h>

#ifdef CLIPSETUP_HAVE_SDL2

#include <SDL.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/process_exit.h"
#include "platform/host/system.h"
#include "platform/ui/display.h"
#include "platform/ui/gui/gui.h"
#include "platform/ui/screen/dialog_view.h"
#include "platform/ui/screen/layout.h"
#include "platform/ui/screen/render.h"
#include "platform/user/user.h"
#include "src/resources/embedded.h"
#include "tests/platform/ui/fake_dialog.h"
#include "tests/platform/user/gauge_dialog.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

using namespace platform;
using test_support::Xdotool;

namespace {

const char* kTitle = "Gui Test Frame";

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(hwnd, msg, wp, lp);
}

class Gui : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new test_support::XServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (!server->ok()) {
            GTEST_SKIP() << "no X server for the desktop window: " << server->why();
        }
        if (!test_support::have_program("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed (tools/bootstrap.sh installs it)";
        }
        setenv("DISPLAY", server->display().c_str(), 1);
        reset_system();
        ui::screen::set_program_resources(clipsetup_res, clipsetup_res_size);
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "Frame";
        RegisterClass(&wc);
        frame = CreateWindowEx(0, "Frame", kTitle, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 0, 0, 640,
                               480, 0, 0, 0, nullptr);
        ShowWindow(frame, SW_SHOW);
        ui::gui::testing::set_end_task([this] { ended = true; });
        std::string error;
        auto d = ui::gui::make_gui_display((tmp / "record.ans").string(), error);
        ASSERT_TRUE(d) << error;
        ui::install(std::move(d));
        // A box nobody answers must not hang the suite: the watchdog closes the window.
        watchdog = std::thread([this] {
            for (int i = 0; i < 300 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!done) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        });
    }
    void TearDown() override {
        done = true;
        if (watchdog.joinable()) {
            watchdog.join();
        }
        if (server->ok()) {
            ui::display().finish(0);
            ui::install(nullptr);
            ui::gui::testing::set_end_task(nullptr);
            ui::screen::set_program_resources(nullptr, 0);
            reset_system();
            unsetenv("DISPLAY");
        }
    }

    // Where a box's button is on the host's window, which shows the screen twice as big.
    static std::vector<std::string> at_button(const ui::BoxRequest& box, size_t i) {
        const auto r = ui::screen::layout_box(box).buttons.at(i).rect;
        return {std::to_string((r.left + r.right)), std::to_string((r.top + r.bottom))};
    }

    INT16 ask(UINT flags, const char* text = "Directory exists. Add clipart to it? ") {
        return MessageBox(frame, text, "Clipart Installation", flags);
    }

    static ui::BoxRequest request(UINT flags, const char* text) {
        ui::BoxRequest b;
        b.caption = "Clipart Installation";
        b.text = text;
        b.flags = flags;
        return b;
    }

    static inline test_support::XServer* server = nullptr;
    HWND frame = 0;
    bool ended = false;
    std::atomic<bool> done{false};
    std::thread watchdog;
    test_support::TempDir tmp;
};

std::vector<std::string> find_then(std::vector<std::string> then) {
    std::vector<std::string> args{"search", "--sync", "--onlyvisible", "--name",
                                  std::string("^") + kTitle + "$"};
    args.insert(args.end(), then.begin(), then.end());
    return args;
}

}  // namespace

TEST_F(Gui, TheWindowIsTitledAsTheFrameAndShowsTheScreenTwiceAsBig) {
    EXPECT_EQ(ui::gui::testing::window_title(), kTitle);
    int w = 0, h = 0;
    ui::gui::testing::window_size(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    SetWindowText(frame, "Renamed");
    // Changes are drawn at most every few milliseconds while the program is busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetWindowText(frame, "Renamed");
    EXPECT_EQ(ui::gui::testing::window_title(), "Renamed");
    Xdotool find(server->display(), {"search", "--sync", "--onlyvisible", "--name", "^Renamed$"});
    EXPECT_EQ(find.wait_for(20), 0) << "the desktop knows the window by the frame's title";
    // The desktop is told the window's least size: the whole screen at one pixel a pixel.
    if (test_support::have_program("xprop")) {
        const std::string cmd =
            "DISPLAY='" + server->display() + "' xprop -name Renamed WM_NORMAL_HINTS 2>/dev/null";
        std::string hints;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) {
                hints += buf;
            }
            pclose(p);
        }
        EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
    }
    EXPECT_EQ(ui::gui::scale_for(1280, 1024), 2);
    EXPECT_EQ(ui::gui::scale_for(1280, 1000), 1);
    EXPECT_EQ(ui::gui::scale_for(1024, 768), 1);
}

TEST_F(Gui, AClickOnAButtonAnswersTheBox) {
    const UINT flags = MB_YESNO | MB_ICONQUESTION;
    const ui::BoxRequest box = request(flags, "Directory exists. Add clipart to it? ");
    auto at_no = at_button(box, 1);
    Xdotool click(server->display(), find_then({"sleep", "0.3", "mousemove", "--window", "%1",
                                                at_no[0], at_no[1], "click", "1"}));
    EXPECT_EQ(ask(flags), IDNO);
    EXPECT_EQ(click.wait_for(20), 0);

    // Pressed on one button and let go outside it: nothing; then a click on Yes.
    auto at_yes = at_button(box, 0);
    Xdotool drag(server->display(),
                 find_then({"sleep",    "0.3",     "mousemove", "--window",  "%1",
                            at_yes[0],  at_yes[1], "mousedown", "1",         "mousemove",
                            "--window", "%1",      "20",        "20",        "mouseup",
                            "1",        "sleep",   "0.2",       "mousemove", "--window",
                            "%1",       at_yes[0], at_yes[1],   "click",     "1"}));
    EXPECT_EQ(ask(flags), IDYES);
    EXPECT_EQ(drag.wait_for(20), 0);
    ui::display().finish(0);
    EXPECT_EQ(test_support::read_file(tmp / "record.ans"), "box no\nbox yes\n");
    EXPECT_FALSE(ended);
}

TEST_F(Gui, KeysAnswerTheBoxAsWindowsTakesThem) {
    struct Case {
        std::vector<std::string> keys;
        UINT flags;
        INT16 answer;
    } cases[] = {
        {{"Return"}, MB_YESNO, IDYES},
        {{"Tab", "Return"}, MB_YESNO, IDNO},
        {{"shift+Tab", "space"}, MB_YESNOCANCEL, IDCANCEL},
        {{"Right", "Right", "Right", "Return"}, MB_YESNO, IDNO},
        {{"Escape"}, MB_OKCANCEL, IDCANCEL},
        {{"Escape"}, MB_OK, IDOK},
        {{"Escape", "n"}, MB_YESNO, IDNO},  // no Cancel: Esc does nothing
        {{"alt+r"}, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY},
        {{"c"}, MB_OKCANCEL, IDCANCEL},
        {{"alt+F4"}, MB_OKCANCEL, IDCANCEL},
        {{"Return"}, MB_YESNOCANCEL | 0x100, IDNO},  // MB_DEFBUTTON2
    };
    for (const Case& c : cases) {
        std::vector<std::string> then{"windowfocus", "%1", "sleep", "0.3", "key"};
        then.insert(then.end(), c.keys.begin(), c.keys.end());
        Xdotool keys(server->display(), find_then(then));
        EXPECT_EQ(ask(c.flags, "Text"), c.answer) << c.keys.front() << " " << c.flags;
        EXPECT_EQ(keys.wait_for(20), 0);
    }
    EXPECT_FALSE(ended);
}

TEST_F(Gui, ClosingTheWindowEndsTheTask) {
    std::thread closer([] { test_support::close_window(server->display(), kTitle, 20); });
    int code = -1;
    try {
        ask(MB_YESNO);
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    closer.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ended);

    // Waiting for input with nothing to do: the close says no input will come.
    std::thread closer2([] { test_support::close_window(server->display(), kTitle, 20); });
    EXPECT_FALSE(ui::display().wait_input());
    closer2.join();
}

// A dialog answered at the window, through the one dialog controller: an OK with the field
// left alone is recorded bare, as the terminal records it, and one after typing with the
// text; the same dialog waiting again, its field untouched since, is a bare OK again. Alt
// and the label's letter go to the field the label names, though the label comes after it.
TEST_F(Gui, AFieldLeftAloneIsRecordedAsABareOk) {
    ui_test::FakeDialog dialog;
    struct Step {
        std::vector<std::string> keys;
        int focus;
    } steps[] = {
        {{"Return"}, 4},
        {{"D", "Return"}, 4},
        {{"Return"}, 4},
        {{"alt+p"}, 1},
    };
    for (const Step& s : steps) {
        dialog.focus_ = s.focus;
        std::vector<std::string> then{"windowfocus", "%1", "sleep", "0.3", "key"};
        then.insert(then.end(), s.keys.begin(), s.keys.end());
        Xdotool keys(server->display(), find_then(then));
        EXPECT_TRUE(ui::display().dialog_input(dialog)) << s.keys.front();
        EXPECT_EQ(keys.wait_for(20), 0);
    }
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"press 1", "replace 4 D", "press 1",
                                                      "press 1", "focus 4"}));
    ui::display().finish(0);
    EXPECT_EQ(test_support::read_file(tmp / "record.ans"), "dialog ok\ndialog ok D\ndialog ok\n");
    EXPECT_FALSE(ended);
}

// The copy's gauge takes the keys and clicks meant for its Cancel while the copy goes on;
// the cancel is recorded only when the copy ended cancelled, and a close stops the copy
// first and ends the task once it has ended.
TEST_F(Gui, TheGaugesCancelStopsTheCopy) {
    ui::screen::GaugeView shown;
    shown.caption = kTitle;
    shown.text = "Copying C:\\CLIPART\\A.WMF";
    shown.detail = "0 of 4 files, 0 of 3 KB";
    shown.has_pace = true;
    const ui::screen::GaugeLayout l =
        ui::screen::layout_gauge(shown, ui::screen::gauge_area(user::top_level_windows()));
    const std::string cx = std::to_string(l.cancel.left + l.cancel.right);
    const std::string cy = std::to_string(l.cancel.top + l.cancel.bottom);
    struct Case {
        std::vector<std::string> then;
        INT16 result;  // how the copy ends
    } cases[] = {
        {{"windowfocus", "%1", "sleep", "0.3", "key", "Escape"}, 48},
        {{"windowfocus", "%1", "sleep", "0.3", "key", "Return"}, 48},
        {{"windowfocus", "%1", "sleep", "0.3", "key", "c"}, 48},
        {{"windowfocus", "%1", "sleep", "0.3", "key", "alt+F4"}, 48},
        {{"sleep", "0.3", "mousemove", "--window", "%1", cx, cy, "click", "1"}, 48},
        // Too late: every file was in place, the copy ends done and nothing is recorded.
        {{"windowfocus", "%1", "sleep", "0.3", "key", "Escape"}, 0},
    };
    for (const Case& c : cases) {
        user_test::GaugeDialog gauge(kTitle);
        Xdotool act(server->display(), find_then(c.then));
        long files = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (gauge.update(shown.text, shown.detail, "", 0, files) &&
               std::chrono::steady_clock::now() < deadline) {
            files = std::min<long>(files + 1, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_LT(std::chrono::steady_clock::now(), deadline) << c.then.back();
        gauge.end(c.result == 48 ? IDCANCEL : IDOK);
        EXPECT_EQ(act.wait_for(20), 0);
    }
    // Other keys land on the gauge and do nothing.
    {
        user_test::GaugeDialog gauge(kTitle);
        Xdotool other(server->display(),
                      find_then({"windowfocus", "%1", "sleep", "0.3", "key", "x", "a", "Tab"}));
        EXPECT_EQ(other.wait_for(20), 0);
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(gauge.update("Copying C:\\A", "", "", 0, 1)) << "a key that is no Cancel";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        gauge.end(IDOK);
    }
    ui::display().finish(0);
    EXPECT_EQ(test_support::read_file(tmp / "record.ans"),
              "copy cancel after 3\ncopy cancel after 3\ncopy cancel after 3\n"
              "copy cancel after 3\ncopy cancel after 3\n");
    EXPECT_FALSE(ended);
}

TEST_F(Gui, ClosingTheWindowDuringTheCopyEndsTheTaskOnceTheCopyHasEnded) {
    user_test::GaugeDialog gauge(kTitle);
    std::thread closer([] { test_support::close_window(server->display(), kTitle, 20); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gauge.update("Copying C:\\A", "", "", 0, 1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    closer.join();
    EXPECT_FALSE(ended) << "the copy cleans up before the task ends";
    int code = -1;
    try {
        gauge.end(IDCANCEL);
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ended);
    ui::display().finish(0);
    EXPECT_EQ(test_support::read_file(tmp / "record.ans"), "") << "a close is no cancel";
}

#endif  // CLIPSETUP_HAVE_SDL2
