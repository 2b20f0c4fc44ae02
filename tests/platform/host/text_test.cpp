#include "platform/host/text.h"

#include <gtest/gtest.h>

#include <string>

using platform::text::cp1252_to_utf8;
using platform::text::utf8_to_cp1252;

// Host text reaches the program through this conversion (command line, reg.dat, answers),
// so a malformed sequence must never turn into a character the program gives meaning to.
TEST(Text, Utf8ToCp1252) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp1252;
    } cases[] = {
        {"ascii", "A:\\SETUP", "A:\\SETUP"},
        {"latin1", "caf\xC3\xA9", "caf\xE9"},
        {"high block", "\xE2\x82\xAC\xE2\x80\x94", "\x80\x97"},
        {"no form in the code page", "\xE2\x86\x92", "?"},
        {"beyond the BMP", "\xF0\x9F\x98\x80", "?"},
        {"stray continuation", "\x80X", "?X"},
        {"cut at the end", "X\xC3", "X?"},
        {"broken sequence", "\xC3X", "?X"},
        {"overlong NUL", std::string("\xC0\x80X"), "?X"},
        {"overlong slash", "\xC0\xAF", "?"},
        {"overlong backslash, three bytes", "\xE0\x81\x9C", "?"},
        {"overlong four bytes", "\xF0\x80\x81\x9C", "?"},
        {"surrogate", "\xED\xA0\x80", "?"},
        {"above Unicode", "\xF4\x90\x80\x80", "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_cp1252(c.utf8), c.cp1252) << c.name;
    }
}

// The one decoder every reader of UTF-8 uses: how far a sequence reaches decides what
// the next character is, so a broken one must end where its bytes stop fitting.
TEST(Text, DecodesOneCharacterAndTellsHowFarItReaches) {
    struct Case {
        const char* name;
        std::string utf8;
        size_t length;
        bool well_formed;
        char32_t code;
    } cases[] = {
        {"ascii", "A!", 1, true, U'A'},
        {"two bytes", "\xC3\xA9z", 2, true, 0xE9},
        {"last two-byte", "\xDF\xBF", 2, true, 0x7FF},
        {"three bytes", "\xE2\x82\xAC", 3, true, 0x20AC},
        {"first three-byte", "\xE0\xA0\x80", 3, true, 0x800},
        {"last before the surrogates", "\xED\x9F\xBF", 3, true, 0xD7FF},
        {"first after the surrogates", "\xEE\x80\x80", 3, true, 0xE000},
        {"four bytes", "\xF0\x9F\x98\x80", 4, true, 0x1F600},
        {"first four-byte", "\xF0\x90\x80\x80", 4, true, 0x10000},
        {"last of Unicode", "\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
        {"stray continuation", "\x80", 1, false, 0},
        {"byte no text holds", "\xF5\x80\x80\x80", 1, false, 0},
        {"broken at the second byte", "\xC3X", 1, false, 0},
        {"broken at the third byte", "\xE2\x82X", 1, false, 0},
        {"broken at the fourth byte", "\xF0\x9F\x98X", 1, false, 0},
        {"cut short", "\xE2\x82", 2, false, 0},
        {"overlong two", "\xC1\xBF", 2, false, 0},
        {"overlong three", "\xE0\x9F\xBF", 3, false, 0},
        {"overlong four", "\xF0\x8F\xBF\xBF", 4, false, 0},
        {"first surrogate", "\xED\xA0\x80", 3, false, 0},
        {"last surrogate", "\xED\xBF\xBF", 3, false, 0},
        {"above Unicode", "\xF4\x90\x80\x80", 4, false, 0},
    };
    for (const Case& c : cases) {
        const platform::text::Utf8Char got = platform::text::decode_utf8(c.utf8);
        EXPECT_EQ(got.length, c.length) << c.name;
        EXPECT_EQ(got.well_formed, c.well_formed) << c.name;
        EXPECT_EQ(got.code, c.code) << c.name;
        EXPECT_EQ(platform::text::valid_utf8(c.utf8.substr(0, c.length)), c.well_formed) << c.name;
    }
    EXPECT_TRUE(platform::text::valid_utf8(""));
    EXPECT_TRUE(platform::text::valid_utf8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_FALSE(platform::text::valid_utf8("caf\xC3\xA9 \xE2\x82"));
}

// Every code point comes back from the encoder as the decoder reads it.
TEST(Text, EncodesWhatItDecodes) {
    // Besides the ends of each length, values whose every 6 bits differ from their
    // neighbours', so that a shift off by one shows.
    for (char32_t code : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu, 0xE9u,
                          0x20ACu, 0x1F600u, 0x2A6D6u}) {
        std::string utf8;
        platform::text::append_utf8(utf8, code);
        const platform::text::Utf8Char got = platform::text::decode_utf8(utf8);
        EXPECT_TRUE(got.well_formed) << uint32_t{code};
        EXPECT_EQ(got.length, utf8.size()) << uint32_t{code};
        EXPECT_EQ(got.code, code) << uint32_t{code};
    }
}

TEST(Text, Cp1252RoundTripsThroughUtf8) {
    std::string all;
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(all)), all);
    EXPECT_EQ(cp1252_to_utf8("\x80\x9F"), "\xE2\x82\xAC\xC5\xB8");
}

// Messages quote outside text through this: nothing a terminal takes as a command may
// pass, and a huge line comes back as a short excerpt.
TEST(Text, ExcerptEscapesControlsAndIsBounded) {
    struct Case {
        const char* name;
        std::string text;
        size_t max;
        std::string want;
    } cases[] = {
        {"plain", "C:\\WORK", 120, "C:\\WORK"},
        {"escape sequence", "\x1b[2Jx", 120, "\\x1B[2Jx"},
        {"nul, tab, line end, del", std::string("a\0\t\n\x7F", 5), 120, "a\\x00\\x09\\x0A\\x7F"},
        {"C1 as UTF-8",
         "\xC2\x9B"
         "1m",
         120, "\\xC2\\x9B1m"},
        {"C1 as a bare byte",
         "\x9B"
         "1m",
         120, "\\x9B1m"},
        {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA0", 120,
         "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA0"},
        {"last two-byte lead", "\xDF\xBF", 120, "\xDF\xBF"},
        {"beyond the BMP kept", "\xF0\x9F\x98\x80", 120, "\xF0\x9F\x98\x80"},
        {"above Unicode", "\xF4\x90\x80\x80", 120, "\\xF4\\x90\\x80\\x80"},
        {"overlong", "\xC0\xAF", 120, "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", 120, "\\xED\\xA0\\x80"},
        {"cut short", "\xE2\x82", 120, "\\xE2\\x82"},
        {"at the bound", "abcd", 4, "abcd"},
        {"over the bound", "abcde", 4, "abcd..."},
        {"never inside a character", "ab\xC3\xA9", 3, "ab..."},
        {"never inside an escape", "ab\x1b", 5, "ab..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::text::excerpt(c.text, c.max), c.want) << c.name;
    }
    std::string huge(1 << 20, 'x');
    EXPECT_EQ(platform::text::excerpt(huge).size(), platform::text::kExcerptBytes + 3);
    EXPECT_EQ(platform::text::printable(huge + "\x1b"), huge + "\\x1B");
    // A path has more room than a quoted value, a whole message more still.
    EXPECT_EQ(platform::text::path_excerpt(huge).size(), platform::text::kPathExcerptBytes + 3);
    EXPECT_EQ(platform::text::message(huge).size(), platform::text::kMessageBytes + 3);
    EXPECT_EQ(platform::text::message("a\x1b"), "a\\x1B");
    EXPECT_EQ(platform::text::path_excerpt("/p\x07"), "/p\\x07");
}
