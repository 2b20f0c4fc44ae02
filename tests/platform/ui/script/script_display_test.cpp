/*
 * Checks a display that answers message boxes, dialogs and copies from the lines of an answers
 * script. Lines are used up in order, so a test must ask its questions in the order of its script;
 * lines starting with "?" may be passed over. A question that its line does not fit ends the run
 * with a ProcessExit and a message on stderr, and the tests compare that message. At the end,
 * finish() reports lines still owed. The tests mostly parse a script from memory, while one reads
 * real files and one goes through the display installed for the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/host/process_exit.h"
#include "platform/host/system.h"
#include "platform/ui/script/script.h"
#include "platform/user/user.h"

using namespace platform::ui;
using namespace platform::ui::script;

namespace {

// The factory hands back the general display type; the cast gives access to remaining() and
// take(), and release() passes the ownership on. Use it with text that parses: a parse error is
// reported as a test failure, but the pointer returned is then null. The name run.ans is what the
// expected messages begin with.
std::unique_ptr<ScriptDisplay> script_of(const std::string& text) {
    std::string error;
    auto d = make_script_display_from_text("run.ans", text, error);
    EXPECT_TRUE(d) << error;
    return std::unique_ptr<ScriptDisplay>(static_cast<ScriptDisplay*>(d.release()));
}

// The caption is fixed because the mismatch messages quote it.
BoxRequest box(const char* text, UINT flags) {
    BoxRequest b;
    b.caption = "Clipart Installation";
    b.text = text;
    b.flags = flags;
    return b;
}

// Runs what must end the run with exit 100 and returns its message.
std::string failure_of(const std::function<void()>& run) {
    // Capturing must start before the run, since the message is written on the way out. A code
    // still at -1 means that no ProcessExit was thrown, and the comparison below then fails and
    // shows what was captured.
    testing::internal::CaptureStderr();
    int code = -1;
    try {
        run();
    } catch (const platform::ProcessExit& e) {
        code = e.code;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, platform::kExitAnswers) << err;
    return err;
}

TEST(ScriptDisplay, AnswersBoxesWithTheirButtons) {
    struct Case {
        const char* line;
        UINT flags;
        INT16 answer;
    };
    // A line without "~" answers a box whatever its text. With "~", the box's text must begin with
    // what follows, as "Directory exists. Add clipart to it? " does here.
    const Case cases[] = {
        {"box ok", MB_OK | MB_ICONEXCLAMATION, IDOK},
        {"box cancel", MB_OKCANCEL, IDCANCEL},
        {"box ignore", MB_ABORTRETRYIGNORE, IDIGNORE},
        {"box cancel", MB_YESNOCANCEL, IDCANCEL},
        {"box no ~ Directory exists. ", MB_YESNO | MB_ICONQUESTION, IDNO},
        {"box retry", MB_RETRYCANCEL, IDRETRY},
        {"box ok", 0x000E, IDOK},  // a type Windows does not define shows OK
    };
    // One script holds a line per case, so each box must use up exactly one line; a box that took
    // two would give the next case the wrong answer.
    std::string file;
    for (const Case& c : cases) {
        file += std::string(c.line) + "\n";
    }
    auto d = script_of(file);
    for (const Case& c : cases) {
        EXPECT_EQ(d->message_box(box("Directory exists. Add clipart to it? ", c.flags)), c.answer)
            << c.line;
    }
    EXPECT_EQ(d->remaining(), 0u);
    // With the script used up there is still no input to wait for, and asking does not end the
    // run.
    EXPECT_FALSE(d->wait_input());
    d->finish(0);  // everything used: nothing to report
}

TEST(ScriptDisplay, MismatchesEndTheRun) {
    struct Case {
        const char* file;
        UINT flags;
        // Each part is searched for separately, so the wording between the parts is left open.
        std::vector<const char*> message;  // all in the message
    };
    const Case cases[] = {
        {"# nothing\n",
         MB_YESNO,
         {"run.ans: the answers ended before the message box \"Clipart Installation\" "
          "\"Insufficient\\nDiskspace\""}},
        {"\ndialog ok C:\\X\n",
         MB_YESNO,
         {"run.ans:2: \"dialog ok C:\\X\" answers the message box \"Clipart Installation\"",
          "needs a \"box\" line"}},
        {"box retry\n",
         MB_YESNO,
         {"run.ans:1: \"box retry\"", "it has no Retry button (only Yes, No)"}},
        {"box ok\n", MB_YESNOCANCEL, {"no OK button (only Yes, No, Cancel)"}},
        {"box yes ~ Sufficient\n",
         MB_YESNO,
         {"run.ans:1:", "its text does not begin with \"Sufficient\""}},
    };
    for (const Case& c : cases) {
        auto d = script_of(c.file);
        std::string err =
            failure_of([&] { d->message_box(box("Insufficient\nDiskspace", c.flags)); });
        for (const char* part : c.message) {
            EXPECT_NE(err.find(part), std::string::npos) << c.file << " -> " << err;
        }
    }
}

// A dialog of a button and two edit fields, that logs what the answers do to it.
class LoggedDialog : public DialogInput {
  public:
    // The indexes are 0 for the OK button, 1 for the first edit field, 2 for the label and 3 for
    // the second field. Without fields only index 0 exists.
    LoggedDialog(int focus, bool with_fields) : focus_(focus) {
        using K = DialogControl::Kind;
        controls_ = {{IDOK, K::default_button, "OK", {}, 0}};
        if (with_fields) {
            controls_.push_back({10, K::edit, "a", {}, 0});
            controls_.push_back({-1, K::text, "label", {}, 0});
            controls_.push_back({11, K::edit, "b", {}, 0});
        }
    }
    std::string template_name() const override { return "ASKPATH"; }
    std::string caption() const override { return "Setup"; }
    RECT rect() const override { return {}; }
    RECT client_rect() const override { return {}; }
    std::vector<DialogControl> controls() const override { return controls_; }
    int focus() const override { return focus_; }
    INT16 key_command(UINT) const override { return IDOK; }
    // Logs the index in the control list, not the control's id of 10 or 11. The brackets make an
    // empty text and trailing blanks visible. The controls themselves stay as built.
    void replace_text(int index, std::string_view text) override {
        calls.push_back("text " + std::to_string(index) + " [" + std::string(text) + "]");
    }
    void set_focus(int index) override { calls.push_back("focus " + std::to_string(index)); }
    void press(INT16 id) override { calls.push_back("press " + std::to_string(id)); }
    void close() override { calls.push_back("close"); }

    std::vector<std::string> calls;

  private:
    int focus_;
    std::vector<DialogControl> controls_;
};

TEST(ScriptDisplay, AnswersDialogsThroughTheirFieldAndButtons) {
    struct Case {
        const char* line;
        int focus;
        std::vector<std::string> calls;
    };
    // A line without text leaves the field alone, while a pair of quotes replaces its text with
    // nothing. A trailing blank belongs to the text. The text must go in before the button is
    // pressed. Focus 3 is an edit field and is used; 0 is the button, 2 the label and -1 no
    // control, so those fall back to index 1. Closing goes through close() and not through a press
    // of Cancel.
    const Case cases[] = {
        {"dialog ok", 1, {"press 1"}},
        {"dialog ok C:\\CLIP ART ", 1, {"text 1 [C:\\CLIP ART ]", "press 1"}},
        {"dialog ok \"\"", 1, {"text 1 []", "press 1"}},
        {"dialog ok D:\\", 3, {"text 3 [D:\\]", "press 1"}},  // the focused field
        {"dialog ok D:\\", 0, {"text 1 [D:\\]", "press 1"}},  // else the first one
        {"dialog ok D:\\", -1, {"text 1 [D:\\]", "press 1"}},
        {"dialog ok D:\\", 2, {"text 1 [D:\\]", "press 1"}},
        {"dialog cancel", 1, {"press 2"}},
        {"dialog close", 1, {"close"}},
    };
    for (const Case& c : cases) {
        auto d = script_of(std::string(c.line) + "\n");
        LoggedDialog dialog(c.focus, true);
        EXPECT_TRUE(d->dialog_input(dialog));
        EXPECT_EQ(dialog.calls, c.calls) << c.line;
        EXPECT_EQ(d->remaining(), 0u);
    }

    struct Bad {
        const char* file;
        bool with_fields;
        const char* message;
    };
    const Bad bad[] = {
        {"", true, "run.ans: the answers ended before the dialog \"ASKPATH\""},
        {"box yes\n", true,
         "run.ans:1: \"box yes\" answers the dialog \"ASKPATH\", but that needs a \"dialog\" line"},
        {"dialog ok X\n", false,
         "run.ans:1: \"dialog ok X\" answers the dialog \"ASKPATH\", but it has no edit field"},
    };
    for (const Bad& b : bad) {
        auto d = script_of(b.file);
        LoggedDialog dialog(0, b.with_fields);
        std::string err = failure_of([&] { d->dialog_input(dialog); });
        EXPECT_NE(err.find(b.message), std::string::npos) << err;
        // A refused line must not touch the dialog: "dialog ok X" without an edit field may not
        // press OK before it fails.
        EXPECT_TRUE(dialog.calls.empty()) << b.file;
    }
}

TEST(ScriptDisplay, TakeHandsOutActionsOfTheKindAsked) {
    auto d = script_of("dialog ok D:\\CLIP\ncopy cancel after 4\nbox ok\n");
    // The second argument is how the question is named in a failure message; it plays no part in
    // choosing the line.
    EXPECT_EQ(d->take(ActionKind::dialog, "the dialog \"ASKPATH\"").text, "D:\\CLIP");
    EXPECT_EQ(d->take(ActionKind::copy, "the copy").after_files, 4);
    // Two lines are used up by now, so the line at fault is the third.
    std::string err = failure_of([&] { d->take(ActionKind::dialog, "the dialog \"ASKPATH\""); });
    EXPECT_NE(err.find("run.ans:3: \"box ok\" answers the dialog \"ASKPATH\", but that needs a "
                       "\"dialog\" line"),
              std::string::npos)
        << err;
    auto c = script_of("box ok\n");
    err = failure_of([&] { c->take(ActionKind::copy, "the copy"); });
    EXPECT_NE(err.find("but that needs a \"copy\" line"), std::string::npos) << err;
}

// An optional box line answers the next box when the box's text begins with its text, and
// is passed over by any other question; one never used is owed nothing at the end.
TEST(ScriptDisplay, OptionalBoxLinesAnswerOnlyTheirBox) {
    struct Case {
        const char* what;
        const char* file;
        // Runs in step with answers, one entry for each question. The 0 given for a dialog is a
        // filler that is not compared.
        std::vector<const char*> asked;  // box texts; "dialog" or "copy" for those questions
        std::vector<INT16> answers;      // per question: a box's button, a copy's count
    };
    // In "two in a row", box B passes over the line for A, takes the one for B, and C gets the
    // plain line. A copy passes over an optional line when a copy line follows, and
    // modeless_begin() returns that line's count, 2. When no copy line follows, it returns -1 and
    // leaves the optional line for the next box.
    const Case cases[] = {
        {"asked",
         "? box yes ~ Directory exists\nbox no ~ Installation\n",
         {"Directory exists. Add clipart to it? ", "Installation complete."},
         {IDYES, IDNO}},
        {"not asked",
         "? box yes ~ Directory exists\nbox no ~ Installation\n",
         {"Installation complete."},
         {IDNO}},
        {"a dialog passes it over",
         "? box yes ~ Directory exists\ndialog cancel\nbox yes\n",
         {"dialog", "Are you sure?"},
         {0, IDYES}},
        {"before a copy's line",
         "? box yes ~ Directory exists\ncopy cancel after 2\nbox ok\n",
         {"copy", "Installation not complete."},
         {2, IDOK}},
        {"kept by a copy that has no line",
         "? box yes ~ Directory exists\n",
         {"copy", "Directory exists. Add clipart to it? "},
         {-1, IDYES}},
        {"two in a row", "? box no ~ A\n? box yes ~ B\nbox ok\n", {"B", "C"}, {IDYES, IDOK}},
        {"left over", "box ok\n? box yes ~ Directory exists\n", {"Done."}, {IDOK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = script_of(c.file);
        for (size_t i = 0; i < c.asked.size(); ++i) {
            const std::string q = c.asked[i];
            if (q == "dialog") {
                d->take(ActionKind::dialog, "the dialog");
            } else if (q == "copy") {
                LoggedDialog gauge(-1, false);
                EXPECT_EQ(d->modeless_begin(gauge), c.answers[i]);
            } else {
                // The box must have the button the line names, so its type follows from the
                // expected answer: OK alone, or Yes and No. A case answered by another button
                // needs another type here.
                const UINT flags = c.answers[i] == IDOK ? MB_OK : MB_YESNO;
                EXPECT_EQ(d->message_box(box(c.asked[i], flags)), c.answers[i]) << q;
            }
        }
        // A line still owed would throw ProcessExit here and fail the test, so this also checks
        // that unused optional lines are not counted.
        d->finish(0);  // nothing owed
    }
    // A box it answers must have its button.
    auto d = script_of("? box retry ~ Directory exists\n");
    // Optional means that the box may never come. Once the text matches, the line is bound to that
    // box, and Retry on a Yes/No box ends the run like any other mismatch.
    std::string err =
        failure_of([&] { d->message_box(box("Directory exists. Add clipart to it? ", MB_YESNO)); });
    EXPECT_NE(err.find("run.ans:1: \"? box retry ~ Directory exists\" answers the message box"),
              std::string::npos)
        << err;
}

TEST(ScriptDisplay, LeftoverActionsAreReportedAtTheEnd) {
    auto d = script_of("box yes\n\n# then\nbox no ~ Start\ndialog cancel\n");
    d->message_box(box("Proceed?", MB_YESNO));
    std::string err = failure_of([&] { d->finish(99); });  // the highest of the program's own
    EXPECT_NE(err.find("run.ans:4: \"box no ~ Start\" was not used"), std::string::npos) << err;
    // The script still has unused lines, yet a second finish() must not throw again.
    d->finish(0);  // reported once

    // With these codes the leftover line must not replace the result with the answers exit code,
    // not even when the code is already 100 or is negative.
    for (int failed : {100, 101, 130, -1}) {
        auto other = script_of("box ok\n");
        other->finish(failed);  // a run that failed keeps its own code: no throw
    }
}

TEST(ScriptDisplay, FactoryReadsTheFileUpFront) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    auto dir =
        std::filesystem::temp_directory_path() / ("clipsetup-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Binary mode writes the line ends as given, so the CR LF case really reaches the parser. The
    // stream is a temporary that is closed at the end of its statement, so the contents are on
    // file before the path is returned.
    auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    std::string error;
    EXPECT_TRUE(make_script_display(write("good.ans", "box ok\r\n"), error)) << error;
    std::string empty = write("empty.ans", "");
    // An empty file is a valid script without answers; it would fail at the first question, not at
    // loading.
    EXPECT_TRUE(make_script_display(empty, error)) << error;

    std::string bad = write("bad.ans", "box ok\nbox maybe\n");
    // The first line is good, but the bad second one refuses the whole file before any question is
    // asked.
    EXPECT_FALSE(make_script_display(bad, error));
    // rfind() with position 0 can match at the start only, so this checks that the message begins
    // with the path and line.
    EXPECT_EQ(error.rfind(bad + ":2: unknown button \"maybe\"", 0), 0u) << error;

    // A directory is tried as well as a missing file because on POSIX systems opening one for
    // reading can succeed, with the failure showing at the first read.
    for (const std::string& unreadable : {(dir / "missing.ans").string(), dir.string()}) {
        // Cleared so that a message left from the previous attempt cannot pass for this one.
        error.clear();
        EXPECT_FALSE(make_script_display(unreadable, error));
        EXPECT_EQ(error.rfind(unreadable + ": ", 0), 0u) << error;
    }
    // The loop ended with the directory, so the missing file is tried again to get its own
    // message, which must give the system's reason.
    make_script_display((dir / "missing.ans").string(), error);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

TEST(ScriptDisplay, TheDefaultDisplayHasNoAnswers) {
    platform::reset_system();
    std::string error;
    // Replaces the display that display() returns throughout the process, so the test must put the
    // default back before it ends.
    install(make_script_display_from_text("x.ans", "box ok\n", error));
    EXPECT_EQ(display().message_box(box("hi", MB_OK)), IDOK);
    install(nullptr);  // back to the default
    std::string err = failure_of([] { display().message_box(box("hi", MB_OK)); });
    EXPECT_NE(err.find("there is no answers file to answer the message box"), std::string::npos)
        << err;
    // Unlike a box, waiting for input on the default display does not end the run; it just answers
    // false.
    EXPECT_FALSE(display().wait_input());
    platform::reset_system();
}

}  // namespace
