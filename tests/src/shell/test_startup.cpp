// WinMain's start-up and shutdown in-process, with a toolkit whose results the test picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/process_exit.h"
#include "platform/ui/script/script.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "platform/user/window_view.h"
#include "src/config/install_state.h"
#include "src/shell/main_window.h"
#include "src/shell/sequencer.h"
#include "tests/src/program_fixture.h"
#include "tests/support/fake_toolkit.h"

namespace {

using test_support::FakeToolkit;
using Calls = std::vector<std::string>;

// Most tests here run the whole of WinMain through run_winmain. Those that only need the window
// call CreateMainWindow directly, where no message loop follows and the command posted at creation
// stays unhandled.
class Startup : public test_support::ProgramFixture {
  protected:
    // WinMain's result, or the status the program ended with inside it.
    int run_winmain(HINSTANCE previous = 0) {
        char cmdline[] = "";
        try {
            return WinMain(instance, previous, cmdline, SW_SHOWNORMAL);
        } catch (const platform::ProcessExit& e) {
            // The returned status alone cannot tell the two ends apart: a session that fails to
            // open exits with 0 from inside, and another product's run returns 0 normally.
            ended_inside = true;
            return e.code;
        }
    }
    // Nothing in run_winmain clears this, so a test that runs the program more than once sets it
    // back to false before each run.
    bool ended_inside = false;
};

// A procedure other than MainWndProc, for registering the program's class name on behalf of
// somebody else.
LRESULT other_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Another product takes the destination and then waits: End Task ends the run.
TEST_F(Startup, OtherProductWaitsAfterTheDialogAndEndsThroughEndTask) {
    FakeToolkit& toolkit = FakeToolkit::install();
    set_strings(real_strings().string(IDS_VARIANT, "11"));
    // With no path on the line the dialog keeps its default entry, which is why the last toolkit
    // call below asks about c:\clipart.
    answers("dialog ok\n");
    EXPECT_EQ(run_winmain(), 0);
    EXPECT_FALSE(ended_inside);
    EXPECT_EQ(events("dialog").size(), 1u);
    EXPECT_EQ(events("endtask").size(), 1u);
    // The window's close ends the loop; the session close belongs to the exit command only.
    EXPECT_EQ(toolkit.calls, (Calls{"MSSHLSTF 6", "MSSHLSTF 7", "MSSHLSTF 11", "MSINSSTF 67",
                                    "MSSHLSTF 11", "MSDETSTF 6 c:\\clipart"}));
    EXPECT_FALSE(IsWindow(hwndMain));
    EXPECT_EQ(hClassIcon, 0);
    // The class was released: a new registration of its name succeeds.
    WNDCLASS wc{};
    wc.lpfnWndProc = other_proc;
    wc.lpszClassName = MAIN_CLASS_NAME;
    EXPECT_NE(RegisterClass(&wc), 0);
}

TEST_F(Startup, FirstCommandIsPostedAtCreationAndHandledOnceTheSessionIsOpen) {
    FakeToolkit::install();
    answers("dialog cancel\nbox yes\n");
    run_winmain();
    auto all = events();
    // Zero doubles as "not found yet": if the settext or the 171 is missing, one of the
    // comparisons after the loop fails.
    size_t post = 0, session = 0, next = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& ev = all[i]["ev"].string;
        // 186 is the first command, and handling it posts 171. This branch keeps the last 186 it
        // sees, which is still the one from creation, because the cancel question is answered Yes;
        // No would post 186 again.
        if (ev == "post" && all[i]["wparam"].integer() == 186) {
            post = i;
        } else if (ev == "settext" && session == 0) {
            session = i;
        } else if (ev == "post" && all[i]["wparam"].integer() == 171 && next == 0) {
            next = i;
        }
    }
    EXPECT_LT(post, session);
    EXPECT_LT(session, next);
    EXPECT_EQ(events("settext").at(0)["text"].string, "Clipart Installation");
}

// The title becomes the caption between the install state and the INF step: a report
// from before carries an empty caption, one from after carries the title.
TEST_F(Startup, ReportsTakeTheTitleAsCaptionOnlyAfterTheInstallState) {
    struct Case {
        UINT missing;
        const char* caption;
    };
    // The default destination is read while the install state is filled, before the caption is
    // set; the fallback INF name is read after it. The two cases therefore sit on either side of
    // the assignment.
    for (const Case c :
         {Case{IDS_DEFAULT_DEST, ""}, Case{IDS_FALLBACK_INF, "Clipart Installation"}}) {
        SCOPED_TRACE(c.missing);
        // The framework has already run SetUp once for the test; calling it again gives each case
        // its own fresh start.
        SetUp();
        FakeToolkit::install();
        set_strings(real_strings().remove_string(c.missing));
        // The text after the tilde is what the box must say. The run goes on after this report, so
        // the script also needs a cancelled dialog and a Yes to the cancel question.
        answers("box ok ~ Cannot find resource string " + std::to_string(c.missing) +
                "\ndialog cancel\nbox yes\n");
        EXPECT_EQ(run_winmain(), OUTCOME_ENDED);
        auto boxes = events("msgbox");
        // The missing string's report comes first, then the cancel question.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0]["caption"].string, c.caption);
    }
}

TEST_F(Startup, ClassRegistrationFailureReportsAndCreatesNothing) {
    FakeToolkit& toolkit = FakeToolkit::install();
    WNDCLASS wc{};
    wc.lpfnWndProc = other_proc;
    wc.lpszClassName = MAIN_CLASS_NAME;
    ASSERT_NE(RegisterClass(&wc), 0);  // the name is taken, so the program's own fails

    answers("box ok ~ Error registering window class\n");
    EXPECT_EQ(run_winmain(), 1);  // the host contract's value
    auto boxes = events("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["caption"].string, "Clipart Installation");
    // MB_OK with MB_ICONEXCLAMATION.
    EXPECT_EQ(boxes[0]["flags"].integer(), 0x30);
    // No main window exists yet that could own the box.
    EXPECT_TRUE(boxes[0]["owner"].is_null());
    EXPECT_EQ(hwndMain, 0);
    EXPECT_TRUE(platform::user::top_level_windows().empty());
    // The toolkit session is opened only after the window has been created, so a failure here must
    // leave the toolkit untouched.
    EXPECT_TRUE(toolkit.calls.empty());
}

TEST_F(Startup, WindowCreationFailureReportsAndExitsWith2) {
    FakeToolkit& toolkit = FakeToolkit::install();
    // Only window creation fails, so the class is registered as usual and the result is 2, not the
    // 1 of a failed registration.
    platform::user::testing::fail_next_create_window();
    answers("box ok ~ Window creation failed!\n");
    EXPECT_EQ(run_winmain(), 2);
    EXPECT_EQ(events("msgbox").size(), 1u);
    EXPECT_TRUE(toolkit.calls.empty());
}

TEST_F(Startup, SessionThatCannotOpenEndsTheProgramQuietly) {
    struct Case {
        INT16 frame_result;
        INT16 install_result;
        Calls calls;
    };
    // A frame result of 0 or -1 stops the run right after MSSHLSTF 6. A failed install start comes
    // later, after MSINSSTF 67. Either way the same closing pair follows, MSSHLSTF 9 and then
    // MSINSSTF 10, as in the exit command.
    const Case cases[] = {
        {0, 1, {"MSSHLSTF 6", "MSSHLSTF 9", "MSINSSTF 10"}},
        {-1, 1, {"MSSHLSTF 6", "MSSHLSTF 9", "MSINSSTF 10"}},
        {1,
         0,
         {"MSSHLSTF 6", "MSSHLSTF 7", "MSSHLSTF 11", "MSINSSTF 67", "MSSHLSTF 9", "MSINSSTF 10"}},
    };
    for (const Case& c : cases) {
        SetUp();
        FakeToolkit& toolkit = FakeToolkit::install();
        toolkit.start_frame_result = c.frame_result;
        toolkit.start_install_result = c.install_result;
        ended_inside = false;
        EXPECT_EQ(run_winmain(), 0);
        EXPECT_TRUE(ended_inside);
        EXPECT_EQ(toolkit.calls, c.calls) << c.frame_result << "/" << c.install_result;
        EXPECT_TRUE(events("msgbox").empty());
        // The program ends without destroying its window first.
        EXPECT_TRUE(IsWindow(hwndMain));
    }
}

TEST_F(Startup, AnyOtherFrameResultCountsAsStarted) {
    // -2 shows that the check is for the exact values 0 and -1, not for a negative result.
    for (INT16 result : {1, 5, -2}) {
        SetUp();
        FakeToolkit& toolkit = FakeToolkit::install();
        toolkit.start_frame_result = result;
        answers("dialog cancel\nbox yes\n");
        ended_inside = false;
        EXPECT_EQ(run_winmain(), OUTCOME_ENDED);
        EXPECT_FALSE(ended_inside) << result;
    }
}

TEST_F(Startup, SecondInstanceUsesTheRegisteredClassWithoutAnIcon) {
    FakeToolkit::install();
    // Stands in for the first instance, which would have registered the class already.
    WNDCLASS wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = MAIN_CLASS_NAME;
    ASSERT_NE(RegisterClass(&wc), 0);
    char cmdline[] = "";
    // A non-zero previous instance makes CreateMainWindow skip the registration, and with it the
    // loading of the icon, so hClassIcon stays 0.
    EXPECT_EQ(CreateMainWindow(instance, instance, cmdline, SW_SHOW), 0);
    EXPECT_NE(hwndMain, 0);
    EXPECT_EQ(hClassIcon, 0);
    char name[32];
    GetClassName(hwndMain, name, sizeof name);
    EXPECT_STREQ(name, MAIN_CLASS_NAME);
    EXPECT_FALSE(IsWindowVisible(hwndMain));
}

TEST_F(Startup, MainWindowIsHiddenWithItsFixedTitleWhateverTheShowCommand) {
    FakeToolkit::install();
    char cmdline[] = "";
    ASSERT_EQ(CreateMainWindow(instance, 0, cmdline, SW_SHOWNORMAL), 0);
    EXPECT_NE(hClassIcon, 0);
    platform::user::WindowView v;
    ASSERT_TRUE(platform::user::view(hwndMain, v));
    EXPECT_EQ(v.class_name, MAIN_CLASS_NAME);
    // Not the installation title: the same text for every product variant.
    EXPECT_EQ(v.text, "Ondrix Installation");
    // WS_OVERLAPPEDWINDOW (0x00CF0000) with WS_CLIPCHILDREN (0x02000000); WS_VISIBLE is not among
    // the bits.
    EXPECT_EQ(v.style, 0x02CF0000u);
    EXPECT_EQ(v.ex_style, 0x28u);  // topmost and transparent
    EXPECT_EQ(v.class_icon, hClassIcon);
    EXPECT_EQ(v.class_cursor, LoadCursor(0, IDC_ARROW));
    EXPECT_NE(v.class_cursor, 0);
    EXPECT_FALSE(v.visible);
}

// A script display that also notes every state the main window is drawn in.
class WatchingDisplay : public platform::ui::script::ScriptDisplay {
  public:
    WatchingDisplay(std::vector<platform::ui::script::Action> actions, std::vector<bool>& seen)
        : ScriptDisplay("answers", std::move(actions)), seen_(seen) {}
    // Changes to other windows, such as the dialog, are passed over, as are those that come while
    // hwndMain is still 0.
    void window_changed(HWND hwnd) override {
        platform::user::WindowView v;
        if (hwnd == hwndMain && hwndMain != 0 && platform::user::view(hwnd, v)) {
            seen_.push_back(v.visible);
        }
    }

  private:
    // The display itself is handed over to the platform, so the test reads the states through a
    // vector of its own.
    std::vector<bool>& seen_;
};

// However the program is started, its main window is never shown.
TEST_F(Startup, MainWindowStaysHiddenWhateverTheShowCommand) {
    FakeToolkit::install();
    std::vector<platform::ui::script::Action> actions;
    std::string error;
    // Parsed by hand, because the watching display must be the one that receives the actions.
    ASSERT_TRUE(
        platform::ui::script::parse_answers("answers", "dialog cancel\nbox yes\n", actions, error))
        << error;
    std::vector<bool> seen;
    platform::ui::install(std::make_unique<WatchingDisplay>(std::move(actions), seen));
    char cmdline[] = "";
    // Either way of ending will do here; only the states noted on the way matter.
    try {
        WinMain(instance, 0, cmdline, SW_SHOWNORMAL);
    } catch (const platform::ProcessExit&) {
    }
    for (bool visible : seen) {
        EXPECT_FALSE(visible);
    }
}

TEST_F(Startup, UnknownCommandsGoToDefaultHandling) {
    FakeToolkit::install();
    char cmdline[] = "";
    ASSERT_EQ(CreateMainWindow(instance, 0, cmdline, SW_SHOW), 0);
    // The counter may already include commands from before, so the test compares the difference.
    unsigned before = platform::user::testing::default_commands();
    // HandleInstallCommand returns FALSE for these four, which lie between the ids it owns, so
    // MainWndProc has to pass each one on.
    for (WPARAM id : {174, 182, 188, 191}) {
        EXPECT_EQ(MainWndProc(hwndMain, WM_COMMAND, id, 0), 0);
    }
    EXPECT_EQ(platform::user::testing::default_commands(), before + 4);
    // Default handling of WM_CLOSE destroys the window and posts the quit.
    MainWndProc(hwndMain, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwndMain));
    MSG msg;
    // GetMessage returns 0 only for WM_QUIT, so the loop discards whatever else is queued and
    // leaves the quit message in msg.
    while (GetMessage(&msg, 0, 0, 0)) {
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0);
}

}  // namespace
