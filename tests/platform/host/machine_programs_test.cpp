// machine.ini's [programs]: how WinExec starts programs that are not host executables,
// and the emulated machine's PATH.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/host/system.h"
#include "platform/launcher/machine_setup.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::machine;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The longest directory DOS keeps: 66 characters.
const std::string kLongest =
    "C:\\DIR00001\\DIR00002\\DIR00003\\DIR00004\\DIR00005\\DIR00006\\DIR07.EXT";

// Gives each test a machine directory with one program that can be run, one file that cannot and
// one folder, the three things a runner entry may name. The tests load the configuration and look
// at what was read; they start no program themselves.
class MachineProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        write_file(home / "bin" / "runner", "#!/bin/sh\n");
        ::chmod((home / "bin" / "runner").c_str(), 0755);
        // Without the execute bits this file exists but is no program, which is a different error
        // from a missing file.
        write_file(home / "bin" / "plain", "text\n");
        ::chmod((home / "bin" / "plain").c_str(), 0644);
        fs::create_directories(home / "bin" / "dir");
    }
    void TearDown() override { platform::reset_system(); }

    // Replaces the whole machine.ini, so nothing from an earlier case stays in the file.
    bool load_ini(const std::string& ini, Config& c, std::string& error) {
        write_file(home / "machine.ini", ini);
        return load(home.path(), c, error);
    }

    TempDir home;
};

// SetUp writes no machine.ini, so this load takes the built-in defaults. The text searched
// afterwards is the default file's, which must show both keys commented out.
TEST_F(MachineProgramsTest, TheDefaultHasNoRunnerAndNoPath) {
    Config c;
    std::string error;
    ASSERT_TRUE(load(home.path(), c, error)) << error;
    EXPECT_TRUE(c.runner.empty());
    EXPECT_TRUE(c.program_path.empty());
    EXPECT_TRUE(c.builtin_programs);
    EXPECT_NE(std::string(default_machine_ini()).find("\n[programs]\n; runner = COMMAND "),
              std::string::npos);
    EXPECT_NE(std::string(default_machine_ini()).find("\n; builtin = yes "), std::string::npos);
}

// Key and value are matched without regard to case, and a comment may follow the value.
TEST_F(MachineProgramsTest, BuiltinIsYesOrNo) {
    for (const auto& [line, builtin] :
         std::vector<std::pair<std::string, bool>>{{"builtin = no\n", false},
                                                   {"Builtin = NO ; note\n", false},
                                                   {"builtin = yes\n", true}}) {
        SCOPED_TRACE(line);
        Config c;
        std::string error;
        ASSERT_TRUE(load_ini("[programs]\n" + line, c, error)) << error;
        EXPECT_EQ(c.builtin_programs, builtin);
    }
}

// A relative runner is taken from the machine directory and comes back absolute and normalized,
// and its arguments are split at blanks. In a path, a ';' separates directories unless a blank or
// the '=' stands right before it; then it begins a comment. So "C:\A; C:\B" followed by a tab and
// "; note" gives two directories. Empty entries are dropped.
TEST_F(MachineProgramsTest, RunnerAndPathAreRead) {
    const std::string abs = (home / "bin" / "runner").string();
    struct Case {
        std::string lines;
        std::vector<std::string> runner;
        std::vector<std::string> path;
    } cases[] = {
        {"runner = " + abs + "\n", {abs}, {}},
        {"runner = bin/runner  --dos \t-q ; note\n", {abs, "--dos", "-q"}, {}},
        {"runner = ./bin/../bin/runner\n", {abs}, {}},
        {"path = C:\\WINDOWS;C:\\UTIL   ; the emulated machine's PATH\n",
         {},
         {"C:\\WINDOWS", "C:\\UTIL"}},
        {"path = c:\\util\\;D:\\;;e:\\a\\b ;\n", {}, {"c:\\util\\", "D:\\", "e:\\a\\b"}},
        {"path = C:\\UTIL;\n", {}, {"C:\\UTIL"}},
        // a root's trailing backslash is allowed as any directory's is
        {"path = C:\\\\\n", {}, {"C:\\\\"}},
        {"path = " + kLongest + "\n", {}, {kLongest}},
        {"path = ; nothing\n", {}, {}},
        {"path =;nothing\n", {}, {}},
        {"path = C:\\A; C:\\B\t; note\n", {}, {"C:\\A", "C:\\B"}},
        {"PATH=C:\\DOS;Z:\\\nRunner = bin/runner\n", {abs}, {"C:\\DOS", "Z:\\"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lines);
        Config c;
        std::string error;
        ASSERT_TRUE(load_ini("[programs]\n" + k.lines, c, error)) << error;
        EXPECT_EQ(c.runner, k.runner);
        EXPECT_EQ(c.program_path, k.path);
    }
}

// Most entries are wrong in one respect only. The zero inserted into kLongest turns DIR07.EXT into
// DIR007.EXT, still a good DOS name, so it is the length of 67 characters that is refused. The
// folder bin/dir exists but is no file to run.
TEST_F(MachineProgramsTest, BadEntriesNameTheLine) {
    struct Case {
        std::string lines;
        const char* what;
    } cases[] = {
        {"runner =\n", "bad value"},
        {"runner = ; nothing\n", "bad value"},
        {"runner = bin/missing\n", "does not exist"},
        {"runner = bin/plain\n", "is not one"},
        {"runner = bin/dir\n", "is not one"},
        {"path = WINDOWS\n", "bad value"},
        {"path = C:WINDOWS\n", "bad value"},
        {"path = C:\\WINDOWS;UTIL\n", "bad value"},
        {"path = C:\\LONGDIRECTORY\n", "bad value"},
        {"path = C:\\A\\..\n", "bad value"},
        {"path = C:\\A\\\\B\n", "bad value"},
        {"path = 1:\\A\n", "bad value"},
        {"path = " + std::string(kLongest).insert(60, "0") + "\n", "bad value"},
        {"builtin = off\n", "bad value"},
        {"builtin =\n", "bad value"},
        {"shell = /bin/sh\n", "unknown key"},
        {"path = C:\\\npath = D:\\\n", "duplicate key"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lines);
        Config c;
        std::string error;
        EXPECT_FALSE(load_ini("; machine\n[programs]\n" + k.lines, c, error));
        size_t line = k.lines.find("\npath = D") != std::string::npos ? 4 : 3;
        std::string where = (home / "machine.ini").string() + ":" + std::to_string(line) + ": ";
        // Searching backwards from position 0 finds the text only at the very start, so this asks
        // whether the message begins with the file and line.
        EXPECT_EQ(error.rfind(where, 0), 0u) << error;
        EXPECT_NE(error.find(k.what), std::string::npos) << error;
    }
}

}  // namespace
