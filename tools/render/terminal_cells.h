// A terminal screen as a capture with escape sequences gives it (tmux's capture-pane -e):
// a grid of character cells with their colours, read back and drawn as a picture, one
// 8 x 16 cell of the system font for each character, in the colours a 16-colour
// terminal shows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gdi/frame_buffer.h"
#include "platform/gdi/png.h"

namespace tools::render {

using platform::gdi::Colour;

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The 256 colours of SGR 38;5 and 48;5: the sixteen of the text-mode palette (SGR 30-37
// and 90-97), then a 6x6x6 cube and 24 greys. Out of range: the last grey.
Colour palette(int index);
constexpr Colour kDefaultForeground = 0xAAAAAA;  // what SGR 39 and 0 give
constexpr Colour kDefaultBackground = 0x000000;  // what SGR 49 and 0 give

struct Cell {
    char32_t ch = U' ';
    Colour fg = kDefaultForeground, bg = kDefaultBackground;
    bool bold = false, underline = false, reverse = false;
    bool operator==(const Cell&) const = default;
};

struct Cells {
    int cols = 0, rows = 0;
    std::vector<Cell> cells;  // row by row
    const Cell& at(int x, int y) const { return cells[static_cast<size_t>(y * cols + x)]; }
};

// Reads a capture: one line a row, UTF-8 text, SGR sequences that set the colours and
// attributes (kept from row to row, as the capture writes them only where they change).
// Other escape sequences and control characters are skipped; bytes that are not UTF-8
// show as '?'. Whatever lies past `cols` or `rows` is dropped, and the cells a row does
// not reach are blanks in the colours in force at its end, as a terminal clears the rest
// of a line.
Cells read_capture(std::string_view text, int cols, int rows);

// The picture: cols * 8 by rows * 16 pixels. Box-drawing characters are drawn as lines
// through the cell's middle, full and shaded blocks as such; other characters through
// the program's code page with the system font, centred in their cell, bold ones struck
// twice a pixel apart, underlined ones with a line at the font's underline row.
platform::gdi::png::Image draw(const Cells& cells);

}  // namespace tools::render
