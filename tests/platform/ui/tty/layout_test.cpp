#include "platform/ui/tty/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::ui::tty {
namespace {

using Lines = std::vector<std::string>;

TEST(TtyWrap, BreaksAtBlanksAndKeepsLineFeeds) {
    struct Case {
        const char* text;
        int width;
        Lines lines;
    };
    const Case cases[] = {
        {"", 10, {""}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 8, {"one two", "three"}},
        {"line\nfeed", 40, {"line", "feed"}},
        {"a\r\nb", 40, {"a", "b"}},
        {"a\n\nb\n", 40, {"a", "", "b", ""}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"end.  Next one", 20, {"end.  Next one"}},
        {"exists. Add it? ", 15, {"exists. Add it?"}},
        {"ab    cd", 3, {"ab", "cd"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap(c.text, c.width), c.lines) << '"' << c.text << "\" in " << c.width;
    }
}

TEST(TtyButtons, FollowTheBoxType) {
    struct Case {
        UINT flags;
        std::vector<INT16> ids;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, {IDOK}},
        {MB_OKCANCEL, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
        {0x0007, {IDOK}},
    };
    for (const Case& c : cases) {
        std::vector<INT16> ids;
        for (const Button& b : buttons_for(c.flags)) {
            ids.push_back(b.id);
        }
        EXPECT_EQ(ids, c.ids) << "flags " << c.flags;
    }
}

TEST(TtyLayout, KeepsATooLongTextOnTheScreen) {
    BoxRequest box;
    box.caption = std::string(200, 'C');
    for (int i = 0; i < 1000; ++i) {
        box.text += "word ";
    }
    box.flags = MB_ABORTRETRYIGNORE | MB_ICONHAND;
    for (auto [rows, cols] : {std::pair{24, 80}, std::pair{50, 132}, std::pair{10, 30}}) {
        const BoxLayout l = layout_box(box, rows, cols);
        EXPECT_GE(l.top, 1);
        EXPECT_LE(l.top + l.height, rows - 1) << rows << "x" << cols;
        EXPECT_GE(l.left, 0);
        EXPECT_LE(l.left + l.width, cols);
        EXPECT_EQ(l.lines.back().substr(l.lines.back().size() - 3), "...");
        for (const std::string& line : l.lines) {
            EXPECT_LE(l.text_left + static_cast<int>(line.size()), l.left + l.width - 3);
        }
        EXPECT_LE(static_cast<int>(l.caption.size()), l.width - 6);
    }
}

}  // namespace
}  // namespace platform::ui::tty
