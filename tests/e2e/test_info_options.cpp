// --help (or -h) and --version answer as a Linux tool does, and only as the one word given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::Sandbox;

TEST(InfoOptions, AnswerWithoutStartingTheMachine) {
    struct Case {
        const char* word;
        std::string starts;
    } cases[] = {
        {"--help",
         "Usage: clipsetup [--drive L=PATH ...] [MEDIUM | IMAGE | DOS-PATH] [WORD ...]\n"},
        {"-h", "Usage: clipsetup [--drive L=PATH ...] [MEDIUM | IMAGE | DOS-PATH] [WORD ...]\n"},
        {"--version", "clipsetup 0.1.0\n"}};
    for (const Case& c : cases) {
        Sandbox box;
        auto r = box.run({.args = {c.word}});
        EXPECT_EQ(r.code, 0) << c.word << ": " << r.err;
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.word << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.word;
        EXPECT_TRUE(r.events.empty()) << c.word;
        EXPECT_FALSE(fs::exists(box.home())) << c.word << " made the machine directory";
    }
}

// With more words, or as a folder's name, the word is the program's as any other.
TEST(InfoOptions, OtherwiseTheWordsGoToTheProgram) {
    Sandbox box;
    auto r = box.run({.args = {"--version", "now"}, .answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    EXPECT_EQ(r.events.at(0)["cmdline"].string, "--version now");
    EXPECT_EQ(r.out, "clipsetup: not installed: the run was ended before anything was copied\n");

    box.dir("--help");
    r = box.run({.args = {"./--help"}, .answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    EXPECT_EQ(r.events.at(0)["cmdline"].string, "D:\\");
}
