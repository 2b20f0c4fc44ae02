#include "platform/ui/screen/typed_char.h"

#include <gtest/gtest.h>

namespace platform::ui::screen {
namespace {

TEST(TypedChar, LeadBytesTellTheSequencesLength) {
    const std::pair<unsigned char, size_t> cases[] = {
        {'a', 1},  {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 0}, {0xFF, 0},
    };
    for (const auto& [lead, length] : cases) {
        EXPECT_EQ(utf8_sequence_length(lead), length) << int{lead};
    }
}

TEST(TypedChar, OnlyCharactersOfTheCodePageAreTaken) {
    struct Case {
        const char* utf8;
        bool taken;
        char cp1252;
    };
    const Case cases[] = {
        {"a", true, 'a'},
        {"\xC3\xA9", true, '\xE9'},      // e acute, the same in Latin-1
        {"\xE2\x82\xAC", true, '\x80'},  // the euro sign, from the 0x80..0x9F block
        {"\xC2\x81", true, '\x81'},      // a position the code page leaves undefined
        {"\xC2\x80", false, 0},          // U+0080: 0x80 is the euro sign's
        {"\xE4\xB8\x80", false, 0},      // no form in the code page
        {"?", true, '?'},                // a question mark typed is one
        {"\x1B", false, 0},              // control characters
        {"\x7F", false, 0},
        {"\xC1\xA1", false, 0},  // an overlong 'a'
        {"\xC3", false, 0},      // cut short
        {"ab", false, 0},        // two characters
    };
    for (const Case& c : cases) {
        char out = 0;
        EXPECT_EQ(typed_cp1252(c.utf8, out), c.taken) << c.utf8;
        if (c.taken) {
            EXPECT_EQ(out, c.cp1252) << c.utf8;
        }
    }
}

}  // namespace
}  // namespace platform::ui::screen
