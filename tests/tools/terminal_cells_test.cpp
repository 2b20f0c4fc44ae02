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

// The ends of each range of SGR colours, and the numbers just past them, which set none.
TEST(TerminalCells, SgrColourRangesEndWhereTheyShould) {
    const std::pair<const char*, std::pair<uint32_t, uint32_t>> table[] = {
        {"\033[30m", {0x000000, kDefaultBackground}},
        {"\033[37m", {0xAAAAAA, kDefaultBackground}},
        {"\033[29m", {kDefaultForeground, kDefaultBackground}},
        {"\033[38m", {kDefaultForeground, kDefaultBackground}},
        {"\033[40m", {kDefaultForeground, 0x000000}},
        {"\033[47m", {kDefaultForeground, 0xAAAAAA}},
        {"\033[48m", {kDefaultForeground, kDefaultBackground}},
        {"\033[90m", {0x555555, kDefaultBackground}},
        {"\033[97m", {0xFFFFFF, kDefaultBackground}},
        {"\033[89m", {kDefaultForeground, kDefaultBackground}},
        {"\033[98m", {kDefaultForeground, kDefaultBackground}},
        {"\033[100m", {kDefaultForeground, 0x555555}},
        {"\033[107m", {kDefaultForeground, 0xFFFFFF}},
        {"\033[108m", {kDefaultForeground, kDefaultBackground}},
    };
    for (const auto& [sgr, colours] : table) {
        const Cell c = read_capture(std::string("\033[44m\033[0m") + sgr + "x", 1, 1).at(0, 0);
        EXPECT_EQ(c.fg, colours.first) << sgr + 1;
        EXPECT_EQ(c.bg, colours.second) << sgr + 1;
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
    // A last line of colours alone paints its row too.
    EXPECT_EQ(read_capture("ab\n\033[42m", 2, 2).at(1, 1).bg, 0x00AA00u);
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

// Each line-drawing character reaches the edges of its cell where its lines go, and no
// other; the blocks are whole or shaded; characters of the code page come out as its
// glyphs, others as '?'.
TEST(TerminalCells, DrawsLinesBlocksAndCharacters) {
    struct Case {
        const char* ch;
        bool left, right, up, down;
    };
    const Case lines[] = {
        {"\u2500", true, true, false, false}, {"\u2502", false, false, true, true},
        {"\u250C", false, true, false, true}, {"\u2510", true, false, false, true},
        {"\u2514", false, true, true, false}, {"\u2518", true, false, true, false},
        {"\u251C", false, true, true, true},  {"\u2524", true, false, true, true},
        {"\u252C", true, true, false, true},  {"\u2534", true, true, true, false},
        {"\u253C", true, true, true, true},
    };
    for (const Case& c : lines) {
        const auto image = tools::render::draw(read_capture(c.ch, 1, 1));
        auto ink = [&](int x, int y) { return image.pixels[static_cast<size_t>(y * 8 + x)] != 0; };
        SCOPED_TRACE(c.ch);
        EXPECT_EQ(ink(0, 7), c.left);
        EXPECT_EQ(ink(7, 7), c.right);
        EXPECT_EQ(ink(3, 0), c.up);
        EXPECT_EQ(ink(3, 15), c.down);
        EXPECT_TRUE(ink(3, 7)) << "the middle";
    }
    auto count = [](const char* text) {
        const auto image = tools::render::draw(read_capture(text, 1, 1));
        int n = 0;
        for (uint32_t p : image.pixels) {
            n += p != 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count("\u2588"), 128);
    EXPECT_EQ(count("\u2591"), 32);
    EXPECT_EQ(count("\u2592"), 64);
    EXPECT_EQ(count("\u2593"), 96);
    // The euro sign has a glyph of the code page; a character outside it is drawn as '?'.
    EXPECT_EQ(count("\u20AC"), count("\xE2\x82\xAC"));
    EXPECT_NE(count("\u20AC"), count("?"));
    EXPECT_EQ(count("\U0001F600"), count("?"));
    EXPECT_EQ(count("\u0100"), count("?"));
    EXPECT_EQ(count("\u00E9"), count("e")) << "accented letters as their base letters";

    // Bold strikes the same rows again, a pixel to the right.
    const auto image = tools::render::draw(read_capture("A\033[1mA", 2, 1));
    for (int y = 0; y < 16; ++y) {
        bool plain = false, bold = false;
        for (int x = 0; x < 8; ++x) {
            plain = plain || image.pixels[static_cast<size_t>(y * 16 + x)] != 0;
            bold = bold || image.pixels[static_cast<size_t>(y * 16 + 8 + x)] != 0;
        }
        EXPECT_EQ(bold, plain) << "row " << y;
    }
}

}  // namespace
