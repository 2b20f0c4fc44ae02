// The lines a record writes, and that each reads back as the answer it was written for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog/answers.h"

using namespace platform::ui::dialog;
using platform::ui::BoxRequest;

namespace {

// A box a dialog asks is recorded as an optional answer known by its text's first line;
// any other box as a plain answer.
TEST(RecordLines, BoxesADialogAsksAreOptional) {
    struct Case {
        const char* owner;
        std::string text;
        INT16 id;
        std::string line;
    } cases[] = {
        {"#32770", "Directory exists. Add clipart to it? ", IDYES,
         "? box yes ~ Directory exists. Add clipart to it?"},
        {"#32770", "Two lines\nof text", IDNO, "? box no ~ Two lines"},
        {"#32770", "caf\xE9\tthen", IDOK, "? box ok ~ caf\xC3\xA9"},
        {"#32770", "\nnothing on the first line", IDYES, "box yes"},
        {"#32770", "Odd", 99, "# box answered 99"},
        {"_QTV_STF_Class", "Installation complete.\nStart Ondrix Browser?", IDNO, "box no"},
        {nullptr, "No owner", IDOK, "box ok"},
    };
    for (const Case& c : cases) {
        BoxRequest box;
        box.owner_class = c.owner;
        box.text = c.text;
        EXPECT_EQ(box_line(box, c.id), c.line) << c.text;
    }
}

// Every line the record writes reads back as the same answer: the button, the optional
// box's text, the dialog's text (code page 1252 both ways) and the copy's count.
TEST(RecordLines, EachLineReadsBackAsTheAnswerItRecords) {
    BoxRequest asked;
    asked.owner_class = "#32770";
    asked.text = "Directory caf\xE9 exists.\nAdd?";
    struct Case {
        std::string line;
        ActionKind kind;
        INT16 button;
        bool optional;
        const char* prefix;  // null: none
        bool has_text;
        std::string text;
        long after;
    } cases[] = {
        {box_line(IDYES), ActionKind::box, IDYES, false, nullptr, false, "", 0},
        {box_line(IDIGNORE), ActionKind::box, IDIGNORE, false, nullptr, false, "", 0},
        {box_line(asked, IDNO), ActionKind::box, IDNO, true, "Directory caf\xE9 exists.", false, "",
         0},
        {dialog_ok_line("C:\\CLIP ART"), ActionKind::dialog, 0, false, nullptr, true,
         "C:\\CLIP ART", 0},
        {dialog_ok_line(""), ActionKind::dialog, 0, false, nullptr, true, "", 0},
        {dialog_ok_line("D:\\CAF\xC9\nX\r"), ActionKind::dialog, 0, false, nullptr, true,
         "D:\\CAF\xC9 X ", 0},
        {dialog_ok_line(" lead"), ActionKind::dialog, 0, false, nullptr, true, " lead", 0},
        {copy_cancel_line(3), ActionKind::copy, 0, false, nullptr, false, "", 3},
        {copy_cancel_line(999999999), ActionKind::copy, 0, false, nullptr, false, "", 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<Action> read;
        std::string error;
        ASSERT_TRUE(parse_answers("record", c.line + "\n", read, error)) << error;
        ASSERT_EQ(read.size(), 1u);
        const Action& a = read[0];
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.button, c.button);
        EXPECT_EQ(a.optional, c.optional);
        EXPECT_EQ(a.has_prefix, c.prefix != nullptr);
        EXPECT_EQ(a.prefix, c.prefix ? c.prefix : "");
        EXPECT_EQ(a.has_text, c.has_text);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.after_files, c.after);
    }
    // The comment a box of an unknown button leaves is read as no answer at all.
    std::vector<Action> read;
    std::string error;
    ASSERT_TRUE(parse_answers("record", box_line(99) + "\n", read, error)) << error;
    EXPECT_TRUE(read.empty());
}

}  // namespace
