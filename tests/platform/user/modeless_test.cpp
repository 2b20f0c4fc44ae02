// Modeless dialogs and the Gauge control as USER hands them to the display back end, and
// USER's own stand-in display.
#include "platform/user/modeless.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/host/process_exit.h"
#include "platform/ui/display.h"
#include "tests/platform/user/fixture.h"
#include "tests/platform/user/gauge_dialog.h"

namespace user_test {
namespace {

using platform::ui::DialogControl;
using platform::ui::DialogInput;

// What the back end is told of the modeless dialog, and a Cancel it presses when asked to.
class ModelessDisplay : public RecordingDisplay {
  public:
    // Notes whether modeless_dialog() already gives this same object while the call is still
    // running. The budget returned here is what modeless_begin passes on to its caller.
    long modeless_begin(const DialogInput& d) override {
        log.push_back("begin " + d.caption());
        shown_at_begin = platform::user::modeless_dialog() == &d;
        return budget;
    }
    void modeless_input(DialogInput& d) override {
        log.push_back("input");
        // Copied before any press or close, so a test sees the controls as they were handed over.
        controls = d.controls();
        if (press) {
            d.press(IDCANCEL);
        }
        if (close) {
            d.close();
        }
        if (on_input) {
            on_input(d);
        }
    }
    void modeless_end(const DialogInput& d, INT16 result) override {
        log.push_back("end " + std::to_string(result));
        // Starts out true, so finding it false later also proves that this call was made.
        drawn_at_end = platform::user::modeless_dialog() != nullptr;
        controls_at_end = d.controls().size();
    }
    // The same value modeless_begin gives when there is no window to begin.
    long budget = -1;
    bool press = false, close = false;
    std::function<void(DialogInput&)> on_input;
    bool shown_at_begin = false, drawn_at_end = true;
    size_t controls_at_end = 0;
    std::vector<std::string> log;
    std::vector<DialogControl> controls;
};

class ModelessTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        auto d = std::make_unique<ModelessDisplay>();
        // The platform owns the display; this bare pointer is taken before the move and is good
        // until the display is replaced or the system reset.
        display = d.get();
        platform::ui::install(std::move(d));
    }
    ModelessDisplay* display = nullptr;
};

// Follows one dialog from begin to destruction: two updates with changed figures, a press, a
// close, then the end. The transcript must stay empty throughout, since a modeless dialog is
// progress and not a question with an answer.
TEST_F(ModelessTest, TheBackEndDrawsAndPressesItAndTheTranscriptHearsNothing) {
    display->budget = 9;
    GaugeDialog g("Copying");
    EXPECT_EQ(g.budget, 9) << "what the back end knows beforehand";
    EXPECT_TRUE(display->shown_at_begin);
    EXPECT_TRUE(IsWindowVisible(g.hwnd));
    EXPECT_TRUE(platform::user::is_modeless(g.hwnd));

    // A share of 150 is sent on purpose; the gauge must hand the display 100. The update returns
    // true because nothing was pressed.
    EXPECT_TRUE(g.update("Copying F", "1 of 2 files", "", 150, 1));
    // Stops the test on a wrong count, because the lines below index the controls directly.
    ASSERT_EQ(display->controls.size(), 5u);
    using K = DialogControl::Kind;
    const K kinds[] = {K::text, K::text, K::text, K::gauge, K::push_button};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(display->controls[i].kind, kinds[i]) << i;
    }
    EXPECT_EQ(display->controls[0].text, "Copying F");
    EXPECT_EQ(display->controls[1].text, "1 of 2 files");
    EXPECT_EQ(display->controls[3].percent, 100) << "a share past the whole is cut to it";
    EXPECT_EQ(display->controls[3].steps, 1);
    EXPECT_EQ(display->controls[4].id, IDCANCEL);

    // The press travels from the display through the dialog's procedure to the presses count,
    // which is why update answers false. The new figures must have arrived all the same.
    display->press = true;
    EXPECT_FALSE(g.update("", "", "", 40, 2));
    EXPECT_EQ(display->controls[3].percent, 40);
    EXPECT_EQ(display->controls[3].steps, 2);
    display->press = false;
    display->close = true;
    EXPECT_FALSE(g.update("", "", "", 40, 2)) << "closing it is its Cancel";
    EXPECT_EQ(g.presses, 2);

    g.end(IDCANCEL);
    EXPECT_FALSE(display->drawn_at_end) << "ended: drawn by no one";
    EXPECT_EQ(display->controls_at_end, 5u) << "though still there to be seen";
    EXPECT_TRUE(platform::user::is_modeless(g.hwnd));
    // The display is still set to close the dialog, so a true answer here shows that it was not
    // asked for input.
    EXPECT_TRUE(g.update("", "", "", 0, 3)) << "no input once it has ended";
    // Four updates leave three inputs, as the last came after the end. IDCANCEL is 2, hence "end
    // 2".
    EXPECT_EQ(display->log,
              (std::vector<std::string>{"begin Copying", "input", "input", "input", "end 2"}));
    // Until here the ended dialog still counted as modeless; destroying its window is what makes
    // USER forget it. The destructor of g then finds it ended and the window gone, and does
    // nothing more with either.
    const HWND gone = g.hwnd;
    DestroyWindow(gone);
    EXPECT_FALSE(platform::user::is_modeless(gone));
    EXPECT_EQ(platform::user::modeless_dialog(), nullptr);
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ModelessTest, OnlyTheDialogBegunTakesInputAndAResetForgetsIt) {
    GaugeDialog g;
    EXPECT_EQ(platform::user::modeless_dialog()->caption(), "Clipart Installation");
    // Neither call reaches the display: the log keeps its single "begin" entry from the
    // constructor.
    platform::user::modeless_input(0);
    platform::user::modeless_end(0, IDOK);
    EXPECT_EQ(display->log.size(), 1u) << "another window is no modeless dialog";
    EXPECT_FALSE(platform::user::is_modeless(0));
    EXPECT_EQ(platform::user::modeless_begin(0), -1);
    EXPECT_EQ(display->log.size(), 1u) << "no window, nothing begun";
    EXPECT_NE(platform::user::modeless_dialog(), nullptr) << "the first one stays";
    platform::reset_system();
    EXPECT_EQ(platform::user::modeless_dialog(), nullptr);
    // The reset has ended the window, but g was not told. With the handle at 0 its destructor ends
    // window 0, which is ignored as shown above, and IsWindow finds nothing to destroy.
    g.hwnd = 0;
}

// What a back end may ask of it besides its controls: where it is, the focus, the keys.
TEST_F(ModelessTest, ItAnswersAsADialogDoes) {
    GaugeDialog g;
    // Runs inside modeless_input at the end of the test, after the window has been moved, so the
    // rectangles are compared with the new place.
    display->on_input = [&](DialogInput& d) {
        const std::vector<DialogControl> fresh = d.controls();
        EXPECT_EQ(fresh[3].percent, 0) << "a gauge nothing was set on";
        EXPECT_EQ(fresh[3].steps, 0);
        RECT outer{}, inner{};
        GetWindowRect(g.hwnd, &outer);
        GetClientRect(g.hwnd, &inner);
        POINT o{0, 0};
        // Turns the client area's own origin into screen coordinates, which client_rect must use
        // as well: its right edge is o.x plus the client width.
        ClientToScreen(g.hwnd, &o);
        const RECT r = d.rect(), c = d.client_rect();
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({outer.left, outer.top, outer.right, outer.bottom}));
        EXPECT_EQ(std::vector<int>({c.left, c.top, c.right, c.bottom}),
                  std::vector<int>({o.x, o.y, o.x + inner.right, o.y + inner.bottom}));
        EXPECT_GT(c.bottom, c.top);
        // Focus is told as a position in the list of controls, not as an id, with -1 for none of
        // them. Position 4 is the Cancel button, and real USER focus must follow it.
        EXPECT_EQ(d.focus(), -1);
        d.set_focus(4);
        EXPECT_EQ(d.focus(), 4);
        EXPECT_EQ(GetFocus(), GetDlgItem(g.hwnd, IDCANCEL));
        d.set_focus(0);
        EXPECT_EQ(d.focus(), 0);
        // The five controls take positions 0 to 4.
        d.set_focus(5);  // past the controls, and before them: nothing moves
        d.set_focus(-1);
        EXPECT_EQ(d.focus(), 0);
        // Keys are asked for the command they would give: Escape means Cancel in any case, Return
        // means the button, and a letter means 0, no command.
        EXPECT_EQ(d.key_command(VK_ESCAPE), IDCANCEL);
        EXPECT_EQ(d.key_command(VK_RETURN), IDCANCEL) << "its one button";
        EXPECT_EQ(d.key_command('A'), 0);
        d.replace_text(0, "typed");  // nothing to type in
        EXPECT_EQ(d.controls()[0].text, "");
        EXPECT_EQ(d.template_name(), "");
    };
    MoveWindow(g.hwnd, 100, 50, 300, 200, FALSE);
    platform::user::modeless_input(g.hwnd);
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST(StandInDisplay, NoOneAnswersAndDiagnosticsGoToStandardError) {
    platform::reset_system();
    platform::ui::install(nullptr);
    platform::ui::Display& d = platform::ui::display();
    platform::ui::BoxRequest box;
    box.caption = "Cap";
    box.text = "Text";
    // Stays -1 if nothing is thrown, so a box that returned normally would fail the check on the
    // code.
    int code = -1;
    testing::internal::CaptureStderr();
    try {
        d.message_box(box);
    } catch (const platform::ProcessExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, platform::kExitAnswers);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "there is no answers file to answer the message box \"Cap\" \"Text\""),
              std::string::npos);
    // False means that no input will ever come, the answer on which an idle GetMessage ends the
    // task.
    EXPECT_FALSE(d.wait_input());
    // Reading the first capture ended it, so the diagnostic needs a capture of its own.
    testing::internal::CaptureStderr();
    d.diagnostic("D:\\CLIP.INF:2: wrong");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "clipsetup: D:\\CLIP.INF:2: wrong\n");
    platform::reset_system();
}

}  // namespace
}  // namespace user_test
