// The renderer of terminal captures: the cells it reads from a capture's escape
// sequences, and the pixels it draws for them.
#include <gtest/gtest.h>

#include <string>

#include "tools/render/terminal_cells.h"

namespace {

using tools::render::Cell;
using tools::render::Cells;
using tools::render::kDefaultBackground;
using tools::render::kDefaultForeground;
using tools::render::palette;
using tools::render::read_capture;

TEST(TerminalCells, ReadsColoursAndAttributesFromSgr) {
    const Cells c = read_capture(
        "\033[30;47mA\033[1;4;7mB\033[0mC\033[38;5;196mD\033[48;2;1;2;300mE"
        "\033[91;104mF\033[39;49;1;22;4;24;7;27mG\033[1m\033[mH\033[38;7mI",
        9, 1);
    struct Want {
        char32_t ch;
        uint32_t fg, bg;
        bool bold, underline, reverse;
    };
    const Want want[] = {
        {U'A', 0x000000, 0xAAAAAA, false, false, false},
        {U'B', 0x000000, 0xAAAAAA, true, true, true},
        {U'C', kDefaultForeground, kDefaultBackground, false, false, false},
        {U'D', 0xFF0000, kDefaultBackground, false, false, false},
        {U'E', 0xFF0000, 0x0102FF, false, false, false},
        {U'F', 0xFF5555, 0x5555FF, false, false, false},
        {U'G', kDefaultForeground, kDefaultBackground, false, false, false},
        {U'H', kDefaultForeground, kDefaultBackground, false, false, false},
        // A colour form the reader does not know leaves the rest of the sequence alone.
        {U'I', kDefaultForeground, kDefaultBackground, false, false, false},
    };
    for (int x = 0; x < 9; ++x) {
        SCOPED_TRACE(x);
        const Cell& got = c.at(x, 0);
        const Want& w = want[x];
        EXPECT_EQ(got.ch, w.ch);
        EXPECT_EQ(got.fg, w.fg);
        EXPECT_EQ(got.bg, w.bg);
        EXPECT_EQ(got.bold, w.bold);
        EXPECT_EQ(got.underline, w.underline);
        EXPECT_EQ(got.reverse, w.reverse);
    }
}

TEST(TerminalCells, PaletteHasSixteenColoursACubeAndGreys) {
    const std::pair<int, uint32_t> table[] = {
        {0, 0x000000},   {4, 0x0000AA},  {7, 0xAAAAAA},   {9, 0xFF5555},   {15, 0xFFFFFF},
        {16, 0x000000},  {21, 0x0000FF}, {52, 0x5F0000},  {231, 0xFFFFFF}, {232, 0x080808},
        {255, 0xEEEEEE}, {-1, 0xEEEEEE}, {300, 0xEEEEEE},
    };
    for (const auto& [index, colour] : table) {
        EXPECT_EQ(palette(index), colour) << index;
    }
}

// Rows keep the colours from the row before; the rest of a row is blank in the colours at
// its end; text past the grid is dropped; what is not text or colour is skipped.
TEST(TerminalCells, LaysTheCaptureOutOnTheGrid) {
    const Cells c = read_capture(
        "\033[44mab\n"
        "\xe2\x94\x8c\xe2\x94\x80\033[2J\033[?25l\a\r\033(Bx\xff"
        "y\n"
        "\033[0m\n"
        "row past the grid\n",
        4, 3);
    ASSERT_EQ(c.cells.size(), 12u);
    EXPECT_EQ(c.at(0, 0).ch, U'a');
    EXPECT_EQ(c.at(0, 0).bg, 0x0000AAu);
    EXPECT_EQ(c.at(3, 0).ch, U' ');
    EXPECT_EQ(c.at(3, 0).bg, 0x0000AAu) << "the rest of a row takes the row's colours";
    EXPECT_EQ(c.at(0, 1).ch, U'\u250C');
    EXPECT_EQ(c.at(1, 1).ch, U'\u2500');
    EXPECT_EQ(c.at(1, 1).bg, 0x0000AAu) << "colours carry over to the next row";
    EXPECT_EQ(c.at(2, 1).ch, U'x');
    EXPECT_EQ(c.at(3, 1).ch, U'?') << "a byte that is not UTF-8";
    EXPECT_EQ(c.at(0, 2), Cell{}) << "a reset row is blank in the default colours";
    EXPECT_EQ(c.at(3, 2), Cell{});

    // A last line without its line feed, and a grid larger than the capture.
    const Cells d = read_capture("\033[41mz", 2, 2);
    EXPECT_EQ(d.at(0, 0).ch, U'z');
    EXPECT_EQ(d.at(1, 0).bg, 0xAA0000u);
    EXPECT_EQ(d.at(0, 1), Cell{});
    EXPECT_TRUE(read_capture("abc", 0, 0).cells.empty());
}

TEST(TerminalCells, DrawsEachCellInItsColours) {
    const Cells c =
        read_capture("\033[30;47m\xe2\x94\x80\xe2\x94\x90\033[4mA\033[24;7mA\033[0m\033[1mA", 5, 1);
    const auto image = tools::render::draw(c);
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 16);
    auto px = [&](int x, int y) { return image.pixels[static_cast<size_t>(y * 40 + x)]; };
    auto ink = [&](int cell, uint32_t colour) {
        int n = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                n += px(cell * 8 + x, y) == colour ? 1 : 0;
            }
        }
        return n;
    };
    // The horizontal line runs through the middle row from edge to edge, and nowhere else.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(px(x, 7), 0x000000u) << x;
    }
    EXPECT_EQ(ink(0, 0x000000), 8);
    // The corner: from the left edge to the middle, then down to the bottom.
    EXPECT_EQ(px(8, 7), 0x000000u);
    EXPECT_EQ(px(15, 7), 0xAAAAAAu);
    EXPECT_EQ(px(11, 15), 0x000000u);
    EXPECT_EQ(px(11, 0), 0xAAAAAAu);
    // A letter is ink on the background; its underline is a whole row of ink.
    const int letter = ink(2, 0x000000) - 8;
    EXPECT_GT(letter, 10);
    for (int x = 16; x < 24; ++x) {
        EXPECT_EQ(px(x, 14), 0x000000u) << x;
    }
    // Reversed, the same letter is drawn in the background's colour on the foreground's.
    EXPECT_EQ(ink(3, 0xAAAAAA), letter);
    EXPECT_EQ(ink(3, 0x000000), 128 - letter);
    // Bold strikes the letter twice, so it has more ink than the plain one.
    EXPECT_GT(ink(4, kDefaultForeground), letter);
    EXPECT_EQ(ink(4, kDefaultForeground) + ink(4, kDefaultBackground), 128);
}

}  // namespace
