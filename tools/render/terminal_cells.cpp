/*
 * Turns captured terminal output, escape sequences included, into a picture in two stages that
 * meet in the Cells grid. read_capture walks the text once, and a pen Cell carries colours and
 * attributes from one SGR sequence to the next, across line ends too; a stored character is a copy
 * of that pen with its code point filled in. draw then paints the cells one at a time on a shared
 * scratch frame buffer and copies the pixels to their place in the image. Bold, underline and
 * reverse stay flags in the grid and take effect only in draw_cell.
 */
#include "tools/render/terminal_cells.h"

#include <algorithm>
#include <string>

#include "platform/gdi/font.h"
#include "platform/host/text.h"

namespace tools::render {

namespace gdi = platform::gdi;

namespace {

// The text-mode palette: the colours of SGR 30-37, then their bright forms.
constexpr Colour kSixteen[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                 0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

constexpr char32_t kBad = U'?';

// The next character of a UTF-8 text, kBad for a byte that does not start one.
char32_t next_char(std::string_view s, size_t& i) {
    // i moves on before any check, so even a bad byte is consumed and the caller's loop cannot
    // stall.
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) {
        return b;
    }
    const int more = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (more < 0) {
        return kBad;
    }
    // The mask keeps the lead byte's payload: 5 bits for one continuation byte, 4 for two, 3 for
    // three. E2 94 80 starts with 2, becomes 94h after the second byte and 2500h after the third.
    char32_t c = b & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // i stays on the byte that broke the sequence, so a line feed or escape right after a
            // cut-off character is still seen by the caller.
            return kBad;
        }
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return c;
}

// The parameters of a CSI sequence, an empty one as 0.
std::vector<int> parameters(std::string_view p) {
    // Starting with one 0 makes "ESC[m" come out as {0}, a reset, and "1;31" as {1, 31}.
    std::vector<int> out(1, 0);
    for (char c : p) {
        if (c == ';' || c == ':') {
            out.push_back(0);
        } else if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing int; 65535 * 10 + 9 still fits.
            out.back() = std::min(out.back() * 10 + (c - '0'), 0xFFFF);
        }
    }
    return out;
}

// Packs 0xRRGGBB, the order kSixteen uses; components out of range are clamped, since parameters
// lets through values up to 65535.
Colour rgb(int r, int g, int b) {
    auto byte = [](int v) { return static_cast<Colour>(std::clamp(v, 0, 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Applies the codes left to right to the pen it is given, so "0;1;31" resets first and then sets
// bold and red. Codes not listed are skipped one by one and leave the pen as it was.
void select_graphics(const std::vector<int>& p, Cell& pen) {
    for (size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) {
            pen = Cell{};
        } else if (v == 1) {
            pen.bold = true;
        } else if (v == 22) {
            pen.bold = false;
        } else if (v == 4) {
            pen.underline = true;
        } else if (v == 24) {
            pen.underline = false;
        } else if (v == 7) {
            pen.reverse = true;
        } else if (v == 27) {
            pen.reverse = false;
        } else if (v >= 30 && v <= 37) {
            pen.fg = kSixteen[v - 30];
        } else if (v >= 90 && v <= 97) {
            pen.fg = kSixteen[v - 90 + 8];
        } else if (v == 39) {
            pen.fg = kDefaultForeground;
        } else if (v >= 40 && v <= 47) {
            pen.bg = kSixteen[v - 40];
        } else if (v >= 100 && v <= 107) {
            pen.bg = kSixteen[v - 100 + 8];
        } else if (v == 49) {
            pen.bg = kDefaultBackground;
        } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
            Colour& c = v == 38 ? pen.fg : pen.bg;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                c = palette(p[i + 2]);
                // Steps over the operands so they are not read as codes themselves: in {38, 5,
                // 196, 1} the loop goes on at the 1, which sets bold.
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                c = rgb(p[i + 2], p[i + 3], p[i + 4]);
                i += 4;
            } else {
                i = p.size();  // a form this reader does not know: the rest is its
            }
        }
    }
}

// Where a box-drawing character's lines go from the cell's middle.
struct Arms {
    bool left, right, up, down;
};
// Leaves a untouched when it returns false, so the caller must test the result before using the
// arms.
bool box_arms(char32_t c, Arms& a) {
    switch (c) {
        case U'\u2500':
            a = {true, true, false, false};
            return true;
        case U'\u2502':
            a = {false, false, true, true};
            return true;
        case U'\u250C':
            a = {false, true, false, true};
            return true;
        case U'\u2510':
            a = {true, false, false, true};
            return true;
        case U'\u2514':
            a = {false, true, true, false};
            return true;
        case U'\u2518':
            a = {true, false, true, false};
            return true;
        case U'\u251C':
            a = {false, true, true, true};
            return true;
        case U'\u2524':
            a = {true, false, true, true};
            return true;
        case U'\u252C':
            a = {true, true, false, true};
            return true;
        case U'\u2534':
            a = {true, true, true, false};
            return true;
        case U'\u253C':
            a = {true, true, true, true};
            return true;
        default:
            return false;
    }
}

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// One cell drawn at the top left of the scratch screen.
void draw_cell(gdi::FrameBuffer& fb, const Cell& cell) {
    const Colour fg = cell.reverse ? cell.bg : cell.fg;
    const Colour bg = cell.reverse ? cell.fg : cell.bg;
    const gdi::Rect box{0, 0, kCellWidth, kCellHeight};
    // The scratch buffer still holds the cell drawn before, so the whole box is repainted first.
    fb.fill(box, bg);
    constexpr int kMidX = kCellWidth / 2 - 1, kMidY = kCellHeight / 2 - 1;
    Arms arms{};
    if (box_arms(cell.ch, arms)) {
        // Both lines include the middle pixel even where an arm is missing, so the corners join.
        // For U+250C the horizontal runs from kMidX to the right edge and the vertical from kMidY
        // to the bottom.
        fb.hline(arms.left ? 0 : kMidX, arms.right ? kCellWidth : kMidX + 1, kMidY, fg);
        fb.vline(kMidX, arms.up ? 0 : kMidY, arms.down ? kCellHeight : kMidY + 1, fg);
    } else if (cell.ch == U'\u2588') {
        fb.fill(box, fg);
    } else if (cell.ch >= U'\u2591' && cell.ch <= U'\u2593') {
        // Light, medium and dark shade: one pixel in four, two, three inked.
        const int level = static_cast<int>(cell.ch - U'\u2590');
        for (int y = 0; y < kCellHeight; ++y) {
            for (int x = 0; x < kCellWidth; ++x) {
                const int k = (x & 1) + 2 * (y & 1);  // 0..3 over a 2x2 tile
                const bool ink = level == 1 ? k == 0 : level == 2 ? (k == 0 || k == 3) : k != 3;
                if (ink) {
                    fb.set(x, y, fg);
                }
            }
        }
    } else if (cell.ch != U' ') {
        std::string c = platform::text::utf8_to_cp1252(utf8(cell.ch));
        // The font is drawn from code page 1252 text, one byte a cell; a character that does not
        // convert to exactly one byte shows as a question mark.
        if (c.size() != 1) {
            c = "?";
        }
        // Centres the glyph; one wider than the cell starts at the left edge instead of at a
        // negative x.
        const int x = std::max((kCellWidth - gdi::font::text_width(c)) / 2, 0);
        gdi::font::draw_text(fb, x, 0, c, fg, false, &box);
        if (cell.bold) {
            // Bold is the same glyph struck again one pixel to the right.
            gdi::font::draw_text(fb, x + 1, 0, c, fg, false, &box);
        }
    }
    if (cell.underline) {
        fb.hline(0, kCellWidth, gdi::font::kUnderline, fg);
    }
}

}  // namespace

Colour palette(int index) {
    if (index >= 0 && index < 16) {
        return kSixteen[index];
    }
    if (index >= 16 && index < 232) {
        static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        // The index is a three-digit base-6 number, red first: 196 gives 180, digits 5, 0, 0, so
        // 255, 0, 0.
        return rgb(kLevel[i / 36], kLevel[i / 6 % 6], kLevel[i % 6]);
    }
    // The grey ramp runs from 8 at 232 to 238 at 255; an index outside 0 to 255 also gets 238.
    const int grey = index >= 232 && index <= 255 ? 8 + 10 * (index - 232) : 238;
    return rgb(grey, grey, grey);
}

// Cursor movement is not followed, so the text must already be laid out row by row. Negative
// dimensions count as 0, and rows past the last are not read.
Cells read_capture(std::string_view text, int cols, int rows) {
    Cells out;
    out.cols = std::max(cols, 0);
    out.rows = std::max(rows, 0);
    out.cells.assign(static_cast<size_t>(out.cols) * static_cast<size_t>(out.rows), Cell{});
    Cell pen;
    int x = 0, y = 0;
    auto end_row = [&] {
        if (y < out.rows) {
            // The rest of the row takes the pen as it stands at the line's end, so a coloured or
            // reversed bar reaches the right edge.
            Cell blank = pen;
            blank.ch = U' ';
            for (; x < out.cols; ++x) {
                out.cells[static_cast<size_t>(y * out.cols + x)] = blank;
            }
        }
        ++y;
        x = 0;
    };
    size_t i = 0;
    while (i < text.size() && y < out.rows) {
        const char b = text[i];
        if (b == '\n') {
            ++i;
            end_row();
        } else if (b == '\033') {
            ++i;
            if (i < text.size() && text[i] == '[') {
                const size_t start = ++i;
                while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) {
                    ++i;
                }
                if (i < text.size() && text[i] == 'm') {
                    select_graphics(parameters(text.substr(start, i - start)), pen);
                }
                // A sequence cut off by the end of the text leaves i at the end; otherwise this
                // skips the final byte.
                i += i < text.size() ? 1 : 0;
            } else {
                // Any other escape: its intermediate bytes, then its final one.
                while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) {
                    ++i;
                }
                i += i < text.size() ? 1 : 0;
            }
        } else if (static_cast<unsigned char>(b) < 0x20 || b == 0x7F) {
            // Control bytes take no column, so a carriage return before a line feed changes
            // nothing.
            ++i;
        } else {
            const char32_t c = next_char(text, i);
            if (x < out.cols) {
                Cell cell = pen;
                cell.ch = c;
                out.cells[static_cast<size_t>(y * out.cols + x)] = cell;
            }
            // x counts on past the last column: an overlong line is cut, not wrapped, and end_row
            // then has nothing to fill.
            ++x;
        }
    }
    // A capture that does not end in a line feed still paints its last row; rows never
    // reached stay blank in the default colours.
    if (y < out.rows && (x > 0 || (!text.empty() && text.back() != '\n'))) {
        // Text ending in a line feed and then "ESC[44m" arrives here with x at 0 and gets a whole
        // blue row.
        end_row();
    }
    return out;
}

platform::gdi::png::Image draw(const Cells& cells) {
    gdi::png::Image image;
    image.width = cells.cols * kCellWidth;
    image.height = cells.rows * kCellHeight;
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    gdi::FrameBuffer scratch;
    for (int cy = 0; cy < cells.rows; ++cy) {
        for (int cx = 0; cx < cells.cols; ++cx) {
            // Must come before the copy below, which reads the cell back from the scratch buffer's
            // top left corner.
            draw_cell(scratch, cells.at(cx, cy));
            for (int py = 0; py < kCellHeight; ++py) {
                for (int px = 0; px < kCellWidth; ++px) {
                    const size_t at = static_cast<size_t>(cy * kCellHeight + py) *
                                          static_cast<size_t>(image.width) +
                                      static_cast<size_t>(cx * kCellWidth + px);
                    image.pixels[at] = scratch.at(px, py);
                }
            }
        }
    }
    return image;
}

}  // namespace tools::render
