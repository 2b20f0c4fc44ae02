// Signals in the middle of a copy. SIGTERM, SIGINT and SIGHUP end the run with 128 + the
// signal's number, the transcript closed by its exit line, no temporary file left and
// every file already in place whole; SIGKILL leaves what it leaves, and the next run into
// the same destination removes it and completes the installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/install_fixture.h"
#include "tests/support/reaper.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using faults::Install;
using faults::kAskPath;

namespace {

// A slow disk under one section: its files stay half-written long enough for the signal
// to come while they are, and the sections before it are complete by then.
std::string slow_section() {
    return "call=copy_file_range:write*:pwrite*,errno=none,delay=300000,path=DEST/GOV01/" +
           faults::temp_glob();
}

std::string with_dest(std::string rules, const Install& in) {
    for (size_t at; (at = rules.find("DEST")) != std::string::npos;) {
        rules.replace(at, 4, in.dest.string());
    }
    return rules;
}

// Starts an installation and waits until it is copying the slow section and has finished
// some file elsewhere (on a loaded machine the workers may all meet the slow section first).
std::unique_ptr<faults::Child> start_copy(const Install& in) {
    auto child = std::make_unique<faults::Child>(
        CLIPSETUP_EXE, in.args(),
        in.env(with_dest(slow_section(), in), std::string(kAskPath) + "box no\n"), in.box.root());
    bool copying = faults::wait_until([&] {
        return !faults::being_written(child->pid(), in.dest / "GOV01").empty() &&
               in.missing_files().size() < in.files.size();
    });
    EXPECT_TRUE(copying) << test_support::read_file(in.box.root() / "transcript.jsonl");
    return child;
}

// The run after an interrupted one completes the installation into the same folder.
void rerun_completes(const Install& in) {
    auto r = in.run("", std::string(kAskPath) + "box no\n");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.of("copy").size(), 1u) << r.transcript;
    EXPECT_EQ(r.of("copy")[0]["result"].integer(), 0);
    EXPECT_EQ(faults::box_texts(r).back(), "Installation complete.\nStart Ondrix Browser?");
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    EXPECT_EQ(test_support::read_file(in.dest / "README.TXT"), "kept as it is\n");
}

TEST(Interrupt, SignalsEndTheCopyWith128PlusTheirNumberAndLeaveNoHalfFile) {
    REQUIRE_INSTALLER();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Install in(12, 4000);
        in.put("README.TXT", "kept as it is\n");
        auto child = start_copy(in);
        child->signal(sig);
        faults::Output o = child->wait();
        EXPECT_EQ(o.code, 128 + sig) << o.err;

        std::string transcript = test_support::read_file(in.box.root() / "transcript.jsonl");
        std::string last = transcript.substr(transcript.rfind('\n', transcript.size() - 2) + 1);
        EXPECT_EQ(last, "{\"ev\":\"exit\",\"code\":" + std::to_string(128 + sig) + "}\n");
        EXPECT_EQ(transcript.find("\"ev\":\"copy\""), std::string::npos) << "the copy ended first";

        EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
        EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
        EXPECT_LT(in.missing_files().size(), in.files.size()) << "nothing was copied";
        EXPECT_FALSE(in.missing_files().empty()) << "everything was copied";
        rerun_completes(in);
    }
}

TEST(Interrupt, RunAfterAKilledCopyRemovesItsTemporaryFilesAndCompletes) {
    REQUIRE_INSTALLER();
    Install in(12, 4000);
    in.put("README.TXT", "kept as it is\n");
    // A file of the user's own that only looks like a temporary name is not touched.
    in.put("GOV01/~clipsetup-notes", "mine");
    auto child = start_copy(in);
    child->signal(SIGKILL);
    faults::Output o = child->wait();
    EXPECT_EQ(o.code, 128 + SIGKILL);
    // Unnamed files go with the process; named ones are there for the next run to remove.
    EXPECT_EQ(in.temporaries().empty(), !faults::named_temporaries()) << "the killed run's files";
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    rerun_completes(in);
    EXPECT_EQ(test_support::read_file(in.dest / "GOV01/~clipsetup-notes"), "mine");
}

// A signal while a retried file is being written removes that file too. With one worker
// (the copy runs on one core) the jobs go in list order: the first fails once, the next
// nine are complete already, the tenth is slow, so that the retry comes after it and its
// temporary name ("...-0") is shorter than the one before it ("...-10") in the worker's
// slot; a slow disk under both holds them until the signal comes.
TEST(Interrupt, ASignalAfterARetryRemovesTheRetriedFile) {
    REQUIRE_INSTALLER();
    if (!faults::named_temporaries()) {
        GTEST_SKIP() << "unnamed files leave nothing for a signal to remove (the .named run)";
    }
    Install in(12, 4000);
    in.put("README.TXT", "kept as it is\n");
    for (int i = 1; i <= 9; ++i) {
        std::string name = "BUS01/BUS0100" + std::to_string(i) + ".WMF";
        in.put(name, in.files.at(name));
    }
    std::string src = in.medium.string() + "/clipart/BUS01000.WMF";
    std::string rules =
        "call=copy_file_range,errno=EXDEV,path=" + src +
        ";call=read:pread*,errno=EIO,mode=once,path=" + src +
        ";call=copy_file_range:write*,errno=none,delay=400000,path=" + in.dest.string() +
        "/BUS01/~clipsetup-*0";
    fs::path transcript = in.box.root() / "transcript.jsonl";
    std::vector<std::string> args{"-c", "0", CLIPSETUP_EXE, in.medium.string()};
    faults::Child child("/usr/bin/taskset", args,
                        in.env(rules, std::string(kAskPath) + "box retry ~ Cannot read\nbox no\n"),
                        in.box.root());
    // The retry was asked for; then the retried file (job 0) is being written.
    bool retried = faults::wait_until([&] {
        return test_support::read_file(transcript).find("Cannot read") != std::string::npos;
    });
    ASSERT_TRUE(retried) << test_support::read_file(transcript);
    bool writing = faults::wait_until([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(in.dest / "BUS01", ec)) {
            std::string n = e.path().filename().string();
            if (faults::is_temporary(n) && n.size() > 2 && n.substr(n.size() - 2) == "-0") {
                return true;
            }
        }
        return false;
    });
    ASSERT_TRUE(writing);
    child.signal(SIGTERM);
    faults::Output o = child.wait();
    EXPECT_EQ(o.code, 128 + SIGTERM) << o.err;
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
}

// The terminal back end: the user takes the default destination with Enter and adds to
// it with Y; a SIGTERM during the copy then ends the run with 143 and the terminal's modes
// as they were before the program took it.
TEST(Interrupt, OnTheTerminalTheSignalAlsoRestoresItsModes) {
    REQUIRE_INSTALLER();
    Install in(12, 4000);
    in.put("README.TXT", "kept as it is\n");
    fs::path transcript = in.box.root() / "transcript.jsonl";
    auto env = in.env(with_dest(slow_section(), in), "");
    env.erase("CLIPSETUP_ANSWERS");
    env["CLIPSETUP_UI"] = "tty";
    env["TERM"] = "xterm";
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) {
        env_strings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    for (auto& e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string exe = CLIPSETUP_EXE, medium = in.medium.string();
    char* argv[] = {exe.data(), medium.data(), nullptr};

    int master = -1, slave = -1;
    struct winsize size = {30, 100, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{}, after{};
    tcgetattr(slave, &before);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        login_tty(slave);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    test_support::end_with_test(pid);
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    auto drain = [&] {
        while (read(master, buf, sizeof buf) > 0) {
        }
    };
    bool asked = faults::wait_until([&] {
        drain();
        return test_support::read_file(transcript).find("\"ev\":\"dialog\"") != std::string::npos;
    });
    EXPECT_TRUE(asked) << test_support::read_file(transcript);
    usleep(100000);
    ASSERT_EQ(write(master, "\r", 1), 1);
    usleep(300000);
    ASSERT_EQ(write(master, "y", 1), 1);
    bool copying = faults::wait_until([&] {
        drain();
        return !faults::being_written(pid, in.dest / "GOV01").empty();
    });
    EXPECT_TRUE(copying) << test_support::read_file(transcript);
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = faults::wait_until([&] {
        drain();
        return waitpid(pid, &status, WNOHANG) == pid;
    });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    tcgetattr(slave, &after);
    close(master);
    close(slave);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    std::string text = test_support::read_file(transcript);
    std::string exit_line = "{\"ev\":\"exit\",\"code\":143}\n";
    ASSERT_GE(text.size(), exit_line.size());
    EXPECT_EQ(text.substr(text.size() - exit_line.size()), exit_line);
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    rerun_completes(in);
}

}  // namespace
