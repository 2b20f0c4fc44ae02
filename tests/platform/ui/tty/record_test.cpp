#include "platform/ui/tty/record.h"

#include <gtest/gtest.h>

#include <string>

using platform::ui::BoxRequest;
using platform::ui::tty::box_line;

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
