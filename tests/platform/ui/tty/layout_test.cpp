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
        EXPECT_LE(static_cast<int>(l.caption.size()), l.width - kCaptionChrome);
    }
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {}  // namespace
// The dialog where its window is on the emulated screen, that screen centred on a larger
// terminal; kept between the title bar and the status line, and shrunk on a terminal too
// small for it, its controls' places scaled so that the client area's far corner stays in.
TEST(TtyDialogPlace, MapsTheScreenAndShrinksToFit) {
    // The destination dialog, 53 x 18 cells; and one at the screen's bottom right whose
    // client area is a pixel wider than 29 cells and taller than 8.
    const RECT window{96, 77, 528, 384}, client{100, 100, 524, 380};
    const RECT low_window{400, 320, 640, 480}, low_client{404, 340, 637, 469};
    struct Case {
        int rows, cols;
        int top, left, height, width;
        bool low = false;
    };
    const Case cases[] = {
        {30, 80, 4, 12, 20, 55},          // the emulated screen cell for cell
        {34, 100, 6, 22, 20, 55},         // centred on a larger terminal
        {30, 81, 4, 12, 20, 55},          // half a cell to spare: the screen stays at the left
        {24, 80, 1, 12, 20, 55},          // the screen three rows up: the dialog under the title
        {21, 80, 1, 12, 19, 55},          // the bottom border would cover the status line
        {16, 50, 1, 0, 14, 50},           // shrunk both ways
        {4, 2, 1, 0, 3, 3},               // no room at all: one cell inside a border
        {34, 100, 22, 60, 11, 32, true},  // where its window is
        {30, 80, 18, 48, 11, 32, true},   // its rounded-up border kept on the screen
        {24, 80, 12, 48, 11, 32, true},   // moved in to keep it on the screen
        {4, 2, 1, 0, 3, 3, true},
    };
    // A dialog without a client area still gets a cell inside its border.
    const DialogCells empty = place_dialog(window, RECT{100, 100, 100, 100}, 30, 80);
    EXPECT_EQ(empty.width, 3);
    EXPECT_EQ(empty.height, 3);
    EXPECT_EQ(empty.col(0), 0);
    EXPECT_EQ(empty.row(0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + (c.low ? " low" : ""));
        const DialogCells d = c.low ? place_dialog(low_window, low_client, c.rows, c.cols)
                                    : place_dialog(window, client, c.rows, c.cols);
        const RECT& cl = c.low ? low_client : client;
        EXPECT_EQ(d.top, c.top);
        EXPECT_EQ(d.left, c.left);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.col(0), 0);
        EXPECT_EQ(d.row(0), 0);
        // The client area's last pixel is in its last cell.
        EXPECT_EQ(d.col(cl.right - cl.left - 1), d.width - 3);
        EXPECT_EQ(d.row(cl.bottom - cl.top - 1), d.height - 3);
        // What shares a cell unshrunk (a label on a frame's edge) shares one shrunk.
        EXPECT_EQ(d.row(16), d.row(31));
        EXPECT_EQ(d.col(80), d.col(87));
        if (c.rows >= 5) {
            EXPECT_LE(d.top + d.height, c.rows - 1) << "over the status line";
        }
    }
}

}  // namespace platform::ui::tty
