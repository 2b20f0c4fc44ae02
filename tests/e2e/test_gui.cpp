// The real executable in a desktop window on a private X server: chosen when a desktop is
// there, titled as the frame, and ended by closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/xvfb.h"

using test_support::RunResult;
using test_support::Sandbox;
using test_support::Xdotool;

namespace {

class GuiRun : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef CLIPSETUP_HAVE_SDL2
        GTEST_SKIP() << "this build has no desktop window (no SDL2)";
#endif
        if (!server.ok()) {
            GTEST_SKIP() << "no X server for the desktop window: " << server.why();
        }
        if (!test_support::have_program("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed (tools/bootstrap.sh installs it)";
        }
    }
    test_support::XServer server;
    Sandbox box;
};

// An End Task while the dialog waits: the dialog ends as cancelled (0), the cancel the
// program then posts finds no window, and the run ends with 0.
void expect_ended_at_the_dialog(const RunResult& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto kinds = r.kinds();
    ASSERT_GE(kinds.size(), 4u) << r.transcript;
    const std::vector<std::string> tail(kinds.end() - 4, kinds.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"endtask", "dialog-end", "post", "exit"}))
        << r.transcript;
    ASSERT_EQ(r.of("dialog").size(), 1u) << r.transcript;
    EXPECT_EQ(r.of("dialog-end").at(0)["result"].integer(), 0);
    EXPECT_EQ(r.of("settext").at(0)["text"].string, "Clipart Installation");
}

}  // namespace

TEST_F(GuiRun, WithADesktopTheWindowIsTheDefaultAndClosingItEndsTheRun) {
    bool closed = false;
    std::thread closer(
        [&] { closed = test_support::close_window(server.display(), "Clipart Installation", 30); });
    const RunResult r = box.run({.env = {{"DISPLAY", server.display()}}});
    closer.join();
    EXPECT_TRUE(closed) << "a window titled as the frame appeared";
    expect_ended_at_the_dialog(r);
}

// Alt+F4 closes the active window, the dialog, as its system menu's Close does: the
// program asks whether to cancel, and Y answers Yes.
TEST_F(GuiRun, AltF4ClosesTheDialogAndTheCancelQuestionFollows) {
    Xdotool keys(server.display(), {"search", "--sync", "--onlyvisible", "--name",
                                    "^Clipart Installation$", "windowfocus", "%1", "sleep", "0.3",
                                    "key", "alt+F4", "sleep", "0.3", "key", "y"});
    const RunResult r = box.run({.env = {{"DISPLAY", server.display()}, {"CLIPSETUP_UI", "gui"}}});
    keys.wait_for(30);  // its focus request may fail on a desktop with no window manager
    EXPECT_EQ(r.code, 0) << r.err;
    const auto kinds = r.kinds();
    const auto close = std::find(kinds.begin(), kinds.end(), "dialog-close");
    ASSERT_NE(close, kinds.end()) << r.transcript;
    EXPECT_NE(std::find(close, kinds.end(), "msgbox"), kinds.end()) << r.transcript;
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "endtask"), kinds.end()) << r.transcript;
}

TEST(GuiChoice, WithoutADesktopTheWindowCannotOpen) {
    Sandbox box;
    struct Case {
        std::map<std::string, std::string> env;
    } cases[] = {
        {{{"CLIPSETUP_UI", "gui"}}},
        {{{"CLIPSETUP_UI", "gui"}, {"DISPLAY", ":9999"}}},
        {{{"DISPLAY", ":9999"}}},  // chosen by default, and no terminal to fall back to
    };
    for (const Case& c : cases) {
        const RunResult r = box.run({.env = c.env});
        EXPECT_EQ(r.code, 102) << r.err;
        EXPECT_NE(r.err.find("clipsetup: "), std::string::npos) << r.err;
        EXPECT_EQ(r.events.back()["code"].integer(), 102);
    }
    // An answers file wins over the desktop.
    const RunResult r =
        box.run({.answers = test_support::kEndAtDialog, .env = {{"DISPLAY", ":9999"}}});
    EXPECT_EQ(r.code, 0) << r.err;
}
