#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modules.h"
#include "tests/support/json.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::Json;

namespace {

// What the fixture program wrote down of its start.
struct Record {
    bool found = false;
    std::vector<std::string> argv;
    std::map<std::string, std::vector<std::string>> fields;
    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() || it->second.empty() ? "" : it->second.front();
    }
};

class WinExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::transcript::set_sink([this](const std::string& l) { lines.push_back(l); });
        fs::create_directories(tmp / "c" / "WORK");
        fs::create_directories(tmp / "d" / "INSTALL");
        config.home = tmp.path();
        config.drives['C'] = {'C', tmp / "c"};
        config.drives['C'].cwd = "\\WORK";
        config.drives['D'] = {'D', tmp / "d"};
        config.current_drive = 'C';
        // The built-in stand-ins have tests of their own (winexec_builtin_test.cpp).
        config.builtin_programs = false;
        platform::machine::install(config);
        platform::modules::register_program("_QTV_STF", "D:\\INSTALL\\SETUP.EXE", nullptr, 0);
    }
    void TearDown() override {
        platform::transcript::set_sink(nullptr);
        platform::reset_system();
    }

    void reinstall() { platform::machine::install(config); }

    // The fixture program as the host file tmp/relative.
    fs::path place(const std::string& relative, fs::perms perms = fs::perms::owner_all) const {
        fs::path p = tmp / relative;
        fs::create_directories(p.parent_path());
        fs::copy_file(CLIP_FIXTURE_PROGRAM, p, fs::copy_options::overwrite_existing);
        fs::permissions(p, perms);
        return p;
    }

    // Waits, a bounded time, for the record the fixture leaves in its directory.
    static Record wait_record(const fs::path& dir,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        Record r;
        fs::path file = dir / "fixture.rec";
        auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(file) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!fs::exists(file)) {
            return r;
        }
        r.found = true;
        std::string text = test_support::read_file(file);
        size_t start = 0;
        while (start < text.size()) {
            size_t end_of_line = text.find('\n', start);
            std::string line = text.substr(start, end_of_line - start);
            start = end_of_line == std::string::npos ? text.size() : end_of_line + 1;
            size_t eq = line.find('=');
            std::string key = line.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
            (key == "argv" ? r.argv : r.fields[key]).push_back(value);
        }
        return r;
    }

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

    test_support::TempDir tmp;
    platform::machine::Config config;
    std::vector<std::string> lines;
};

TEST_F(WinExecTest, StartsAHostProgramWithItsWordsAsWritten) {
    fs::path prog = place("c/CLIPART/FIXTURE.EXE");
    char cmd[128] = "C:\\CLIPART\\FIXTURE.EXE  C:\\CLIPART\\DIR.FLD\t/x  a\\..\\b   ";
    UINT result = WinExec(cmd, SW_SHOW);
    EXPECT_GT(result, 31u);
    Record r = wait_record(prog.parent_path());
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.argv,
              (std::vector<std::string>{prog.string(), "C:\\CLIPART\\DIR.FLD", "/x", "a\\..\\b"}));
    EXPECT_EQ(r["cwd"], prog.parent_path().string()) << "it starts in its own directory";

    std::vector<Json> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["cmdline"].string, cmd);
    EXPECT_EQ(ev[0]["show"].integer(), SW_SHOW);
    EXPECT_EQ(ev[0]["result"].integer(), result);

    // Each start is an instance of its own.
    fs::remove(prog.parent_path() / "fixture.rec");
    UINT again = WinExec("c:\\clipart\\fixture", SW_SHOWNORMAL);
    EXPECT_GT(again, 31u);
    EXPECT_NE(again, result);
    EXPECT_EQ(again, result + 1) << "each start gets the next value";
    ASSERT_TRUE(wait_record(prog.parent_path()).found) << "the lower-case name, .EXE added";

    // The extension goes to the file's name, whatever its directories are called.
    fs::path dotted = place("c/APP.V2/FIXTURE.EXE");
    EXPECT_GT(WinExec("C:\\APP.V2\\FIXTURE", SW_SHOW), 31u);
    EXPECT_TRUE(wait_record(dotted.parent_path()).found);
}

TEST_F(WinExecTest, ABareNameIsSearchedForAsWindowsDoes) {
    // The places in the order Windows searches them: the current directory, the Windows
    // and system directories, the program's own, then the machine's PATH.
    const std::vector<std::string> places = {"c/WORK",    "c/WINDOWS", "c/WINDOWS/SYSTEM",
                                             "d/INSTALL", "d/UTIL",    "c/TOOLS"};
    config.program_path = {"C:\\NOWHERE", "D:\\UTIL\\", "C:\\TOOLS"};
    reinstall();
    for (const std::string& dir : places) {
        place(dir + "/FIXTURE.EXE");
    }
    // Take the program away from the first place, then the next: each time the next
    // place is where it starts from.
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(places[i]);
        fs::path dir = tmp / places[i];
        EXPECT_GT(WinExec("Fixture /arg", SW_SHOW), 31u);
        Record r = wait_record(dir);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.argv, (std::vector<std::string>{(dir / "FIXTURE.EXE").string(), "/arg"}));
        fs::remove(dir / "FIXTURE.EXE");
        fs::remove(dir / "fixture.rec");
    }
    EXPECT_EQ(WinExec("Fixture /arg", SW_SHOW), 2u) << "in none of them";
}

TEST_F(WinExecTest, WhatCannotBeStartedGivesTheWindowsError) {
    fs::create_directories(tmp / "c" / "WORK" / "PROG.EXE");
    fs::create_directories(tmp / "c" / "WINDOWS");
    test_support::write_file(tmp / "c" / "WINDOWS" / "TEXT.EXE", "MZ not for this host");
    fs::permissions(tmp / "c" / "WINDOWS" / "TEXT.EXE", fs::perms::owner_all);
    test_support::write_file(tmp / "c" / "WORK" / "PLAIN.EXE", "MZ");
    fs::path elf = place("c/WORK/NOEXEC.EXE", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* cmdline;
        UINT result;
    } cases[] = {
        {"C:\\MISSING.EXE", 2},
        {"MISSING dir.fld", 2},
        {"C:\\NODIR\\PROG.EXE", 3},
        {"Q:\\PROG.EXE", 3},
        {"PROG.EXE", 2},  // a directory of that name
        {"C:\\WORK\\PROG.EXE", 2},
        {"", 2},
        {"  \t ", 2},
        {"LONGPROGRAM.EXE", 2},
        {"C:\\WORK\\", 2},  // a folder's path, its name empty: ".EXE" is no program
        {"C:", 2},
        {"PLAIN", 11},       // no execute permission
        {"TEXT.EXE", 11},    // executable, but neither a binary nor a script of the host
        {"NOEXEC.EXE", 11},  // a host binary without execute permission
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmdline);
        lines.clear();
        EXPECT_EQ(WinExec(c.cmdline, SW_SHOW), c.result);
        std::vector<Json> ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0]["result"].integer(), c.result);
    }
    EXPECT_FALSE(fs::exists(elf.parent_path() / "fixture.rec"));
    lines.clear();
    EXPECT_EQ(WinExec(nullptr, SW_SHOW), 2u);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(events()[0]["cmdline"].is_null());
}

TEST_F(WinExecTest, ALineWithoutItsEndInTheBufferIsNotStarted) {
    fs::path prog = place("c/WORK/FIXTURE.EXE");
    // Exactly the program's 128 bytes, no terminator: reading on would leave the block.
    std::vector<char> cmd(128, ' ');
    std::memcpy(cmd.data(), "FIXTURE", 7);
    auto* heap = new char[128];
    std::memcpy(heap, cmd.data(), 128);
    EXPECT_LE(WinExec(heap, SW_SHOW), 31u);
    delete[] heap;
    std::vector<Json> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["cmdline"].string.size(), 128u);

    // 127 characters and the terminator fill it and start.
    cmd[127] = 0;
    EXPECT_GT(WinExec(cmd.data(), SW_SHOW), 31u);
    EXPECT_TRUE(wait_record(prog.parent_path()).found);
}

TEST_F(WinExecTest, AProgramFileGoesThroughTheRunnerWhenThereIsOne) {
    test_support::write_file(tmp / "d" / "INSTALL" / "QXBROWSE.EXE", "MZ a program of the machine");
    EXPECT_EQ(WinExec("QXBROWSE.EXE C:\\CLIPART\\DIR.FLD", SW_SHOW), 11u);

    fs::path runner = place("host/bin/runner");
    config.runner = {runner.string(), "--fixed", "-x"};
    reinstall();
    EXPECT_GT(WinExec("QXBROWSE.EXE C:\\CLIPART\\DIR.FLD", SW_SHOW), 31u);
    Record r = wait_record(tmp / "d" / "INSTALL");
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.argv, (std::vector<std::string>{runner.string(), "--fixed", "-x",
                                                (tmp / "d" / "INSTALL" / "QXBROWSE.EXE").string(),
                                                "C:\\CLIPART\\DIR.FLD"}));

    // A script the host knows, however short, is the host's to start, not the runner's:
    // "#!" alone names no interpreter, so the host refuses it (with an error of its own).
    const fs::path bare = tmp / "c" / "WORK" / "BARE.BAT";
    test_support::write_file(bare, "#!");
    fs::permissions(bare, fs::perms::owner_all);
    EXPECT_LT(WinExec("BARE.BAT", SW_SHOW), 32u);

    // A runner that has changed since machine.ini was read fails to start.
    struct Case {
        const char* what;
        std::function<void()> change;
        UINT result;
    } cases[] = {
        {"no longer executable", [&] { fs::permissions(runner, fs::perms::owner_read); }, 5},
        {"below a file", [&] { config.runner = {(runner / "x").string()}; }, 3},
        {"gone", [&] { fs::remove(runner); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        reinstall();
        EXPECT_EQ(WinExec("QXBROWSE.EXE", SW_SHOW), c.result);
    }
}

TEST_F(WinExecTest, AHostScriptStartsDirectly) {
    fs::path script = tmp / "c" / "WORK" / "RUN.BAT";
    test_support::write_file(script,
                             "#!/bin/sh\necho \"$0|$1|$2\" > script.rec.tmp\n"
                             "mv script.rec.tmp script.rec\n");
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_GT(WinExec("RUN.BAT C:\\A.TXT b", SW_SHOW), 31u);
    fs::path rec = script.parent_path() / "script.rec";
    for (int i = 0; i < 2000 && !fs::exists(rec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(test_support::read_file(rec), script.string() + "|C:\\A.TXT|b\n");
}

TEST_F(WinExecTest, TheProgramKeepsNothingOfTheInstaller) {
    fs::path prog = place("c/WORK/FIXTURE.EXE");
    // A descriptor without close-on-exec, a held signal and an ignored one.
    int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 3);
    sigset_t usr1;
    sigset_t old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old_mask);
    struct sigaction ignore = {};
    struct sigaction old_usr2 = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &old_usr2);

    UINT result = WinExec("FIXTURE", SW_SHOW);

    sigaction(SIGUSR2, &old_usr2, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(fd);
    ASSERT_GT(result, 31u);
    Record r = wait_record(prog.parent_path());
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r["fds"], "0,1,2");
    EXPECT_EQ(r.fields["std"],
              (std::vector<std::string>{"/dev/null read", "/dev/null write", "/dev/null write"}));
    EXPECT_EQ(r["session_leader"], "1");
    // Neither the program nor the helper that started it is left as a child of ours.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(r["sigblk"], "0000000000000000");
    // Signals 32 and 33 belong to the C library (its SIGRTMIN is 34), which sets them up
    // itself; every signal a program can use is at its default.
    const uint64_t libc_own = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(std::stoull(r["sigign"], nullptr, 16) & ~libc_own, 0u) << r["sigign"];
    EXPECT_EQ(SIGRTMIN, 34);
}

}  // namespace
