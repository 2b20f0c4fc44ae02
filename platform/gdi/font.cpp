/*
 * Turns text in code page 1252 into pixels, widths and line breaks. The glyphs are parsed once, on
 * first use, from rows of drawn art into one bit mask per cell row, and drawing and measuring then
 * look characters up in that one constant table. Because both take the pen advance from the same
 * glyph, a measured width matches what is drawn. Mnemonic marks are handled twice, once for
 * measuring and once for drawing, and the two readings of '&' have to stay in step.
 */
#include "platform/gdi/font.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "platform/gdi/font_glyphs.h"

namespace platform::gdi::font {

namespace {

struct Glyph {
    int advance = 0;
    std::array<uint32_t, kHeight> rows{};  // bit x set: ink at column x of the cell
};

// The art starts at kCapTop, so 3 + 13 rows reach exactly the 16 rows of the cell; a larger count
// would write past Glyph::rows.
constexpr int kArtRows = 13;

// Letters of the code page's upper half drawn as their base letters (their accents do
// not fit above a capital in this cell), typographic quotes and dashes as plain ones.
char plain_form(unsigned char c) {
    static const char kUpper[] =
        "AAAAAAACEEEEIIII"   // C0-CF
        "DNOOOOOxOUUUUYPs"   // D0-DF
        "aaaaaaaceeeeiiii"   // E0-EF
        "dnooooo/ouuuuypy";  // F0-FF
    if (c >= 0xC0) {
        // The table is indexed from C0, 16 letters a row: E9 gives index 41, the tenth letter of
        // the third row, 'e'.
        return kUpper[c - 0xC0];
    }
    switch (c) {
        case 0x91:
        case 0x92:
            return '\'';
        case 0x93:
        case 0x94:
            return '"';
        case 0x96:
        case 0x97:
            return '-';
        case 0xA0:
        case '\t':
            return ' ';
        default:
            return 0;
    }
}

// An advance of 0 marks an ASCII slot the art never filled; a parsed glyph has at least 2, so the
// lookup can use the advance as its test.
struct Font {
    std::array<Glyph, 128> ascii{};
    Glyph missing;  // a hollow box for what the font has no picture of

    // Each line of art is a name followed by up to kArtRows words, one per pixel row from the top.
    // Rows left out at the end stay blank.
    Font() {
        std::istringstream in(detail::kGlyphArt);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string name;
            if (!(words >> name)) {
                continue;
            }
            const unsigned char c = name == "SP" ? ' ' : static_cast<unsigned char>(name[0]);
            Glyph g;
            int width = 0;
            std::string row;
            for (int r = 0; r < kArtRows && words >> row; ++r) {
                // A lone dash is a blank row: it still uses up its row number but leaves the width
                // alone, so the last row that is drawn out decides the width.
                if (row == "-") {
                    continue;
                }
                width = static_cast<int>(row.size());
                uint32_t bits = 0;
                for (int x = 0; x < width; ++x) {
                    if (row[x] == '#') {
                        bits |= 1u << x;
                    }
                }
                // The heavy stroke: every pixel also inks its right neighbour.
                g.rows[kCapTop + r] = bits | (bits << 1);
            }
            // One of the two extra columns holds the heavy stroke's overhang and the other is the
            // gap to the next character: art 5 wide inks columns 0 to 5 and advances 7.
            g.advance = width + 2;
            if (c < 128) {
                ascii[c] = g;
            }
        }
        missing.advance = 7;
        for (int y = kCapTop; y < kCapTop + 10; ++y) {
            missing.rows[y] = (y == kCapTop || y == kCapTop + 9) ? 0x1F : 0x11;
        }
    }

    // Looks for the character itself, then its plain form, then the box. The reference points into
    // the font and stays valid as long as the font does.
    const Glyph& of(unsigned char c) const {
        if (c >= 128 || ascii[c].advance == 0) {
            const char p = plain_form(c);
            if (p != 0 && ascii[static_cast<unsigned char>(p)].advance != 0) {
                return ascii[static_cast<unsigned char>(p)];
            }
            return missing;
        }
        return ascii[c];
    }
};

const Font& the_font() {
    static const Font font;
    return font;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void draw_glyph(FrameBuffer& fb, int x, int y, const Glyph& g, Colour c, const Rect* clip) {
    for (int r = 0; r < kHeight; ++r) {
        const uint32_t bits = g.rows[r];
        // The shift becomes zero past the last inked column, so blank rows cost nothing and no row
        // is scanned to its full width.
        for (int col = 0; bits >> col; ++col) {
            if ((bits & (1u << col)) && (!clip || clip->contains(x + col, y + r))) {
                fb.set(x + col, y + r, c);
            }
        }
    }
}

}  // namespace

int char_width(unsigned char c) {
    return the_font().of(c).advance;
}

uint32_t ink_row(unsigned char c, int row) {
    return row >= 0 && row < kHeight ? the_font().of(c).rows[row] : 0;
}

int text_width(std::string_view text) {
    int w = 0;
    for (char c : text) {
        w += char_width(static_cast<unsigned char>(c));
    }
    return w;
}

int average_width() {
    int total = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        total += char_width(c) + char_width(static_cast<unsigned char>(c - 'A' + 'a'));
    }
    // Adding half of 52 before dividing rounds to the nearest pixel: a total of 400 gives 426 / 52
    // = 8, where plain division would give 7.
    return (total + 26) / 52;
}

// "&Save && e&xit" becomes "Save & exit" with mnemonic 'S': the first marked character wins and
// later marks are only removed. An '&' at the very end has nothing to mark and stays in the text.
std::string strip_prefix(std::string_view text, char* mnemonic) {
    std::string out;
    if (mnemonic) {
        *mnemonic = 0;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mnemonic && *mnemonic == 0) {
                const char m = text[i];
                *mnemonic = (m >= 'a' && m <= 'z') ? static_cast<char>(m - 'a' + 'A') : m;
            }
        }
        out += text[i];
    }
    return out;
}

// The width that draw_text covers when its prefix flag is set.
int prefix_text_width(std::string_view text) {
    return text_width(strip_prefix(text));
}

void draw_text(FrameBuffer& fb, int x, int y, std::string_view text, Colour c, bool prefix,
               const Rect* clip) {
    const Font& f = the_font();
    for (size_t i = 0; i < text.size(); ++i) {
        bool underline = false;
        if (prefix && text[i] == '&' && i + 1 < text.size()) {
            ++i;
            underline = text[i] != '&';
        }
        const Glyph& g = f.of(static_cast<unsigned char>(text[i]));
        draw_glyph(fb, x, y, g, c, clip);
        if (underline) {
            // The line stops one pixel short of the advance, so it spans the ink and leaves the
            // gap between characters open.
            for (int u = x; u < x + g.advance - 1; ++u) {
                if (!clip || clip->contains(u, y + kUnderline)) {
                    fb.set(u, y + kUnderline, c);
                }
            }
        }
        x += g.advance;
    }
}

// The result has at least one line: an empty text gives one empty line, and a line feed at the end
// adds an empty one after it.
std::vector<std::string> wrap(std::string_view text, int max_width) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string_view para = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!para.empty() && para.back() == '\r') {
            para.remove_suffix(1);
        }
        // One paragraph: take words while they fit.
        do {
            size_t i = 0, last_break = 0;
            int width = 0;
            bool broke = false;
            while (i < para.size()) {
                const int w = char_width(static_cast<unsigned char>(para[i]));
                // Blanks may run past the limit, since those at a line's end are trimmed below;
                // only a visible character forces a break.
                if (width + w > max_width && !is_blank(para[i])) {
                    broke = true;
                    break;
                }
                width += w;
                ++i;
                // Remembers where a run of blanks begins after a word, so the cut falls right
                // behind the last whole word. Leading blanks do not count as a break.
                if (i < para.size() && is_blank(para[i]) && !is_blank(para[i - 1])) {
                    last_break = i;
                }
            }
            size_t cut = i;
            if (broke) {
                // In "one two three", when "three" overflows, the cut is at 7, behind "two".
                // Without such a break the word is split at i, the first character that did not
                // fit.
                if (last_break > 0) {
                    cut = last_break;
                } else if (cut == 0) {
                    cut = 1;  // not even one character fits: show it rather than loop
                }
            }
            std::string_view line = para.substr(0, cut);
            while (!line.empty() && is_blank(line.back())) {
                line.remove_suffix(1);
            }
            lines.emplace_back(line);
            para.remove_prefix(cut);
            // Blanks are dropped only after a cut, so a paragraph's own indentation survives on
            // its first line.
            while (!para.empty() && is_blank(para.front())) {
                para.remove_prefix(1);
            }
        } while (!para.empty());
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace platform::gdi::font
