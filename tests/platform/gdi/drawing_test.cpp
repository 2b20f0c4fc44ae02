// Our GDI's frame buffer, system font, icons and PNG files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/frame_buffer.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/png.h"
#include "src/resources/embedded.h"
#include "tests/support/temp_dir.h"

using namespace platform::gdi;

namespace {

// The columns of a text's ink in one row band, as a string of '#' and '.'.
std::string ink_row(const FrameBuffer& fb, int y, int x0, int x1) {
    // Only kWhite counts as ink, so a drawing read through here must be made in that colour.
    // Column x1 itself is not read.
    std::string s;
    for (int x = x0; x < x1; ++x) {
        s += fb.at(x, y) == colour::kWhite ? '#' : '.';
    }
    return s;
}

}  // namespace

TEST(FrameBuffer, DrawingIsClippedToTheScreen) {
    FrameBuffer fb;
    // Right and bottom are exclusive: of {-10, -10, 5, 3}, columns 0 to 4 and rows 0 to 2 land on
    // the screen.
    fb.fill({-10, -10, 5, 3}, colour::kWhite);
    EXPECT_EQ(fb.at(0, 0), colour::kWhite);
    EXPECT_EQ(fb.at(4, 2), colour::kWhite);
    EXPECT_EQ(fb.at(5, 2), colour::kBlack) << "right is outside";
    EXPECT_EQ(fb.at(4, 3), colour::kBlack) << "bottom is outside";
    fb.fill({630, 470, 700, 500}, colour::kNavy);
    EXPECT_EQ(fb.at(639, 479), colour::kNavy);
    // Wholly off the screen (a maximized window's frame): nothing, and no damage.
    fb.vline(-4, -4, 484, colour::kWhite);
    fb.fill({700, 0, 800, 10}, colour::kWhite);
    fb.hline(0, 640, 480, colour::kWhite);
    fb.set(640, 0, colour::kWhite);
    fb.set(-1, 0, colour::kWhite);
    // A set(640, 0) clamped to the edge instead of dropped would show up here. The pixel checked
    // next still holds the white of the first fill.
    EXPECT_EQ(fb.at(639, 0), colour::kBlack);
    EXPECT_EQ(fb.at(0, 1), colour::kWhite);
}

TEST(FrameBuffer, EdgesAndFramesSitJustInsideTheRectangle) {
    FrameBuffer fb;
    // The rectangle covers columns 10 to 19 and rows 10 to 15. With thickness 2 the light colour
    // takes the top and left, the dark one the bottom and right, and (12, 12) is the first pixel
    // inside both rings.
    fb.edge({10, 10, 20, 16}, colour::kWhite, colour::kDarkGrey, 2);
    EXPECT_EQ(fb.at(10, 10), colour::kWhite);
    EXPECT_EQ(fb.at(11, 11), colour::kWhite);
    EXPECT_EQ(fb.at(19, 15), colour::kDarkGrey);
    EXPECT_EQ(fb.at(18, 14), colour::kDarkGrey);
    EXPECT_EQ(fb.at(19, 10), colour::kDarkGrey) << "the dark side owns the shared corner";
    EXPECT_EQ(fb.at(10, 15), colour::kDarkGrey);
    EXPECT_EQ(fb.at(12, 12), colour::kBlack) << "the middle is left alone";
    EXPECT_EQ(fb.at(20, 16), colour::kBlack);

    FrameBuffer f2;
    f2.frame({0, 0, 4, 3}, colour::kWhite);
    EXPECT_EQ(ink_row(f2, 0, 0, 5), "####.");
    EXPECT_EQ(ink_row(f2, 1, 0, 5), "#..#.");
    EXPECT_EQ(ink_row(f2, 2, 0, 5), "####.");
    EXPECT_EQ(ink_row(f2, 3, 0, 5), ".....");

    FrameBuffer f3;
    // A border pixel is lit where x + y is even. In row 1 only the two sides belong to the border:
    // (0, 1) has the odd sum 1 and stays dark, (5, 1) has 6 and is lit.
    f3.dotted_frame({0, 0, 6, 3}, colour::kWhite);
    EXPECT_EQ(ink_row(f3, 0, 0, 6), "#.#.#.");
    EXPECT_EQ(ink_row(f3, 1, 0, 6), ".....#") << "the sides keep the same pattern";
    EXPECT_EQ(ink_row(f3, 2, 0, 6), "#.#.#.");
}

TEST(SystemFont, MetricsAreTheDialogBaseUnits) {
    EXPECT_EQ(font::average_width(), 8);
    EXPECT_EQ(font::kHeight, 16);
    // Proportional: narrow letters are narrower than wide ones.
    EXPECT_LT(font::char_width('i'), font::char_width('n'));
    EXPECT_LT(font::char_width('n'), font::char_width('W'));
    // A text is exactly the sum of its characters' widths, with nothing added or taken away
    // between neighbours.
    EXPECT_EQ(font::text_width("Win"),
              font::char_width('W') + font::char_width('i') + font::char_width('n'));
    EXPECT_EQ(font::text_width(""), 0);
}

TEST(SystemFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    // What the font lacks comes out as one and the same box; no printable ASCII may.
    auto picture = [](unsigned char c) {
        // A fresh buffer for each call keeps earlier glyphs out. The 16 rows of 16 columns are
        // joined into one string of 256 characters, so two glyphs compare with a plain ==.
        FrameBuffer fb;
        font::draw_text(fb, 0, 0, std::string(1, static_cast<char>(c)), colour::kWhite);
        std::string s;
        for (int y = 0; y < font::kHeight; ++y) {
            s += ink_row(fb, y, 0, 16);
        }
        return s;
    };
    // 0x7F is the first code after printable ASCII and has no glyph, so its picture is the box
    // that the others are compared with.
    const std::string missing = picture(0x7F);
    const std::string blank = picture(' ');
    EXPECT_EQ(blank.find('#'), std::string::npos);
    EXPECT_EQ(font::char_width(' '), 5);
    // Starts after the blank, whose picture is rightly empty, and ends at 0x7E.
    for (unsigned c = 0x21; c < 0x7F; ++c) {
        const std::string p = picture(static_cast<unsigned char>(c));
        EXPECT_NE(p, missing) << "character " << static_cast<char>(c);
        EXPECT_NE(p, blank) << "character " << static_cast<char>(c);
        EXPECT_GE(font::char_width(static_cast<unsigned char>(c)), 3);
    }
    // Accented letters draw as their base letter; others of the upper half as the box.
    EXPECT_EQ(picture(0xE9), picture('e'));
    // In the Windows Latin code page 0xE9 and 0xC4 are e with an acute and A with a diaeresis,
    // while 0x81 is no letter at all.
    EXPECT_EQ(picture(0xC4), picture('A'));
    EXPECT_EQ(picture(0x81), missing);
}

TEST(SystemFont, StrokesAreHeavyAndTheBaselineIsShared) {
    FrameBuffer fb;
    font::draw_text(fb, 0, 0, "Il", colour::kWhite);
    // Each one-pixel outline is drawn two pixels wide; the capital and the ascender both
    // run from the capital line to the baseline.
    for (int y = font::kCapTop; y < font::kCapTop + 10; ++y) {
        EXPECT_EQ(ink_row(fb, y, 0, 7), "##.##..") << y;
    }
    EXPECT_EQ(ink_row(fb, font::kCapTop - 1, 0, 7), ".......");
    EXPECT_EQ(ink_row(fb, font::kCapTop + 10, 0, 7), ".......");
}

TEST(SystemFont, MnemonicsAreUnderlinedAndTakeNoRoom) {
    // The mnemonic comes back in upper case, or 0 if there is none. The first marked letter wins
    // ("&a&b" gives A), a doubled & stands for one &, and a & with nothing after it stays in the
    // text.
    struct Case {
        const char* text;
        const char* stripped;
        char mnemonic;
    } cases[] = {
        {"&Yes", "Yes", 'Y'}, {"&Path Name", "Path Name", 'P'},
        {"OK", "OK", 0},      {"a&&b", "a&b", 0},
        {"x&y", "xy", 'Y'},   {"&a&b", "ab", 'A'},
        {"end&", "end&", 0},  {"&zoom", "zoom", 'Z'},
        {"&1st", "1st", '1'},
    };
    for (const Case& c : cases) {
        // Starts as 1 so that the expected 0 has to be written by strip_prefix and cannot be left
        // over.
        char m = 1;
        EXPECT_EQ(font::strip_prefix(c.text, &m), c.stripped) << c.text;
        EXPECT_EQ(m, c.mnemonic) << c.text;
        EXPECT_EQ(font::prefix_text_width(c.text), font::text_width(c.stripped)) << c.text;
    }
    FrameBuffer fb;
    font::draw_text(fb, 0, 0, "&Yes", colour::kWhite, true);
    const int y_width = font::char_width('Y');
    const std::string underline = ink_row(fb, font::kUnderline, 0, y_width + 4);
    // The line stops one column short of the Y's width, leaving the gap before the next letter
    // free; the other four columns, under the "e", must stay empty too.
    EXPECT_EQ(underline, std::string(y_width - 1, '#') + std::string(5, '.'));
    // Without prefix handling the & is a character like any other.
    FrameBuffer plain;
    font::draw_text(plain, 0, 0, "&Yes", colour::kWhite);
    EXPECT_EQ(ink_row(plain, font::kUnderline, 0, 30), std::string(30, '.'));
}

TEST(SystemFont, WrapBreaksAtBlanksWithinTheWidth) {
    // Exactly the width of the second line expected below, so the first case also shows that a
    // line as wide as the limit still fits.
    const int w = font::text_width("Add clipart to it?");
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"Directory exists. Add clipart to it? ", w, {"Directory exists.", "Add clipart to it?"}},
        {"Directory exists.", w, {"Directory exists."}},
        {"Installation complete.\nStart Ondrix Browser?",
         1000,
         {"Installation complete.", "Start Ondrix Browser?"}},
        {"one\r\ntwo", 1000, {"one", "two"}},
        {"a\n\nb", 1000, {"a", "", "b"}},
        {"", 100, {""}},
        {"two  blanks", 1000, {"two  blanks"}},
        {"WWWWWWWW", font::char_width('W') * 3, {"WWW", "WWW", "WW"}},
        {"W", 2, {"W"}},
    };
    // The edge cases: an empty text gives one empty line, not none; an empty line between two
    // breaks is kept; "\r\n" is a single break. A word with no blank is cut where the width ends,
    // eight W's at three a line giving 3, 3 and 2, and a width too small for one character still
    // takes one per line.
    for (const Case& c : cases) {
        const auto lines = font::wrap(c.text, c.width);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
    // A long text: every line within the width, and nothing lost but the blanks at breaks.
    const std::string text =
        "The install program has detected that Windows SMARTDrive (smartdrv.exe) is not "
        "loaded.  SMARTDrive speeds up installation of files from the floppy considerably.";
    std::string joined;
    for (const std::string& line : font::wrap(text, 200)) {
        EXPECT_LE(font::text_width(line), 200) << line;
        EXPECT_FALSE(line.empty());
        joined += line;
    }
    // Blanks are taken out of both sides because wrap drops them at breaks but keeps them within a
    // line. What remains must match in order and number.
    std::string expected;
    for (char c : text) {
        if (c != ' ') {
            expected += c;
        }
    }
    std::string got;
    for (char c : joined) {
        if (c != ' ') {
            got += c;
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(Icons, TheProgramIconIsReadFromItsResources) {
    Icon icon;
    ASSERT_TRUE(first_icon_of(clipsetup_res, clipsetup_res_size, icon));
    // Asserted, not just expected: the two lambdas below index the arrays with a fixed row length
    // of 32.
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    auto px = [&](int x, int y) { return icon.pixels[y * 32 + x]; };
    auto opaque = [&](int x, int y) { return icon.opaque[y * 32 + x] != 0; };
    // The floppy disk: outside its outline the desktop shows through, its clipped corner
    // too; the body is navy, the shutter at the top silver, the label at the bottom white.
    EXPECT_FALSE(opaque(0, 0));
    EXPECT_FALSE(opaque(29, 2));
    EXPECT_TRUE(opaque(2, 29));
    EXPECT_EQ(px(2, 29), colour::kBlack);
    EXPECT_EQ(px(4, 12), colour::kNavy);
    EXPECT_EQ(px(10, 4), colour::kLightGrey);
    EXPECT_EQ(px(6, 27), colour::kWhite);
}

TEST(Icons, DamagedImagesAreRefused) {
    Icon icon;
    ASSERT_TRUE(first_icon_of(clipsetup_res, clipsetup_res_size, icon));
    // An RT_ICON image of our own: 2x2, 1 bit, two colours.
    std::vector<unsigned char> dib(40, 0);
    // DIB fields are little-endian: 40 is stored as the bytes 40, 0, 0, 0.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            dib[at + i] = static_cast<unsigned char>(v >> (8 * i));
        }
    };
    put32(0, 40);
    put32(4, 2);
    // An icon's header counts the colour rows and the mask rows together, so a picture two pixels
    // high says 4.
    put32(8, 4);
    dib[12] = 1;
    dib[14] = 1;
    // Palette entries are stored blue, green, red and a spare byte, so FF 80 00 reads back as
    // 0x0080FF.
    const unsigned char palette[] = {0, 0, 0, 0, 0xFF, 0x80, 0x00, 0};  // black, 0x0080FF
    dib.insert(dib.end(), palette, palette + 8);
    // Colour rows bottom up: bottom row "10", top row "01"; mask: bottom-left clear.
    const unsigned char colour_rows[] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    // Rows are padded to four bytes, though two pixels need only two bits. A set mask bit means
    // transparent: 0x80 in the bottom row hides its left pixel.
    const unsigned char mask_rows[] = {0x80, 0, 0, 0, 0x00, 0, 0, 0};
    dib.insert(dib.end(), colour_rows, colour_rows + 8);
    dib.insert(dib.end(), mask_rows, mask_rows + 8);
    ASSERT_TRUE(decode_icon(dib.data(), dib.size(), icon));
    // The result runs top down. The bottom-left pixel has colour 1 in the data, yet comes out as 0
    // because the mask hides it.
    EXPECT_EQ(icon.pixels, (std::vector<Colour>{0x000000, 0x0080FF, 0, 0x000000}));
    EXPECT_EQ(icon.opaque, (std::vector<uint8_t>{1, 1, 0, 1}));

    // The whole image is 40 + 8 + 8 + 8 = 64 bytes. The cuts lose the last byte of the mask, the
    // entire mask, the last byte of the header with all that follows, and everything.
    for (size_t cut : {dib.size() - 1, size_t{56}, size_t{39}, size_t{0}}) {
        EXPECT_FALSE(decode_icon(dib.data(), cut, icon)) << cut;
    }
    // Overwrites one 32-bit header field in a copy of the good image, so each refusal has a single
    // cause. Offset 4 is the width, 8 the height, 0 the header's length and 16 the compression.
    auto damaged = [&](size_t at, uint32_t v) {
        std::vector<unsigned char> d = dib;
        for (int i = 0; i < 4; ++i) {
            d[at + i] = static_cast<unsigned char>(v >> (8 * i));
        }
        return decode_icon(d.data(), d.size(), icon);
    };
    EXPECT_FALSE(damaged(4, 0)) << "no width";
    EXPECT_FALSE(damaged(8, 3)) << "an odd height has no mask";
    // The value is even, so it gets past the rule for odd heights. At four bytes a row it asks for
    // 0x1FFFFFFF8 bytes, more than 32 bits can hold.
    EXPECT_FALSE(damaged(8, 0x7FFFFFFE)) << "far more rows than the data";
    EXPECT_FALSE(damaged(0, 0x10000)) << "a header longer than the image";
    EXPECT_FALSE(damaged(16, 1)) << "compressed";
    EXPECT_FALSE(first_icon_of(nullptr, 0, icon));
}

TEST(Icons, TheMessageBoxIconsAreDistinct32x32Pictures) {
    const SystemIcon kinds[] = {SystemIcon::hand, SystemIcon::question, SystemIcon::exclamation,
                                SystemIcon::asterisk};
    for (SystemIcon a : kinds) {
        const Icon& ia = system_icon(a);
        ASSERT_EQ(ia.width, 32);
        ASSERT_EQ(ia.pixels.size(), 32u * 32u);
        EXPECT_FALSE(ia.opaque[0]) << "round or cut corners show the box behind";
        EXPECT_TRUE(ia.opaque[16 * 32 + 16]);
        for (SystemIcon b : kinds) {
            if (a != b) {
                EXPECT_NE(ia.pixels, system_icon(b).pixels);
            }
        }
    }
    FrameBuffer fb;
    // White first, because a new buffer is black and a transparent pixel wrongly painted black
    // would go unnoticed.
    fb.fill({0, 0, 32, 32}, colour::kWhite);
    draw_icon(fb, 0, 0, system_icon(SystemIcon::hand));
    EXPECT_EQ(fb.at(0, 0), colour::kWhite) << "transparent pixels leave the screen alone";
    EXPECT_EQ(fb.at(16, 5), 0xFF0000u) << "the stop sign is red";
}

TEST(Png, ScreensSurviveTheRoundTrip) {
    FrameBuffer fb;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            // Gives neighbours different colours and uses all three channels: (1, 0) is 0x001EEF.
            // The largest sum, 55225432 at (639, 479), fits an int but not 24 bits, hence the
            // mask.
            fb.set(x, y, static_cast<Colour>((x * 7919 + y * 104729) & 0xFFFFFF));
        }
    }
    png::Image back;
    std::string error;
    ASSERT_TRUE(png::decode(png::encode(png::from(fb)), back, error)) << error;
    EXPECT_EQ(back.width, kScreenWidth);
    EXPECT_EQ(back.height, kScreenHeight);
    EXPECT_EQ(back.pixels, fb.pixels());

    // Written through a file, and a plain screen packs small.
    test_support::TempDir tmp;
    const std::string path = (tmp / "s.png").string();
    FrameBuffer plain;
    ASSERT_TRUE(png::write_file(path, png::from(plain), error)) << error;
    // Unpacked, the screen is 640 * 480 * 3 = 921600 bytes.
    EXPECT_LT(std::filesystem::file_size(path), 8000u);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    // Reads into the image that still holds the pattern from above, so old pixels must be
    // replaced.
    ASSERT_TRUE(png::read_file(path, back, error)) << error;
    EXPECT_EQ(back.pixels, plain.pixels());
    // The directory "no" does not exist, and write_file has to fail rather than create it.
    EXPECT_FALSE(png::write_file((tmp / "no" / "s.png").string(), png::from(plain), error));
    EXPECT_FALSE(png::read_file((tmp / "none.png").string(), back, error));
}

namespace {

// Builds a PNG from rows that already carry their filter byte. Width, height and colour type go
// into the header unchecked against the data, which lets the tests make files that contradict
// themselves; end = false leaves out the closing chunk.
std::vector<unsigned char> png_of(int width, int height, int colour_type,
                                  const std::vector<unsigned char>& raw, bool end = true) {
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [](std::vector<unsigned char>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) {
            v.push_back(static_cast<unsigned char>(x >> s));
        }
    };
    // The length counts the data alone, while the checksum covers type and data: for IHDR the
    // length is 13 and the CRC runs over 17 bytes. PNG numbers are big-endian, unlike those of a
    // DIB.
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        put32(out, static_cast<uint32_t>(data.size()));
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<unsigned char> header;
    put32(header, width);
    put32(header, height);
    // Eight bits a sample, then the colour type (2 is RGB, 3 palette, 6 RGBA), then zeros for
    // compression, filter method and no interlacing.
    header.insert(header.end(), {8, static_cast<unsigned char>(colour_type), 0, 0, 0});
    chunk("IHDR", header);
    // compressBound gives the worst case for the buffer; compress then sets size to the bytes
    // really used, and the resize cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    if (end) {
        chunk("IEND", {});
    }
    return out;
}

}  // namespace

TEST(Png, EveryRowFilterIsUndone) {
    // 2x4 RGB, one filter a row: none, Up, Average, Paeth (values worked out by hand).
    const std::vector<unsigned char> raw = {
        0, 10, 20, 30, 40, 50, 60,  // none
        2, 1,  1,  1,  2,  2,  2,   // Up
        3, 0,  0,  0,  1,  1,  1,   // Average
        4, 0,  0,  0,  3,  3,  3,   // Paeth
    };
    png::Image img;
    std::string error;
    ASSERT_TRUE(png::decode(png_of(2, 4, 2, raw), img, error)) << error;
    // Red of each row's second pixel: 40; Up 2 + 40 = 42; Average 1 + (5 + 42) / 2 = 24, rounded
    // down; Paeth picks the 24 above over the 5s at left and upper left, 3 + 24 = 27, or 0x1B.
    EXPECT_EQ(img.pixels, (std::vector<Colour>{0x0A141E, 0x28323C, 0x0B151F, 0x2A343E, 0x050A0F,
                                               0x182027, 0x050A0F, 0x1B232A}));
}

TEST(Png, OnlyWhatTheReaderTakesIsRead) {
    // RGBA: the alpha is dropped.
    png::Image img;
    std::string error;
    ASSERT_TRUE(png::decode(png_of(1, 1, 6, {0, 1, 2, 3, 4}), img, error)) << error;
    EXPECT_EQ(img.pixels, std::vector<Colour>{0x010203});

    // The sound file that the cases below depart from; if it failed to decode, their refusals
    // would prove nothing.
    const std::vector<unsigned char> good = png_of(1, 1, 2, {0, 1, 2, 3});
    ASSERT_TRUE(png::decode(good, img, error)) << error;
    std::vector<unsigned char> bad_crc = good;
    // Past the 8-byte signature, 8 bytes of length and type and 13 of data, byte 29 is the first
    // of the CRC.
    bad_crc[8 + 8 + 13] ^= 1;  // the header chunk's checksum
    struct Case {
        const char* what;
        std::vector<unsigned char> file;
    } cases[] = {
        {"empty", {}},
        {"signature", std::vector<unsigned char>(good.begin() + 1, good.end())},
        {"cut short", std::vector<unsigned char>(good.begin(), good.end() - 5)},
        {"no end", png_of(1, 1, 2, {0, 1, 2, 3}, false)},
        {"palette", png_of(1, 1, 3, {0, 1})},
        {"too little data", png_of(2, 1, 2, {0, 1, 2, 3})},
        {"bad filter", png_of(1, 1, 2, {7, 1, 2, 3})},
        {"huge", png_of(100000, 1, 2, {0, 1, 2, 3})},
        {"no rows", png_of(1, 0, 2, {})},
        {"damaged checksum", bad_crc},
    };
    // "Cut short" ends inside the 12-byte IEND chunk. "Too little data" has 4 bytes where a row of
    // two RGB pixels needs 1 + 6, and filter 7 lies outside PNG's 0 to 4.
    for (const Case& c : cases) {
        // Emptied each time, so a message found afterwards comes from this decode.
        error.clear();
        EXPECT_FALSE(png::decode(c.file, img, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}
