// The dialog controller on the destination dialog as USER describes it: what each action
// sends the dialog and what it records, without a back end.
#include "platform/ui/dialog/controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/platform/ui/fake_dialog.h"
#include "tests/support/temp_dir.h"

using namespace platform::ui::dialog;
using platform::ui::DialogControl;
using ui_test::FakeDialog;
using Calls = std::vector<std::string>;

namespace {

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(record_.open((tmp_ / "record").string(), error)) << error;
    }
    std::string recorded() {
        record_.close();
        std::ifstream in(tmp_ / "record");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    test_support::TempDir tmp_;
    RecordFile record_;
    Controller c_{&record_};
};

constexpr int kOk = 0, kCancel = 1, kFrame = 2, kEnter = 3, kField = 4, kLabel = 5;

// Tab goes to the next control that takes it, round the end: past the frame and the
// labels, past what is disabled or hidden; the field the focus comes to is selected whole.
TEST_F(ControllerTest, TabGoesToTheNextTabStopThatTakesTheFocus) {
    struct Case {
        const char* name;
        int from, step;
        DWORD cancel_style;  // what Cancel is
        int to;
    } cases[] = {
        {"forward", kOk, 1, WS_VISIBLE | WS_TABSTOP, kCancel},
        {"past the labels", kCancel, 1, WS_VISIBLE | WS_TABSTOP, kField},
        {"round the end", kField, 1, WS_VISIBLE | WS_TABSTOP, kOk},
        {"back round the start", kOk, -1, WS_VISIBLE | WS_TABSTOP, kField},
        {"disabled", kOk, 1, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, kField},
        {"hidden", kOk, 1, WS_TABSTOP, kField},
        {"no tab stop", kOk, 1, WS_VISIBLE, kField},
        {"from none", -1, 1, WS_VISIBLE | WS_TABSTOP, kOk},
        {"back from none", -1, -1, WS_VISIBLE | WS_TABSTOP, kField},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeDialog d;
        d.focus_ = k.from;
        d.items[kCancel].style = k.cancel_style;
        Controller c;
        c.attach(d);
        c.move_focus(k.step);
        EXPECT_EQ(d.focus_, k.to);
        EXPECT_EQ(c.field().index, k.to == kField ? kField : -1);
        if (k.to == kField) {
            EXPECT_EQ(c.field().from(), 0u);
            EXPECT_EQ(c.field().to(), d.items[kField].text.size());
        }
    }
    // From no focus, Tab starts at the first control and Shift+Tab at the last, even where
    // both take the focus.
    for (const int step : {1, -1}) {
        FakeDialog two = FakeDialog::field_first();
        two.focus_ = -1;
        Controller c;
        c.attach(two);
        c.move_focus(step);
        EXPECT_EQ(two.focus_, step > 0 ? 0 : 1);
    }
    // A dialog with nothing to tab to keeps its focus.
    FakeDialog none;
    for (DialogControl& k : none.items) {
        k.style &= ~static_cast<DWORD>(WS_TABSTOP);
    }
    Controller c;
    c.attach(none);
    c.move_focus(1);
    EXPECT_TRUE(none.calls.empty());
}

// An accelerator presses the button whose letter it is, or moves the focus to the field a
// label names, wherever the template put the label; && is a plain &, and a label with
// SS_NOPREFIX, a hidden or a disabled control, or a letter nobody marks, does nothing.
TEST_F(ControllerTest, AcceleratorsPressButtonsAndFollowLabels) {
    struct Case {
        const char* name;
        std::function<void(FakeDialog&)> change;
        char letter;
        Calls calls;
    } cases[] = {
        {"label after its field", nullptr, 'p', {"focus 4"}},
        {"upper case", nullptr, 'P', {"focus 4"}},
        {"button", [](FakeDialog& d) { d.items[kCancel].text = "&Cancel"; }, 'c', {"press 2"}},
        {"second letter", [](FakeDialog& d) { d.items[kOk].text = "O&K"; }, 'k', {"press 1"}},
        {"plain ampersand", [](FakeDialog& d) { d.items[kOk].text = "&&OK"; }, 'o', {}},
        {"after a plain ampersand",
         [](FakeDialog& d) { d.items[kOk].text = "&&O&K"; },
         'k',
         {"press 1"}},
        {"no prefix", [](FakeDialog& d) { d.items[kLabel].style |= SS_NOPREFIX; }, 'p', {}},
        {"hidden label", [](FakeDialog& d) { d.items[kLabel].style = WS_GROUP; }, 'p', {}},
        {"disabled button",
         [](FakeDialog& d) {
             d.items[kCancel].text = "&Cancel";
             d.items[kCancel].style |= WS_DISABLED;
         },
         'c',
         {}},
        {"unmarked", nullptr, 'q', {}},
        {"a blank is no letter", [](FakeDialog& d) { d.items[kOk].text = "& OK"; }, ' ', {}},
        {"an ampersand at the end", [](FakeDialog& d) { d.items[kOk].text = "OK&"; }, '&', {}},
        // No field to name: the control after the label that is no label or frame.
        {"no field", [](FakeDialog& d) { d.items[kField].style |= WS_DISABLED; }, 'p', {"focus 0"}},
        {"nothing to name",
         [](FakeDialog& d) {
             d.items = {d.items[kFrame], d.items[kLabel], d.items[kEnter]};
         },
         'p',
         {}},
        // The frame's text is no accelerator.
        {"frame", [](FakeDialog& d) { d.items[kFrame].text = "&Frame"; }, 'f', {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeDialog d;
        d.focus_ = kCancel;
        if (k.change) {
            k.change(d);
        }
        Controller c;
        c.attach(d);
        EXPECT_EQ(c.accelerator(k.letter), !k.calls.empty());
        EXPECT_EQ(d.calls, k.calls);
    }
}

// The field's edits, each from the field as the focus leaves it, all selected: what the
// dialog is given when OK is pressed.
TEST_F(ControllerTest, TheFieldsEditsReachTheDialogAsOneReplacement) {
    using Caret = Controller::Caret;
    struct Case {
        const char* name;
        std::function<void(Controller&)> edit;
        std::string text;  // empty: nothing replaced
    } cases[] = {
        {"typing replaces the selection", [](Controller& c) { c.type('D'); }, "D"},
        {"backspace clears it", [](Controller& c) { c.erase_back(); }, "\x01"},
        {"delete clears it", [](Controller& c) { c.erase_forward(); }, "\x01"},
        {"left ends it one before the end",
         [](Controller& c) {
             c.move_caret(Caret::left);
             c.type('Z');
         },
         "C:\\CLIPARZT"},
        {"right stays at the end",
         [](Controller& c) {
             c.move_caret(Caret::right);
             c.type('Z');
         },
         "C:\\CLIPARTZ"},
        {"home, delete, backspace at the start",
         [](Controller& c) {
             c.move_caret(Caret::home);
             c.erase_back();
             c.erase_forward();
         },
         ":\\CLIPART"},
        {"left stops at the start",
         [](Controller& c) {
             c.move_caret(Caret::home);
             c.move_caret(Caret::left);
             c.type('Z');
         },
         "ZC:\\CLIPART"},
        {"end, delete at the end, backspace",
         [](Controller& c) {
             c.move_caret(Caret::end);
             c.erase_forward();
             c.erase_back();
         },
         "C:\\CLIPAR"},
        {"overwrite, and insert once at the end",
         [](Controller& c) {
             c.toggle_overwrite();
             c.move_caret(Caret::home);
             c.type('D');
             c.move_caret(Caret::end);
             c.type('!');
             c.toggle_overwrite();
         },
         "D:\\CLIPART!"},
        {"selecting by extending",
         [](Controller& c) {
             c.move_caret(Caret::home);
             c.move_caret(Caret::right, true);
             c.move_caret(Caret::right, true);
             c.type('E');
         },
         "E\\CLIPART"},
        {"a selection from a click",
         [](Controller& c) {
             c.place_caret(3);
             c.place_caret(99, true);
             c.erase_back();
         },
         "C:\\"},
        {"all selected again",
         [](Controller& c) {
             c.place_caret(3);
             c.select_all();
             c.type('x');
         },
         "x"},
        {"the same text again",
         [](Controller& c) {
             c.type('X');
             c.erase_back();
         },
         "\x01"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeDialog d;
        Controller c;
        c.attach(d);
        k.edit(c);
        c.press(IDOK);
        const std::string replaced = k.text == "\x01" ? "" : k.text;
        EXPECT_EQ(d.calls, (Calls{"replace 4 " + replaced, "press 1"}));
    }
    // Text the user leaves as it was is not given at all.
    FakeDialog d;
    Controller c;
    c.attach(d);
    c.move_caret(Caret::home);
    c.type('x');
    c.erase_back();
    c.press(IDOK);
    EXPECT_EQ(d.calls, (Calls{"press 1"}));
}

// The field holds at most the edit field's largest text; the dialog cuts it to its own
// limit, and the field then shows what the dialog holds, so it is not given twice.
TEST_F(ControllerTest, TheFieldHoldsWhatTheDialogTakes) {
    FakeDialog d;
    d.items[kField].text = std::string(29999, 'a');
    Controller c;
    c.attach(d);
    c.move_caret(Controller::Caret::end);
    c.type('b');
    c.type('c');
    EXPECT_EQ(c.field().text.size(), 30000u);
    EXPECT_EQ(c.field().text.back(), 'b');

    FakeDialog cut;
    cut.limit = 4;
    c.attach(cut);
    c.type('D');
    c.type('E');
    c.type('F');
    c.type('G');
    c.type('H');
    c.move_focus(1);
    EXPECT_EQ(cut.calls, (Calls{"replace 4 DEFGH", "focus 0"}));
    c.move_focus(-1);
    c.press(IDOK);
    EXPECT_EQ(cut.calls, (Calls{"replace 4 DEFGH", "focus 0", "focus 4", "press 1"}));
}

// Between the waits the field keeps the user's caret while the focus stays on it; after a
// button, or when the dialog replaced its text, it comes back selected whole.
TEST_F(ControllerTest, TheFieldOutlivesAWaitUntilAButtonIsPressed) {
    FakeDialog d;
    c_.attach(d);
    c_.place_caret(2);
    c_.detach();
    c_.attach(d);
    EXPECT_EQ(c_.field().caret, 2u);
    EXPECT_EQ(c_.field().anchor, 2u);
    c_.detach();
    c_.forget_field();
    c_.attach(d);
    EXPECT_EQ(c_.field().anchor, 0u) << "a window came or went: afresh";
    c_.place_caret(2);
    c_.forget_field();  // while attached: nothing
    EXPECT_EQ(c_.field().caret, 2u);
    c_.detach();
    d.items[kField].text = "E:\\";
    c_.attach(d);
    EXPECT_EQ(c_.field().text, "E:\\");
    EXPECT_EQ(c_.field().anchor, 0u);
    c_.place_caret(1);
    c_.key(VK_ESCAPE);
    c_.attach(d);
    EXPECT_EQ(c_.field().anchor, 0u);
    EXPECT_EQ(c_.field().caret, 3u);
    c_.place_caret(1);
    c_.close();
    c_.attach(d);
    EXPECT_EQ(c_.field().caret, 3u);
    EXPECT_EQ(c_.field().anchor, 0u);
    d.focus_ = kOk;
    c_.attach(d);
    EXPECT_EQ(c_.field().index, -1);
}

// What is recorded: an OK carries the field's text only when a replacement reached the
// dialog since the last OK or Cancel, so that a replay sends it what this run did.
TEST_F(ControllerTest, OkRecordsTheTextOnlyWhenTheUserChangedIt) {
    FakeDialog d;
    c_.attach(d);
    c_.press(IDOK);  // untouched
    c_.attach(d);
    c_.type('D');
    c_.key(VK_RETURN);
    c_.attach(d);
    c_.key(VK_RETURN);  // the same dialog again, its field untouched since
    c_.attach(d);
    c_.type('E');
    c_.move_focus(1);  // given on the way to OK
    c_.press_focused_button();
    d.focus_ = kField;
    c_.attach(d);
    c_.type('F');
    c_.key(VK_ESCAPE);
    c_.attach(d);
    c_.press(IDOK);  // the cancel answered the text
    c_.attach(d);
    c_.type('G');
    c_.close();
    c_.attach(d);
    c_.press(33);
    c_.press(0);  // no button: nothing
    c_.attach(d);
    c_.press(IDOK);  // the close and the other button did not answer the text
    d.focus_ = kEnter;
    c_.attach(d);
    EXPECT_FALSE(c_.press_focused_button());
    d.focus_ = -1;
    c_.attach(d);
    EXPECT_FALSE(c_.press_focused_button());
    EXPECT_EQ(recorded(),
              "dialog ok\ndialog ok D\ndialog ok\ndialog ok E\ndialog cancel\ndialog ok\n"
              "dialog close\n# dialog command 33\ndialog ok G\n");
    // A dialog without an edit field: a bare OK.
    FakeDialog plain;
    plain.items = {plain.items[kOk]};
    plain.focus_ = 0;
    Controller c;
    c.attach(plain);
    EXPECT_FALSE(c.answer_text("x"));
    c.type('x');
    c.press(IDOK);
    EXPECT_EQ(plain.calls, (Calls{"press 1"}));
}

// A replay's text goes to the focused field, else the first: replaced even when the same,
// as the answer says, and not given a second time by the press.
TEST_F(ControllerTest, AnAnswersTextReplacesTheAnswerField) {
    for (const int focus : {kField, kOk, -1}) {
        SCOPED_TRACE(focus);
        FakeDialog d;
        d.focus_ = focus;
        Controller c;
        c.attach(d);
        EXPECT_TRUE(c.answer_text("C:\\CLIPART"));
        c.press(IDOK);
        EXPECT_EQ(d.calls, (Calls{"replace 4 C:\\CLIPART", "press 1"}));
    }
    FakeDialog two = FakeDialog::field_first();
    two.items.push_back(two.items[0]);
    two.items.back().id = 157;
    two.focus_ = 2;
    EXPECT_EQ(answer_field(two.items, 2), 2);
    EXPECT_EQ(answer_field(two.items, 1), 0);
    EXPECT_EQ(answer_field(two.items, 7), 0);
    EXPECT_EQ(answer_field({}, 0), -1);
    FakeDialog cut;
    cut.limit = 2;
    Controller c;
    c.attach(cut);
    EXPECT_TRUE(c.answer_text("D:\\NEW"));
    EXPECT_EQ(c.field().text, "D:");
    EXPECT_EQ(c.field().caret, 2u);
    c.press(IDOK);
    EXPECT_EQ(cut.calls, (Calls{"replace 4 D:\\NEW", "press 1"}));
}

// A click on a control the dialog will not give the focus to leaves the field where it is.
TEST_F(ControllerTest, AFocusTheDialogRefusesLeavesTheField) {
    FakeDialog d;
    d.focus_ = kOk;
    d.refuse_focus = kField;
    Controller c;
    c.attach(d);
    c.focus(kField);
    EXPECT_EQ(c.field().index, -1);
    c.type('x');
    c.place_caret(1);
    c.select_all();
    c.erase_back();
    c.erase_forward();
    c.move_caret(Controller::Caret::end);
    c.press(IDOK);
    EXPECT_EQ(d.calls, (Calls{"focus 4", "press 1"}));
}

// A dialog whose focus is on no control it lists (past the last one) has no field and no
// focused button; nothing is read past its controls (asan sees such a read).
TEST_F(ControllerTest, AFocusPastTheControlsIsNoField) {
    FakeDialog d;
    d.focus_ = static_cast<int>(d.items.size());
    Controller c;
    c.attach(d);
    EXPECT_EQ(c.field().index, -1);
    EXPECT_FALSE(c.press_focused_button());
    c.focus(static_cast<int>(d.items.size()));
    EXPECT_EQ(c.field().index, -1);
    EXPECT_FALSE(c.accelerator('q'));
    EXPECT_EQ(answer_field(d.items, d.focus_), kField);
    // The same when the dialog lost the field it had the focus on between two waits.
    FakeDialog shrinking;
    c.attach(shrinking);
    EXPECT_EQ(c.field().index, kField);
    c.detach();
    shrinking.items.resize(kField);
    c.attach(shrinking);
    EXPECT_EQ(c.field().index, -1);
}

}  // namespace
