/*
 * Checks the text that sums up an install run: sizes in words, the destination's name, and the one
 * line chosen by exit code and RunFacts. Results are compared directly with expected strings, with
 * no fixture or shared state. The size cases sit around each unit's boundary, and the code cases
 * pair a few sets of facts with different codes.
 */
#include "platform/launcher/outcome.h"

#include <gtest/gtest.h>

#include <string>

using platform::launcher::host_destination;
using platform::launcher::outcome_line;
using platform::launcher::RunFacts;
using platform::launcher::size_in_words;

TEST(OutcomeLine, SizesInOneUnitChosenBySize) {
    // Below 1 MB a size is rounded up to whole KB, so 1 byte gives 1 KB and 1048575 bytes give
    // 1024 KB. The unit is picked from the byte count before rounding to tenths, which is why one
    // byte under 1 GB reads 1024.0 MB and not 1.0 GB.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {13 * 1024, "13 KB"},
        {1024 * 1024 - 1, "1024 KB"},
        {1024 * 1024, "1.0 MB"},
        {1106247, "1.1 MB"},  // 1.055 MB: tenths round to the nearest
        {1101004, "1.0 MB"},  // just under 1.05 MB
        {43300000, "41.3 MB"},
        {1024ull * 1024 * 1024 - 1, "1024.0 MB"},
        {1024ull * 1024 * 1024, "1.0 GB"},
        {5ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024, "5.5 GB"},
    };
    for (const auto& [bytes, words] : cases) {
        EXPECT_EQ(size_in_words(bytes), words) << bytes;
    }
}

// A destination on no mapped drive is named as the program had it.
TEST(OutcomeLine, ADestinationOffTheDrivesKeepsItsDosName) {
    // The tab becomes a space; the rest of the name is kept.
    EXPECT_EQ(host_destination("Q:\\CLIP\tART"), "Q:\\CLIP ART");
    EXPECT_EQ(host_destination(""), "");
}

// Each exit code has its words; the host's own codes have none, their message says it.
TEST(OutcomeLine, EachCodeHasItsWords) {
    // The values are positional: 15, 41 and 13 * 1024 come out as "15 files (13 KB)" under code 0
    // and as "15 of 41 files" under code 11.
    RunFacts copied{"C:\\CLIPART", "", true, 15, 41, 13 * 1024};
    RunFacts failed{"C:\\CLIPART", "Insufficient Diskspace.\nFree up diskspace.", false, 0, 0, 0};
    RunFacts one{"C:\\X", "", true, 1, 1, 10};
    // Code 12 quotes the reason with its line break turned into a space, and falls back to fixed
    // words when the reason is empty.
    const struct {
        int code;
        RunFacts facts;
        std::string line;
    } cases[] = {
        {0, copied, "clipsetup: installed 15 files (13 KB) into /dest"},
        {0, one, "clipsetup: installed 1 file (1 KB) into /dest"},
        {0, RunFacts{}, "clipsetup: finished: this product has nothing to install"},
        {10, copied, "clipsetup: not installed: the run was ended before anything was copied"},
        {11, copied, "clipsetup: cancelled: 15 of 41 files were left in /dest"},
        {12, failed, "clipsetup: failed: Insufficient Diskspace. Free up diskspace."},
        {12, RunFacts{}, "clipsetup: failed: the installation failed"},
        {1, failed, "clipsetup: failed: Insufficient Diskspace. Free up diskspace."},
        {2, RunFacts{}, "clipsetup: failed: the program's window cannot be made"},
        {100, copied, ""},
        {101, copied, ""},
        {130, copied, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_line(c.code, c.facts, "/dest"), c.line) << c.code;
    }
    // A reason is a bounded, escaped excerpt on one line.
    RunFacts odd{"", std::string(2000, 'r') + "\x1b", false, 0, 0, 0};
    const std::string line = outcome_line(12, odd, "");
    // The bound covers the whole line, prefix included, against a reason of 2001 characters.
    EXPECT_LT(line.size(), 600u);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
}
