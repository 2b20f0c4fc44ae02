/*
 * Pins down the answers text format through parse_answers, and what may be loaded from disk
 * through read_answers_file. The parser tests hand text straight in and compare the actions or the
 * error that come out; the loading test goes through real paths and looks only at the raw text. On
 * failure both calls must return false, start the error with the file's name and leave their
 * output empty, even when it held something before the call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ui/script/script.h"
#include "tests/support/temp_dir.h"

using namespace platform::ui::script;

namespace {

// One accepted line and the action it must become. Values that do not apply to a kind are
// placeholders: 0 for button and after, {} for choice, null for the strings.
struct Good {
    const char* line;
    ActionKind kind;
    INT16 button;
    const char* prefix;  // null: none
    DialogChoice choice;
    // Null and "" differ: "dialog ok" gives no text, so has_text is false, while dialog ok ""
    // gives a text that is empty, so has_text is true.
    const char* text;  // null: the field keeps its text
    long after;
};

// Blanks between words are free, but what follows the one blank after "~" or "dialog ok" is kept
// exactly: "dialog ok  lead" yields " lead", and trailing blanks stay. Only a lone pair of quotes
// means empty; "x" keeps its quotes. Text arrives as UTF-8 and is stored in Windows-1252, so the
// two bytes C3 A9 become the single byte E9.
TEST(AnswersParser, GoodLines) {
    const Good cases[] = {
        {"box ok", ActionKind::box, IDOK, nullptr, {}, nullptr, 0},
        {"box yes", ActionKind::box, IDYES, nullptr, {}, nullptr, 0},
        {"box no", ActionKind::box, IDNO, nullptr, {}, nullptr, 0},
        {"box cancel", ActionKind::box, IDCANCEL, nullptr, {}, nullptr, 0},
        {"box retry", ActionKind::box, IDRETRY, nullptr, {}, nullptr, 0},
        {"box abort", ActionKind::box, IDABORT, nullptr, {}, nullptr, 0},
        {"  box\tignore  ", ActionKind::box, IDIGNORE, nullptr, {}, nullptr, 0},
        {"box yes ~ Directory exists. ",
         ActionKind::box,
         IDYES,
         "Directory exists. ",
         {},
         nullptr,
         0},
        {"box ok ~ caf\xC3\xA9", ActionKind::box, IDOK, "caf\xE9", {}, nullptr, 0},
        {"dialog ok", ActionKind::dialog, 0, nullptr, DialogChoice::ok, nullptr, 0},
        {"dialog ok C:\\CLIP ART  ", ActionKind::dialog, 0, nullptr, DialogChoice::ok,
         "C:\\CLIP ART  ", 0},
        {"dialog ok  lead", ActionKind::dialog, 0, nullptr, DialogChoice::ok, " lead", 0},
        {"dialog ok \"\"", ActionKind::dialog, 0, nullptr, DialogChoice::ok, "", 0},
        {"dialog ok \"x\"", ActionKind::dialog, 0, nullptr, DialogChoice::ok, "\"x\"", 0},
        {"dialog cancel", ActionKind::dialog, 0, nullptr, DialogChoice::cancel, nullptr, 0},
        {"dialog close ", ActionKind::dialog, 0, nullptr, DialogChoice::close, nullptr, 0},
        {"copy cancel after 3", ActionKind::copy, 0, nullptr, {}, nullptr, 3},
        {"copy  cancel after 0", ActionKind::copy, 0, nullptr, {}, nullptr, 0},
        {"copy cancel after 999999999", ActionKind::copy, 0, nullptr, {}, nullptr, 999999999},
    };
    for (const Good& c : cases) {
        std::vector<Action> actions;
        std::string error;
        ASSERT_TRUE(parse_answers("a.txt", c.line, actions, error)) << c.line << ": " << error;
        // Has to stop the test on a mismatch, since actions[0] is read next.
        ASSERT_EQ(actions.size(), 1u) << c.line;
        const Action& a = actions[0];
        EXPECT_EQ(a.kind, c.kind) << c.line;
        EXPECT_EQ(a.line, 1) << c.line;
        EXPECT_EQ(a.button, c.button) << c.line;
        EXPECT_EQ(a.has_prefix, c.prefix != nullptr) << c.line;
        // A line without a prefix must also leave the string empty, not just the flag false.
        EXPECT_EQ(a.prefix, c.prefix ? c.prefix : "") << c.line;
        // Rows of other kinds hold only a placeholder choice, so comparing it there would test
        // nothing meant.
        if (c.kind == ActionKind::dialog) {
            EXPECT_EQ(a.choice, c.choice) << c.line;
        }
        EXPECT_EQ(a.has_text, c.text != nullptr) << c.line;
        EXPECT_EQ(a.text, c.text ? c.text : "") << c.line;
        EXPECT_EQ(a.after_files, c.after) << c.line;
    }
}

// "? box" is a box line that is optional; everything else about it is a box line's.
TEST(AnswersParser, OptionalBoxLines) {
    // The second line has no "?", which shows that the mark holds for its own line and does not
    // carry over to the next.
    std::vector<Action> actions;
    std::string error;
    ASSERT_TRUE(
        parse_answers("a.txt", "?  box yes ~ Directory exists\nbox no ~ Dir\n", actions, error))
        << error;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_TRUE(actions[0].optional);
    EXPECT_EQ(actions[0].kind, ActionKind::box);
    EXPECT_EQ(actions[0].button, IDYES);
    EXPECT_EQ(actions[0].prefix, "Directory exists");
    EXPECT_FALSE(actions[1].optional);
}

TEST(AnswersParser, BadLinesNameFileAndLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"box", "\"box\" needs a button"},
        {"box okay", "unknown button \"okay\""},
        {"box OK", "unknown button \"OK\""},
        {"box yes please", "only \"~ TEXT\" may follow the button"},
        {"box yes ~", "\"~\" needs a blank and then the text"},
        {"box yes ~ ", "\"~\" needs a blank and then the text"},
        {"box yes ~Dir", "\"~\" needs a blank and then the text"},
        {"box yes ~ \xE2\x82\xAC\xE2\x86\x92", "has a character that Windows-1252 lacks"},
        {"dialog ok \xFF\xFE", "is not UTF-8"},
        {"dialog", "\"dialog\" needs ok, cancel or close"},
        {"dialog ok ", "write dialog ok \"\" for the empty text"},
        {"dialog yes", "unknown dialog answer \"yes\""},
        {"dialog cancel now", "nothing may follow \"dialog cancel\""},
        {"copy cancel", "expected \"copy cancel after N\""},
        {"copy stop after 3", "expected \"copy cancel after N\""},
        {"copy cancel after", "must be a whole number"},
        {"copy cancel after -1", "must be a whole number"},
        {"copy cancel after 1000000000", "must be a whole number"},
        {"copy cancel after 1234567}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}890",
         "must be a whole number"},
        {"copy cancel after 3 files", "nothing may follow \"copy cancel after 3\""},
        {"msgbox ok", "unknown action \"msgbox\""},
        {"? box yes", "\"? box\" needs \"~ TEXT\""},
        {"? dialog ok", "\"?\" must be followed by a box line"},
        {"?", "\"?\" must be followed by a box line"},
        {"?box yes ~ Dir", "unknown action \"?box\""},
    };
    for (const auto& [line, problem] : cases) {
        // Comments and blank lines count as lines; CRLF and a BOM are fine.
        std::string text =
            std::string("\xEF\xBB\xBF# answers\r\n\r\n   \nbox ok\r\n") + line + "\r\n";
        // Starts with one stale action, so the empty check below proves that both this one and the
        // "box ok" parsed before the error are gone.
        std::vector<Action> actions{Action{}};
        std::string error;
        EXPECT_FALSE(parse_answers("run.ans", text, actions, error)) << line;
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // searching the whole message.
        EXPECT_EQ(error.rfind("run.ans:5: ", 0), 0u) << line << " -> " << error;
        EXPECT_NE(error.find(problem), std::string::npos) << line << " -> " << error;
        EXPECT_TRUE(actions.empty());
    }
}

TEST(AnswersParser, LinesCountAcrossCommentsAndLineEnds) {
    std::vector<Action> actions;
    std::string error;
    ASSERT_TRUE(
        parse_answers("f", "# c\n  # indented\n\nbox yes\r\n\t\ndialog ok x\r\ncopy cancel after 2",
                      actions, error))
        << error;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].line, 4);
    EXPECT_EQ(actions[1].line, 6);
    EXPECT_EQ(actions[1].text, "x") << "the CR of CRLF is no part of the text";
    EXPECT_EQ(actions[1].source, "dialog ok x");
    EXPECT_EQ(actions[2].line, 7);
    // The vector still holds three actions here: an empty text is a success that must clear them.
    ASSERT_TRUE(parse_answers("f", "", actions, error));
    EXPECT_TRUE(actions.empty());
}

}  // namespace

namespace {

// Only a regular file is read, and only up to the bound: a device or a pipe may never end
// and a huge file would be held whole in memory before its first line is looked at.
TEST(AnswersFile, ReadsOnlyABoundedRegularFile) {
    test_support::TempDir dir;
    const std::string lines = "box ok\n";
    std::string at_bound(kMaxAnswersBytes, '#');
    // Overwrites the first seven bytes with as many, so the size stays exactly at the bound: one
    // answer line, then one long comment. Adding a single line end for over.txt is then enough to
    // exceed it.
    at_bound.replace(0, lines.size(), lines);
    std::string fifo = (dir / "fifo").string();
    // Without the pipe its row would fail for a missing file instead, so the test stops here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        // Owns its string because the rows are built from temporaries; a pointer would dangle.
        std::string path;
        const char* problem;  // null: read
    } cases[] = {
        {dir.file("small.txt", lines).string(), nullptr},
        {dir.file("bound.txt", at_bound).string(), nullptr},
        {dir.file("over.txt", at_bound + "\n").string(), "is larger than 1048576 bytes"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},  // and no writer: the open must not wait for one
        {dir.dir("folder").string(), "is a directory"},
        {(dir / "missing").string(), "cannot read the answers file: No such file"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a failed read has to clear it and a good one has to replace
        // it, not append.
        std::string text = "left over";
        std::string error;
        bool ok = read_answers_file(c.path, text, error);
        if (!c.problem) {
            EXPECT_TRUE(ok) << c.path << ": " << error;
            EXPECT_EQ(text, test_support::read_file(c.path)) << c.path;
            continue;
        }
        EXPECT_FALSE(ok) << c.path;
        EXPECT_EQ(text, "") << c.path;
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
}

}  // namespace
