/*
 * Feeds whole command lines to parse_options and compares the drive mappings and program words it
 * sorts them into. Each row of the table goes through parse, which builds a C-style argv, into a
 * fresh Options. A --drive with nothing after it must fail instead.
 */
#include "platform/launcher/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::launcher::Options;
using platform::launcher::parse_options;

namespace {

bool parse(std::vector<std::string> words, Options& out, std::string& error) {
    // argv[0] is the program's name, so a row lists only what follows it. The loop binds by
    // reference because argv holds pointers into words; a copy made per iteration would leave them
    // dangling.
    std::vector<char*> argv{const_cast<char*>("clipsetup")};
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    // The closing null is not counted: no words at all give an argc of 1.
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(argv.size() - 1), argv.data(), out, error);
}

}  // namespace

// Options come first; the first other word, or "--", ends them, and every word from there
// on is the program's, however it looks.
TEST(LauncherOptions, DrivesBeforeTheProgramsWords) {
    // --drive takes the next word whatever it is, so in the last row "--" becomes a mapping and
    // only "m" is left for the program.
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> drives;
        std::vector<std::string> words;
    } cases[] = {
        {{}, {}, {}},
        {{"medium", "/Q"}, {}, {"medium", "/Q"}},
        {{"--drive", "E=pics", "medium"}, {"E=pics"}, {"medium"}},
        {{"--drive", "E=pics"}, {"E=pics"}, {}},
        {{"--drive=E=pics", "--drive", "F=x, readonly", "m"}, {"E=pics", "F=x, readonly"}, {"m"}},
        {{"medium", "--drive", "E=pics"}, {}, {"medium", "--drive", "E=pics"}},
        {{"--", "--drive", "E=x"}, {}, {"--drive", "E=x"}},
        {{"--drive", "E=x", "--", "--"}, {"E=x"}, {"--"}},
        {{"--version", "now"}, {}, {"--version", "now"}},
        {{"--drive", "--", "m"}, {"--"}, {"m"}},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse(c.argv, o, error)) << error;
        EXPECT_EQ(o.drives, c.drives);
        EXPECT_EQ(o.words, c.words);
    }
    Options o;
    std::string error;
    EXPECT_FALSE(parse({"--drive"}, o, error));
    EXPECT_NE(error.find("--drive needs a mapping after it"), std::string::npos) << error;
    EXPECT_FALSE(parse({"--drive", "E=x", "--drive"}, o, error));
}
