// WinExec's stand-in for the collection's browser: when no host program, and no runner,
// can start "qxbrowse.exe", our own browser starts on the collection's host path.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/builtin_programs.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modules.h"
#include "tests/support/json.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::Json;

namespace {

namespace k = platform::kernel;

class WinExecBuiltinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::transcript::set_sink([this](const std::string& l) { lines.push_back(l); });
        fs::create_directories(tmp / "c" / "ART" / "CLIPART");
        fs::create_directories(tmp / "c" / "ART" / "NOINDEX");
        fs::create_directories(tmp / "c" / "A");
        test_support::write_file(tmp / "c" / "ART" / "CLIPART" / "DIR.FLD", "x");
        fs::create_directories(tmp / "d" / "INSTALL");
        config.home = tmp.path();
        config.drives['C'] = {'C', tmp / "c"};
        // A current directory that is not the root: "C:" alone names it, not C:\.
        fs::create_directories(tmp / "c" / "WORK");
        config.drives['C'].cwd = "\\WORK";
        config.drives['D'] = {'D', tmp / "d"};
        config.current_drive = 'C';
        platform::machine::install(config);
        platform::modules::register_program("_QTV_STF", "D:\\INSTALL\\SETUP.EXE", nullptr, 0);
        // The browser is played by a script: it notes its words beside the collection and
        // prints what a gallery writer prints, ending with the index's path.
        player = tmp / "host" / "player";
        test_support::write_file(
            player,
            "#!/bin/sh\n"
            "echo \"$0|$1|$2|$#\" > \"$(dirname \"$2\")/player.tmp\"\n"
            "mv \"$(dirname \"$2\")/player.tmp\" \"$(dirname \"$2\")/player.rec\"\n"
            "echo a line before\n"
            "echo /gallery/index.html\n"
            "exit ${PLAYER_EXIT:-0}\n");
        fs::permissions(player, fs::perms::owner_all);
        k::testing::set_builtin_host(player, 0);
        // Whether there is a desktop is the test's to say: an environment that names one
        // must not count.
        const char* display = std::getenv("DISPLAY");
        saved_display = display ? std::optional<std::string>(display) : std::nullopt;
        setenv("DISPLAY", ":99", 1);
    }
    void TearDown() override {
        if (saved_display) {
            setenv("DISPLAY", saved_display->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        k::testing::set_builtin_host({}, -1);
        unsetenv("PLAYER_EXIT");
        platform::transcript::set_sink(nullptr);
        platform::reset_system();
    }

    void reinstall() { platform::machine::install(config); }

    std::vector<Json> events() const {
        std::vector<Json> out;
        for (const std::string& l : lines) {
            Json j = test_support::parse_json(l);
            if (j["ev"].string == "winexec") {
                out.push_back(j);
            }
        }
        return out;
    }

    // What the player noted, waited for a bounded time (a detached one returns at once).
    std::string noted(const fs::path& dir) const {
        const fs::path rec = dir / "player.rec";
        for (int i = 0; i < 2000 && !fs::exists(rec); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fs::exists(rec) ? test_support::read_file(rec) : "";
    }

    test_support::TempDir tmp;
    platform::machine::Config config;
    std::vector<std::string> lines;
    fs::path player;
    std::optional<std::string> saved_display;
};

const fs::path kArt = "c/ART/CLIPART";

// Without a desktop the gallery is written before WinExec returns, and its index noted.
TEST_F(WinExecBuiltinTest, WithoutADesktopTheGalleryIsWrittenBeforeWinExecReturns) {
    const fs::path dir = tmp / kArt;
    struct Case {
        const char* cmdline;
        fs::path arg;  // what the browser is given
    } cases[] = {
        {"qxbrowse.exe C:\\ART\\CLIPART\\dir.fld", dir / "DIR.FLD"},
        {"QXBROWSE C:\\ART\\CLIPART\\DIR.FLD extra", dir / "DIR.FLD"},
        {"C:\\NOWHERE\\QxBrowse.Exe c:\\art\\clipart", dir},
        // A collection without its dir.fld: the folder it names.
        {"QXBROWSE.EXE C:\\ART\\NOINDEX\\DIR.FLD", tmp / "c" / "ART" / "NOINDEX"},
        {"QXBROWSE.EXE C:\\A\\dir.fld", tmp / "c" / "A"},
        {"QXBROWSE.EXE C:\\DIR.FLD", tmp / "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmdline);
        lines.clear();
        const fs::path rec = c.arg.parent_path() / "player.rec";
        fs::remove(rec);
        UINT result = WinExec(c.cmdline, SW_SHOW);
        EXPECT_GT(result, 31u);
        // Already there: WinExec waited.
        ASSERT_TRUE(fs::exists(rec));
        EXPECT_EQ(test_support::read_file(rec),
                  player.string() + "|--browse|" + c.arg.string() + "|2\n");
        EXPECT_EQ(k::builtin_gallery(), "/gallery/index.html");
        auto e = events();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0]["how"].string, "builtin");
        EXPECT_EQ(e[0]["result"].integer(), static_cast<int64_t>(result));
    }
}

// With a desktop the browser is a program of its own, as a host program would be.
TEST_F(WinExecBuiltinTest, WithADesktopTheBrowserStartsDetached) {
    k::testing::set_builtin_host(player, 1);
    EXPECT_GT(WinExec("qxbrowse.exe C:\\ART\\CLIPART\\dir.fld", SW_SHOW), 31u);
    EXPECT_EQ(noted(tmp / kArt),
              player.string() + "|--browse|" + (tmp / kArt / "DIR.FLD").string() + "|2\n");
    EXPECT_EQ(k::builtin_gallery(), "");
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // never a child of ours
    EXPECT_EQ(events().at(0)["how"].string, "builtin");
}

// The stand-in comes last: a host program, then a runner, win over it; turned off, or for
// any other name, nothing changes; and what it cannot start is an error below 32.
TEST_F(WinExecBuiltinTest, ItComesAfterEveryOtherWayAndOnlyForItsName) {
    const std::string line = "QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD";
    const fs::path own = tmp / "d" / "INSTALL" / "QXBROWSE.EXE";
    const fs::path runner = tmp / "host" / "runner";
    test_support::write_file(runner, "#!/bin/sh\ntouch \"$1.ran\"\n");
    fs::permissions(runner, fs::perms::owner_all);
    test_support::write_file(tmp / "c" / "ART" / "PLAIN", "not a folder");
    struct Case {
        const char* what;
        const char* file;  // QXBROWSE.EXE in the program's folder: "host", "dos" or none
        bool with_runner;
        bool builtin;
        std::string cmdline;
        const char* how;  // "" when nothing starts
        UINT result;      // 0: any instance above 31
    } cases[] = {
        {"a host program of that name", "host", false, true, line, "host", 0},
        {"a program file and a runner", "dos", true, true, line, "runner", 0},
        {"a program file and no runner", "dos", false, true, line, "builtin", 0},
        {"nowhere", nullptr, false, true, line, "builtin", 0},
        {"turned off, nowhere", nullptr, false, false, line, "", 2},
        {"turned off, a program file", "dos", false, false, line, "", 11},
        {"another name", nullptr, false, true, "QXVIEW.EXE C:\\ART\\CLIPART\\DIR.FLD", "", 2},
        {"another name as long", nullptr, false, true, "QXVIEWER.EXE C:\\ART\\CLIPART\\DIR.FLD", "",
         2},
        {"no argument", nullptr, false, true, "QXBROWSE.EXE", "", 2},
        {"an argument that is not there", nullptr, false, true, "QXBROWSE.EXE C:\\NONE\\DIR.FLD",
         "", 2},
        {"a folder file named otherwise", nullptr, false, true,
         "QXBROWSE.EXE C:\\ART\\CLIPART\\X.FLD", "", 2},
        {"a folder file named otherwise, as long", nullptr, false, true,
         "QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLX", "", 2},
        {"a folder file below a file", nullptr, false, true, "QXBROWSE.EXE C:\\ART\\PLAIN\\DIR.FLD",
         "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(own);
        if (c.file) {
            test_support::write_file(own, std::string(c.file) == "host" ? "#!/bin/sh\n" : "MZ");
            fs::permissions(
                own, std::string(c.file) == "host" ? fs::perms::owner_all : fs::perms::owner_read);
        }
        config.runner =
            c.with_runner ? std::vector<std::string>{runner.string()} : std::vector<std::string>{};
        config.builtin_programs = c.builtin;
        reinstall();
        lines.clear();
        UINT result = WinExec(c.cmdline.c_str(), SW_SHOW);
        if (c.result == 0) {
            EXPECT_GT(result, 31u);
        } else {
            EXPECT_EQ(result, c.result);
        }
        auto e = events();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].has("how") ? e[0]["how"].string : "", c.how);
    }
}

// A signal that comes while WinExec waits for the gallery (with a handler that does not
// restart calls) neither loses the index's path nor ends the wait early.
TEST_F(WinExecBuiltinTest, ASignalDuringTheWaitLosesNothing) {
    test_support::write_file(player, "#!/bin/sh\nsleep 0.3\necho /gallery/late.html\n");
    fs::permissions(player, fs::perms::owner_all);
    struct sigaction tick = {};
    struct sigaction old = {};
    tick.sa_handler = [](int) {};
    sigaction(SIGALRM, &tick, &old);  // no SA_RESTART
    itimerval every{{0, 20000}, {0, 20000}};
    itimerval none{};
    setitimer(ITIMER_REAL, &every, nullptr);
    UINT result = WinExec("QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD", SW_SHOW);
    setitimer(ITIMER_REAL, &none, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GT(result, 31u);
    EXPECT_EQ(k::builtin_gallery(), "/gallery/late.html");
}

// However much the browser prints, its last line is the index.
TEST_F(WinExecBuiltinTest, TheLastLineIsTheIndexHoweverMuchComesBefore) {
    test_support::write_file(player,
                             "#!/bin/sh\n"
                             "i=0; while [ $i -lt 500 ]; do\n"
                             "  echo 'a line of what a writer might say on its way to the end'\n"
                             "  i=$((i + 1)); done\n"
                             "echo /gallery/after.html\n");
    fs::permissions(player, fs::perms::owner_all);
    EXPECT_GT(WinExec("QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD", SW_SHOW), 31u);
    EXPECT_EQ(k::builtin_gallery(), "/gallery/after.html");
}

// What is kept of the writer's output is bounded at 16 KB: a last line that fits with its
// newline comes whole, and of a longer one only the end that fits is kept.
TEST_F(WinExecBuiltinTest, WhatIsKeptOfTheOutputIsBoundedAt16KB) {
    constexpr size_t kCap = 16 * 1024;
    for (size_t length : {kCap - 1, kCap, kCap + 1024, size_t{1} << 20}) {
        SCOPED_TRACE(length);
        test_support::write_file(
            player, "#!/bin/sh\necho a line before\nhead -c " + std::to_string(length) +
                        " /dev/zero | tr '\\0' x | sed 's/^/L" + std::to_string(length) +
                        "/' | head -c " + std::to_string(length) + "\necho\n");
        fs::permissions(player, fs::perms::owner_all);
        ASSERT_GT(WinExec("QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD", SW_SHOW), 31u);
        const std::string head = "L" + std::to_string(length);
        const std::string line = head + std::string(length - head.size(), 'x');
        EXPECT_EQ(k::builtin_gallery(), length < kCap ? line : line.substr(length - (kCap - 1)));
    }
}

// The wait for the gallery leaves no descriptor open, whether the writer works or fails.
TEST_F(WinExecBuiltinTest, TheWaitLeavesNoDescriptorOpen) {
    auto open_descriptors = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) {
            ++n;
        }
        return n;
    };
    const size_t before = open_descriptors();
    for (const char* exit_code : {"0", "1"}) {
        SCOPED_TRACE(exit_code);
        setenv("PLAYER_EXIT", exit_code, 1);
        for (int i = 0; i < 3; ++i) {
            WinExec("QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD", SW_SHOW);
        }
        EXPECT_EQ(open_descriptors(), before);
    }
}

// A gallery writer that fails, or a player that cannot start, is no started program.
TEST_F(WinExecBuiltinTest, AFailedGalleryIsNotAStart) {
    setenv("PLAYER_EXIT", "1", 1);
    EXPECT_EQ(WinExec("QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD", SW_SHOW), 0u);
    EXPECT_EQ(k::builtin_gallery(), "");
    unsetenv("PLAYER_EXIT");
    fs::permissions(player, fs::perms::owner_read);
    EXPECT_EQ(WinExec("QXBROWSE.EXE C:\\ART\\CLIPART\\DIR.FLD", SW_SHOW), 5u);
    EXPECT_FALSE(events().back().has("how"));
}

}  // namespace
