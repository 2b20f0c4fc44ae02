// The run from start to end through the host interface: environment, machine directory,
// answers file, transcript and exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::Json;
using test_support::RunOptions;
using test_support::Sandbox;

namespace {

// BadMachineDirectory writes this when a case has no ini of its own, so that the fault of such a
// case lies in reg.dat alone.
const char* kGoodIni = "[windows]\nversion = 3.10\n[drives]\nC = drive_c\n[dos]\ncurrent = C\n";

}  // namespace

TEST(Startup, FreshMachineStartsTitlesTheFrameAndRunsTheCommandChain) {
    Sandbox box;
    auto r = box.run({.answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;

    // Start-up's registry lookup of the default destination comes before the window.
    std::vector<std::string> kinds;
    // The registry lookup is left out of the sequence here and checked by position below:
    // events[0] is the start, so the lookup must be events[1].
    for (const std::string& k : r.kinds()) {
        if (k != "reg") {
            kinds.push_back(k);
        }
    }
    std::vector<std::string> expected{"start",   "post",   "call",           "call",       "call",
                                      "call",    "call",   "settext",        "post",       "post",
                                      "settext", "dialog", "dialog-command", "dialog-end", "post",
                                      "msgbox",  "post",   "call",           "call",       "exit"};
    // This must be an ASSERT: the checks below index into the events, and this list is what
    // guarantees five posts, seven calls and two settexts. Adding an event to the start-up means
    // changing this list and the matching one below.
    ASSERT_EQ(kinds, expected) << r.transcript;
    EXPECT_EQ(r.events[1]["ev"].string, "reg");
    std::vector<int64_t> posted;
    for (const Json& e : r.of("post")) {
        posted.push_back(e["wparam"].integer());
    }
    // Read against the sequence above, 186 comes before the first calls, 171 and 172 after the
    // first settext, 184 after the dialog ends and 190 after the message box.
    EXPECT_EQ(posted, (std::vector<int64_t>{186, 171, 172, 184, 190}));

    const Json post = r.of("post").at(0);
    EXPECT_EQ(post["msg"].integer(), 273);
    EXPECT_EQ(post["wparam"].integer(), 186);
    EXPECT_EQ(post["lparam"].integer(), 0);

    auto calls = r.of("call");
    // The seven calls in transcript order: the first five come before the first settext, the last
    // two just before the exit. The checks that follow use the same indexes, so a call put in the
    // middle shifts them: calls[1] is ordinal 7, calls[2] the first ordinal 11 and calls[3]
    // MSINSSTF's 67.
    std::vector<std::pair<std::string, int>> order{
        {"MSSHLSTF", 6},  {"MSSHLSTF", 7}, {"MSSHLSTF", 11}, {"MSINSSTF", 67},
        {"MSSHLSTF", 11}, {"MSSHLSTF", 9}, {"MSINSSTF", 10}};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(calls[i]["lib"].string, order[i].first) << i;
        EXPECT_EQ(calls[i]["ord"].integer(), order[i].second) << i;
    }
    EXPECT_EQ(calls[0]["args"].dump(), "[\"\"]");
    EXPECT_NE(calls[0]["result"].integer(), 0);
    // The install library is started on the handle and frame the shell library gave.
    EXPECT_EQ(calls[3]["args"][0].integer(), calls[1]["result"].integer());
    EXPECT_EQ(calls[3]["args"][1].integer(), calls[2]["result"].integer());
    EXPECT_EQ(calls[3]["result"].integer(), 1);

    auto settext = r.of("settext");
    EXPECT_EQ(settext[0]["text"].string, "Clipart Installation");
    // The transcript's closing event must carry the same code that the process returned, which was
    // checked first.
    EXPECT_EQ(r.events.back()["code"].integer(), test_support::kExitEnded);

    // A new machine gets its defaults.
    EXPECT_TRUE(fs::is_regular_file(box.home() / "machine.ini"));
    EXPECT_TRUE(fs::is_directory(box.home() / "drive_c"));
    // Just the seven bytes of the header are compared, so what follows them in a new reg.dat is
    // free to change.
    EXPECT_EQ(test_support::read_file(box.home() / "reg.dat").substr(0, 7), "REGEDIT");
}

TEST(Startup, HostFolderAsFirstWordIsMountedAsADrive) {
    Sandbox box;
    fs::path medium = box.dir("medium");
    auto r = box.run({.args = {medium.string(), "/Q"}, .answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    // The match is exact, so the host path must be gone from the command line: the folder is now
    // the root of drive D, and the word after it follows as it was given.
    EXPECT_EQ(r.events[0]["cmdline"].string, "D:\\ /Q");
}

TEST(Startup, OtherWordsArePassedOnUnchanged) {
    Sandbox box;
    // The first word is a DOS path, not a host folder, and x/y holds a slash without being first;
    // neither may be turned into a drive. The words are joined by single spaces.
    auto r = box.run({.args = {"A:\\", "/Q", "x/y"}, .answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    EXPECT_EQ(r.events[0]["cmdline"].string, "A:\\ /Q x/y");
}

// One broken machine directory. file is relative to the home folder and line counts from 1, as
// both appear in the expected "path:line". PrintTo makes a failure show the case's name instead of
// the bytes of the struct.
struct BadMachine {
    const char* name;
    const char* ini;  // nullptr: keep the good one
    const char* reg;  // nullptr: none
    const char* file;
    int line;
    friend void PrintTo(const BadMachine& c, std::ostream* os) { *os << c.name; }
};

class BadMachineDirectory : public ::testing::TestWithParam<BadMachine> {};

TEST_P(BadMachineDirectory, ExitsWith101NamingFileAndLineAndChangesNothing) {
    const BadMachine& c = GetParam();
    Sandbox box;
    box.machine_ini(c.ini ? c.ini : kGoodIni);
    if (c.reg) {
        box.reg_dat(c.reg);
    }
    // Taken after the case's own files are written and before the run, so that any file the run
    // adds, alters or removes makes the two snapshots differ.
    auto before = test_support::snapshot(box.home());
    auto r = box.run({.answers = test_support::kEndAtDialog});
    EXPECT_EQ(r.code, 101) << r.err;
    std::string where = (box.home() / c.file).string() + ":" + std::to_string(c.line);
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    EXPECT_EQ(test_support::snapshot(box.home()), before);
    // Not even a start event is allowed: the fault has to be found before the run proper begins,
    // yet the transcript is still closed with its exit.
    EXPECT_EQ(r.kinds(), std::vector<std::string>{"exit"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMachineDirectory,
    ::testing::Values(
        BadMachine{"UnknownKey", "[windows]\nversion = 3.10\ncolour = blue\n", nullptr,
                   "machine.ini", 3},
        BadMachine{"BadVersion", "[windows]\nversion = three\n", nullptr, "machine.ini", 2},
        BadMachine{"MissingDriveFolder", "[drives]\nC = drive_c\nE = no_such_folder\n", nullptr,
                   "machine.ini", 3},
        BadMachine{"RegWithoutHeader", nullptr, "HKEY_CLASSES_ROOT\\a = b\n", "reg.dat", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadAnswers {
    const char* name;
    const char* answers;
    int line;
    friend void PrintTo(const BadAnswers& c, std::ostream* os) { *os << c.name; }
};

class BadAnswersFile : public ::testing::TestWithParam<BadAnswers> {};

TEST_P(BadAnswersFile, ExitsWith100NamingFileAndLine) {
    const BadAnswers& c = GetParam();
    Sandbox box;
    auto r = box.run({.answers = c.answers});
    EXPECT_EQ(r.code, 100) << r.err;
    std::string where = (box.root() / "answers.txt").string() + ":" + std::to_string(c.line);
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    // Unlike a process that just stops, a run refused for its answers must still record its exit,
    // with the same code.
    EXPECT_EQ(r.events.back()["code"].integer(), 100);
}

// Comments and blank lines count towards the number, so the bad line after "# fine" and an empty
// line is 3. In LeftOver the answer is well formed; it is wrong because of when it is used, not
// how it is written.
INSTANTIATE_TEST_SUITE_P(Cases, BadAnswersFile,
                         ::testing::Values(BadAnswers{"SyntaxError", "# fine\n\nbox maybe\n", 3},
                                           BadAnswers{"UnknownAction", "window ok\n", 1},
                                           BadAnswers{"LeftOver", "# nothing asks\nbox ok\n", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, SyntaxErrorInAnswersCreatesNoMachineDirectory) {
    Sandbox box;
    // No machine file is written first, so a home folder found afterwards could only come from the
    // run. The syntax of the answers therefore has to be checked before the machine directory is
    // set up.
    auto r = box.run({.answers = "box maybe\n"});
    EXPECT_EQ(r.code, 100);
    EXPECT_FALSE(fs::exists(box.home()));
}

TEST(Startup, WithoutAnswersOrTerminalThereIsNoDisplay) {
    Sandbox box;
    auto r = box.run({});
    EXPECT_EQ(r.code, 102);
    // The message must name both variables, since either is a way for the user to get a display.
    EXPECT_NE(r.err.find("CLIPSETUP_ANSWERS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CLIPSETUP_UI"), std::string::npos) << r.err;
}

namespace {

// status is the raw value from waitpid, to be read with the W* macros. If no pseudo-terminal can
// be opened, reached_idle stays false and the caller's ASSERT on it stops the test.
struct SignalRun {
    int status = 0;
    std::string transcript;
    termios before{}, idle{}, after{};
    bool reached_idle = false;
};

// Runs clipsetup on a pseudo-terminal until it sits idle in its message loop, sends it
// sig, and notes the terminal's modes before, while idle and after the end.
SignalRun signal_idle_run(const Sandbox& box, int sig) {
    SignalRun out;
    fs::path transcript = box.root() / "signal.jsonl";
    // The caller runs every signal in one sandbox, so the last run's transcript is still there.
    // Its settext event would make the loop below believe at once that the new program is idle.
    fs::remove(transcript);
    std::string home = box.home().string();
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return out;
    }
    tcgetattr(slave, &out.before);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        // Makes the slave the controlling terminal and standard input, output and error of a new
        // session, so the program sees a real terminal. The variables unset below could otherwise
        // be inherited and choose another display.
        login_tty(slave);
        setenv("CLIPSETUP_HOME", home.c_str(), 1);
        setenv("CLIPSETUP_TRANSCRIPT", transcript.c_str(), 1);
        setenv("TERM", "xterm", 1);
        unsetenv("CLIPSETUP_ANSWERS");
        unsetenv("CLIPSETUP_UI");
        execl(CLIPSETUP_EXE, CLIPSETUP_EXE, static_cast<char*>(nullptr));
        // _exit, not exit: the forked copy must not run the test program's exit handlers or flush
        // its buffers a second time. 127 matches none of the expected codes, so a failed exec
        // shows as a failure.
        _exit(127);
    }
    test_support::end_with_test(pid);
    // The slave stays open here too, so its modes can be read after the program is gone.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    // At most 1000 rounds of 10 ms, about 10 s. Each round first empties the terminal, since a
    // full one would block the program before it gets to its settext event.
    for (int i = 0; i < 1000 && !out.reached_idle; ++i) {
        while (read(master, buf, sizeof buf) > 0) {
        }
        usleep(10000);
        out.reached_idle =
            test_support::read_file(transcript).find("\"settext\"") != std::string::npos;
    }
    // The first settext is followed by more start-up steps, so the program gets 50 ms to go on to
    // its wait before its modes are read and the signal is sent.
    usleep(50000);
    tcgetattr(slave, &out.idle);
    kill(pid, sig);
    // Drain the terminal so the program never blocks writing to it; give up after 10 s.
    int waited = 0;
    while (waitpid(pid, &out.status, WNOHANG) == 0) {
        if (read(master, buf, sizeof buf) <= 0) {
            usleep(1000);
            // Counts just the rounds with nothing to read, 10000 of 1 ms each. The test for
            // equality sends SIGKILL once, and the loop goes on until the process is reaped; the
            // caller then sees a death by signal and fails.
            if (++waited == 10000) {
                kill(pid, SIGKILL);
            }
        }
    }
    tcgetattr(slave, &out.after);
    close(master);
    close(slave);
    out.transcript = test_support::read_file(transcript);
    return out;
}

}  // namespace

// On a terminal the idle program waits for the user; a signal then ends the run with
// 128 + its number, the terminal restored and the transcript closed with the exit. That
// holds for every signal whose default would end the program, SIGPIPE included.
TEST(Startup, SignalEndsTheRunWith128PlusItsNumber) {
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPIPE};
    Sandbox box;
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        SignalRun r = signal_idle_run(box, sig);
        ASSERT_TRUE(r.reached_idle) << r.transcript;
        EXPECT_FALSE(r.idle.c_lflag & ICANON) << "the display had the terminal raw";
        // A shell also reports 128 + n for a program killed by signal n, so the code alone would
        // not tell the two apart. Here the program must catch the signal and exit by itself:
        // SIGTERM, 15, gives 143.
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(r.status), 128 + sig);
        std::string exit_line = "{\"ev\":\"exit\",\"code\":" + std::to_string(128 + sig) + "}\n";
        // Guards the subtraction below: with a shorter transcript the unsigned difference would
        // wrap round and substr would throw. The newline in exit_line also proves that the last
        // line was written whole.
        ASSERT_GE(r.transcript.size(), exit_line.size());
        EXPECT_EQ(r.transcript.substr(r.transcript.size() - exit_line.size()), exit_line)
            << r.transcript;
        EXPECT_EQ(r.after.c_lflag, r.before.c_lflag);
        EXPECT_EQ(r.after.c_iflag, r.before.c_iflag);
        EXPECT_EQ(r.after.c_oflag, r.before.c_oflag);
    }
}

// A record file that cannot be created stops the terminal display from starting with a
// message about that file alone: advice on TERM or on other back ends would mislead.
TEST(Startup, RecordFileThatCannotBeCreatedIsSaidAlone) {
    Sandbox box;
    std::string home = box.home().string();
    std::string record = box.root().string();  // a folder: no file can be created there
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        login_tty(slave);
        setenv("CLIPSETUP_HOME", home.c_str(), 1);
        setenv("CLIPSETUP_RECORD", record.c_str(), 1);
        setenv("TERM", "xterm", 1);
        unsetenv("CLIPSETUP_ANSWERS");
        unsetenv("CLIPSETUP_UI");
        // With no desktop named in the environment, and no answers or back end chosen, the
        // terminal is what the program is left with.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(CLIPSETUP_EXE, CLIPSETUP_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    test_support::end_with_test(pid);
    // The program must hold the last open slave. If this copy stayed open, the blocking read below
    // would never see the end of the terminal and the test would hang.
    close(slave);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) {  // EIO once the program is gone
        output.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 102) << output;
    EXPECT_NE(output.find("cannot create the record file " + record + ": Is a directory"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("TERM"), std::string::npos) << output;
}

// Start-up asks the registration database for the main product only from Windows 3.1 on,
// and always closes the key it opened.
TEST(Startup, RegistryLookupAtStartUp) {
    // One machine and the registry operations expected of it, each with its result, in order; an
    // empty list means that the registry must not be asked at all.
    struct Case {
        const char* version;
        std::string reg;
        std::vector<std::string> ops;  // "op:result"
    };
    const std::string entry = "HKEY_CLASSES_ROOT\\QXPRO\\protocol\\StdFileEditing";
    // In turn: no key, so the open gives 2 and there is nothing to close; version 3.00, where the
    // key exists but is not looked up; key and server found; and a key holding just a verb, where
    // the query gives 2 and the key must still be closed.
    const Case cases[] = {
        {"3.10", "REGEDIT\n", {"open:2"}},
        {"3.00", ("REGEDIT\n" + entry + "\\server = C:\\APP\\MAIN.EXE\n"), {}},
        {"3.10",
         ("REGEDIT\n" + entry + "\\server = C:\\APP\\MAIN.EXE\n"),
         {"open:0", "query:0", "close:0"}},
        {"3.10", ("REGEDIT\n" + entry + "\\verb = edit\n"), {"open:0", "query:2", "close:0"}},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.machine_ini(std::string("[windows]\nversion = ") + c.version +
                        "\n[drives]\nC = drive_c\n");
        box.reg_dat(c.reg);
        auto r = box.run({.answers = test_support::kEndAtDialog});
        ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
        std::vector<std::string> ops;
        for (const Json& e : r.of("reg")) {
            ops.push_back(e["op"].string + ":" + std::to_string(e["result"].integer()));
        }
        EXPECT_EQ(ops, c.ops) << c.version << " " << c.reg;
    }
}
