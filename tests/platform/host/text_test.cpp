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
