// The installer as a person at a terminal uses it: the real executable in a tmux pane,
// the screen read with capture-pane, keys typed with send-keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"

extern char** environ;

namespace fs = std::filesystem;
using test_support::Json;
using test_support::Sandbox;

namespace {

const char* kIni = "[windows]\nversion = 3.10\n[drives]\nC = drive_c\n[dos]\ncurrent = C\n";

// The installer's environment for a copy that cannot end within `seconds`: the fault
// library makes the first read of the medium's first file wait that long (whichever call
// the copier reads it with), so a test that must see the copy's middle has that long to
// look, however fast the machine, and the rest of the copy runs at full speed.
std::string copy_held_for(int seconds) {
    return "LD_PRELOAD='" FAULT_SHIM
           "' ASAN_OPTIONS=verify_asan_link_order=0 CLIPFAULT_RULES='call=copy_file_range:read:"
           "pread*,errno=none,mode=once,delay=" +
           std::to_string(seconds * 1000000) + ",path=*/medium/clipart/BUS01A.WMF'";
}

// Runs a program without a shell and returns what it wrote on standard output. A program
// that leaves a process behind (tmux starting its server) is run with quiet, so that the
// output's pipe is not held open by that process.
std::string run(const std::vector<std::string>& argv, int* status = nullptr, bool quiet = false) {
    int out[2];
    if (pipe(out) != 0) {
        return "";
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    }
    posix_spawn_file_actions_addclose(&fa, out[1]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while (rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int st = -1;
    if (rc == 0) {
        waitpid(pid, &st, 0);
    }
    if (status) {
        *status = st;
    }
    return text;
}

bool have_tmux() {
    int st = -1;
    run({"tmux", "-V"}, &st);
    return st == 0;
}

// A tmux server of its own with one pane that runs clipsetup on a machine directory and a
// medium of the test's, noting the terminal's modes before and after and the exit code.
class Pane {
  public:
    // `env`: more variables for the installer, "NAME='value' ...".
    Pane(const Sandbox& box, const fs::path& medium, int cols, int rows,
         const std::string& env = "")
        : box_(box) {
        static std::atomic<int> n{0};
        socket_ = "clipsetup-test-" + std::to_string(getpid()) + "-" + std::to_string(n++);
        test_support::end_tmux_with_test(socket_);
        const std::string d = box.root().string();
        // The pane's command is the one place a shell is used: tmux starts it so.
        const std::string command =
            "cd '" + d + "' && stty -a > before.txt; env -u CLIPSETUP_ANSWERS -u CLIPSETUP_UI" +
            " CLIPSETUP_HOME='" + box.home().string() + "' CLIPSETUP_TRANSCRIPT='" + d +
            "/transcript.jsonl' CLIPSETUP_RECORD='" + d + "/record.txt' " + env + " '" +
            CLIPSETUP_EXE + "' '" + medium.string() +
            "'; echo $? > status.tmp; stty -a > after.txt;" + " mv status.tmp status.txt; sleep 60";
        tmux({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s",
              "t", command});
    }
    ~Pane() { tmux({"kill-server"}); }

    std::string tmux(std::vector<std::string> args, int* status = nullptr) const {
        const bool starts_server = args[0] == "new-session";
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return run(args, status, starts_server);
    }
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "t"}); }
    std::string screen_with_attributes() const {
        return tmux({"capture-pane", "-p", "-e", "-t", "t"});
    }
    std::string row(int r) const {
        std::istringstream s(screen());
        std::string line;
        for (int i = 0; i <= r && std::getline(s, line); ++i) {
        }
        return line;
    }
    void keys(const std::vector<std::string>& ks) const {
        std::vector<std::string> a{"send-keys", "-t", "t"};
        a.insert(a.end(), ks.begin(), ks.end());
        tmux(a);
    }
    void type(const std::string& text) const { tmux({"send-keys", "-t", "t", "-l", text}); }
    // A click of the first button on the cell `offset` past where text first shows, as a
    // terminal reports one to a program that asked for the mouse (press, then release, in
    // the original encoding of xterm's reports, which tmux's terminal type uses); false
    // when the text is not on the screen.
    bool click(const std::string& text, int offset = 0) const {
        std::istringstream s(screen());
        std::string line;
        for (int r = 0; std::getline(s, line); ++r) {
            const size_t at = line.find(text);
            if (at == std::string::npos) {
                continue;
            }
            int col = offset;
            for (size_t i = 0; i < at; ++i) {
                col += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
            }
            auto hex = [](int v) {
                char b[8];
                std::snprintf(b, sizeof b, "%02x", v);
                return std::string(b);
            };
            for (const int button : {0, 3}) {  // 3: the button came up
                tmux({"send-keys", "-t", "t", "-H", "1b", "5b", "4d", hex(32 + button),
                      hex(33 + col), hex(33 + r)});
            }
            return true;
        }
        return false;
    }

    // Polls until the screen shows text; false after 10 s.
    bool wait_for(const std::string& text) const {
        return poll([&] { return screen().find(text) != std::string::npos; });
    }
    bool poll(const std::function<bool()>& done) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    // The exit code once the run is over, or -1 after 10 s.
    int exit_code() const {
        const fs::path status = box_.root() / "status.txt";
        if (!poll([&] { return fs::exists(status); })) {
            return -1;
        }
        return std::stoi(test_support::read_file(status));
    }
    std::string file(const std::string& name) const {
        return test_support::read_file(box_.root() / name);
    }

  private:
    const Sandbox& box_;
    std::string socket_;
};

class TmuxRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_tmux()) {
            GTEST_SKIP() << "tmux is not installed (tools/bootstrap.sh installs it)";
        }
        box_.machine_ini(kIni);
        medium_ = box_.root() / "medium";
        make_medium({});
    }
    void make_medium(const std::vector<std::string>& options) {
        fs::remove_all(medium_);
        std::vector<std::string> a{CLIPSETUP_BINARY_DIR "/tools/make_medium", medium_.string()};
        a.insert(a.end(), options.begin(), options.end());
        int st = -1;
        const std::string said = run(a, &st);
        ASSERT_EQ(st, 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(said, m, std::regex("([0-9]+) files"))) << said;
        medium_files_ = std::stoi(m[1].str());
    }
    // The events a replay must give again: the boxes, the dialog's and the calls.
    static std::vector<std::string> story(const std::string& transcript) {
        std::vector<std::string> out;
        std::istringstream s(transcript);
        std::string line;
        while (std::getline(s, line)) {
            const std::string ev = test_support::parse_json(line)["ev"].string;
            if (ev == "msgbox" || ev == "call" || ev.rfind("dialog", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    Sandbox box_;
    fs::path medium_;
    int medium_files_ = 0;  // as make_medium counted them
};

// The whole installation by keyboard: the screen as it should look, a new path typed over
// the selected one, the existing-folder question answered No and then Yes, the gauge, the
// completion question, the files on disk and the terminal as it was. Its record file then
// replays through the script back end with the same boxes, dialog and calls.
TEST_F(TmuxRun, InstallsByKeyboardAndTheRecordReplaysIt) {
    make_medium({"--files", "24", "--min-size", "1M", "--max-size", "2M"});
    fs::create_directories(box_.home() / "drive_c" / "ART");
    Pane pane(box_, medium_, 100, 34, copy_held_for(3));
    ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
    const std::string s = pane.screen();
    EXPECT_NE(pane.row(0).find("Clipart Installation"), std::string::npos) << s;
    EXPECT_NE(s.find("\xe2\x94\x80 Clipart Installation \xe2\x94\x80"), std::string::npos) << s;
    EXPECT_NE(s.find("Path Name"), std::string::npos) << s;
    EXPECT_NE(s.find("c:\\clipart"), std::string::npos) << s;
    EXPECT_NE(s.find("[ OK ]"), std::string::npos) << s;
    EXPECT_NE(s.find("[Cancel]"), std::string::npos) << s;
    // The accelerator's letter underlined, the rest of the label not.
    EXPECT_NE(pane.screen_with_attributes().find("\x1b[4mP"), std::string::npos);

    pane.type("C:\\ART");
    ASSERT_TRUE(pane.wait_for("C:\\ART ")) << pane.screen();
    EXPECT_EQ(pane.screen().find("c:\\clipart"), std::string::npos) << "typing replaces";
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for("Directory exists. Add clipart to it?")) << pane.screen();
    pane.keys({"n"});
    ASSERT_TRUE(pane.poll([&] {
        const std::string now = pane.screen();
        return now.find("Directory exists") == std::string::npos &&
               now.find(" Enter the Path: ") != std::string::npos;
    })) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for("Directory exists. Add clipart to it?")) << pane.screen();
    pane.keys({"y"});
    std::set<std::string> gauges;
    std::string gauge;  // a screen of the copy's middle
    ASSERT_TRUE(pane.poll([&] {
        const std::string now = pane.screen();
        const size_t at = now.find("Copying C:");
        if (at != std::string::npos) {
            const size_t pct = now.find('%', at);
            if (pct != std::string::npos) {
                gauges.insert(now.substr(pct - 3, 4));
                gauge = now;
            }
        }
        return now.find("Installation complete.") != std::string::npos;
    })) << pane.screen();
    EXPECT_FALSE(gauges.empty()) << "the gauge was never seen";
    // Titled as the frame, its sizes in the one unit the whole calls for.
    EXPECT_NE(gauge.find("\xe2\x94\x80 Clipart Installation \xe2\x94\x80"), std::string::npos)
        << gauge;
    EXPECT_TRUE(std::regex_search(gauge, std::regex("[0-9]+ of " + std::to_string(medium_files_) +
                                                    " files, [0-9]+\\.[0-9] of [0-9]+\\.[0-9] MB")))
        << gauge;
    pane.keys({"n"});
    ASSERT_EQ(pane.exit_code(), 0) << pane.screen();
    EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));

    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(box_.home() / "drive_c" / "ART")) {
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_GE(files, 24u);

    const std::string record = pane.file("record.txt");
    // The dialog's own question is recorded as an optional answer, known by its text.
    EXPECT_EQ(record,
              "dialog ok C:\\ART\n? box no ~ Directory exists. Add clipart to it?\ndialog ok\n"
              "? box yes ~ Directory exists. Add clipart to it?\nbox no\n");
    const std::string interactive = pane.file("transcript.jsonl");

    // The same run again from the record, on a machine as the first one was at its start.
    fs::remove_all(box_.home());
    box_.machine_ini(kIni);
    fs::create_directories(box_.home() / "drive_c" / "ART");
    auto replay = box_.run({.args = {medium_.string()}, .answers = record});
    ASSERT_EQ(replay.code, 0) << replay.err;
    EXPECT_EQ(story(replay.transcript), story(interactive));
}

// Cancel and Esc both lead to the cancel question, whose Yes ends the run.
TEST_F(TmuxRun, CancelAndEscAskWhetherToCancel) {
    for (const char* key : {"Escape", "Tab Tab Enter"}) {
        SCOPED_TRACE(key);
        fs::remove(box_.root() / "status.txt");
        Pane pane(box_, medium_, 100, 34);
        ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
        std::vector<std::string> ks;
        std::istringstream words(key);
        for (std::string w; words >> w;) {
            ks.push_back(w);
        }
        pane.keys(ks);
        ASSERT_TRUE(pane.wait_for("Are you sure you want to Cancel the Installation?"))
            << pane.screen();
        pane.keys({"y"});
        EXPECT_EQ(pane.exit_code(), test_support::kExitEnded) << pane.screen();
        EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));
    }
}

// The mouse where the terminal reports it: Cancel clicked asks whether to cancel, and No
// clicked there brings the dialog back; a click in the field puts the cursor where it
// was, for typing; OK clicked installs, and the completion question's No ends the run.
TEST_F(TmuxRun, TheMouseClicksTheDialogsAndTheBoxesButtons) {
    Pane pane(box_, medium_, 100, 34);
    ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
    ASSERT_TRUE(pane.click("[Cancel]", 3));
    ASSERT_TRUE(pane.wait_for("Are you sure you want to Cancel the Installation?"))
        << pane.screen();
    ASSERT_TRUE(pane.click("No   ]"));
    ASSERT_TRUE(pane.poll([&] { return pane.screen().find("Are you sure") == std::string::npos; }))
        << pane.screen();
    ASSERT_TRUE(pane.click("c:\\clipart", 3));
    pane.type("X");
    ASSERT_TRUE(pane.wait_for("c:\\Xclipart")) << pane.screen();
    ASSERT_TRUE(pane.click("[ OK ]", 2));
    ASSERT_TRUE(pane.wait_for("Installation complete.")) << pane.screen();
    ASSERT_TRUE(pane.click("No   ]"));
    EXPECT_EQ(pane.exit_code(), 0) << pane.screen();
    EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));
    EXPECT_EQ(pane.file("record.txt"), "dialog cancel\nbox no\ndialog ok c:\\Xclipart\nbox no\n");
    EXPECT_TRUE(fs::is_directory(box_.home() / "drive_c" / "XCLIPART"));
}

// Esc during the copy cancels it as the toolkit does, and the run says so and ends; its
// record replays the same.
TEST_F(TmuxRun, EscDuringTheCopyEndsTheInstallation) {
    // The copy is held on its first file, so that it is still going when the Esc comes and
    // that file at least is never complete.
    make_medium({"--files", "24", "--min-size", "2M", "--max-size", "3M"});
    Pane pane(box_, medium_, 100, 34, copy_held_for(3));
    ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for("Copying C:")) << pane.screen();
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for("Installation not complete. Installation exiting..."))
        << pane.screen();
    pane.keys({"Enter"});
    EXPECT_EQ(pane.exit_code(), test_support::kExitIncomplete) << pane.screen();
    // How many files the workers finish before the loop sees the Esc depends on the
    // machine's load; the record names that count, and the held file is never among them.
    std::smatch m;
    const std::string record = pane.file("record.txt");
    ASSERT_TRUE(
        std::regex_match(record, m, std::regex("dialog ok\ncopy cancel after ([0-9]+)\nbox ok\n")))
        << record;
    EXPECT_LT(std::stoi(m[1].str()), medium_files_);
    EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));

    // The record replays the cancelled copy through the script back end, to the same story.
    const std::string interactive = pane.file("transcript.jsonl");
    fs::remove_all(box_.home());
    box_.machine_ini(kIni);
    auto replay = box_.run({.args = {medium_.string()}, .answers = record});
    ASSERT_EQ(replay.code, test_support::kExitIncomplete) << replay.err;
    EXPECT_EQ(story(replay.transcript), story(interactive));
}

// Ctrl+C at the dialog ends the task with the terminal restored; a signal while the
// dialog waits ends the run with 128 + its number, the terminal restored too.
TEST_F(TmuxRun, CtrlCAndSignalsAtTheDialogRestoreTheTerminal) {
    {
        Pane pane(box_, medium_, 100, 34);
        ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
        pane.keys({"C-c"});
        EXPECT_EQ(pane.exit_code(), test_support::kExitEnded) << pane.screen();
        EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));
    }
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(box_.root() / "status.txt");
        Pane pane(box_, medium_, 100, 34);
        ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
        // The installer is the one child of the pane's shell.
        const std::string shell = pane.tmux({"list-panes", "-t", "t", "-F", "#{pane_pid}"});
        const int child =
            std::atoi(run({"pgrep", "-P", std::to_string(std::atoi(shell.c_str()))}).c_str());
        ASSERT_GT(child, 0);
        ASSERT_EQ(kill(child, sig), 0);
        EXPECT_EQ(pane.exit_code(), 128 + sig);
        EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));
    }
}

// On an 80x24 terminal the dialog still shows whole; made larger, it is drawn anew. On
// one smaller still, the dialog shrinks to fit and the box it brings up stays on screen.
TEST_F(TmuxRun, SmallTerminalAndResize) {
    {
        Pane pane(box_, medium_, 80, 24);
        ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
        std::string s = pane.screen();
        EXPECT_NE(s.find("[ OK ]"), std::string::npos) << s;
        EXPECT_NE(s.find("c:\\clipart"), std::string::npos) << s;
        pane.tmux({"resize-window", "-t", "t", "-x", "120", "-y", "40"});
        ASSERT_TRUE(pane.poll([&] {
            return pane.row(39).find("Ctrl+C: end the task") != std::string::npos;
        })) << pane.screen();
        s = pane.screen();
        EXPECT_NE(s.find(" Enter the Path: "), std::string::npos) << s;
        EXPECT_NE(pane.row(0).find("Clipart Installation"), std::string::npos);
        pane.keys({"Escape"});
        ASSERT_TRUE(pane.wait_for("Are you sure you want to Cancel the Installation?"));
        pane.keys({"y"});
        EXPECT_EQ(pane.exit_code(), test_support::kExitEnded);
    }
    fs::remove(box_.root() / "status.txt");
    Pane pane(box_, medium_, 56, 16);
    ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
    const std::string s = pane.screen();
    for (const char* shown : {"Path Name", "c:\\clipart", "[ OK ]", "[Cancel]"}) {
        EXPECT_NE(s.find(shown), std::string::npos) << shown << "\n" << s;
    }
    EXPECT_NE(pane.row(0).find("Clipart Installation"), std::string::npos) << s;
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for("[  Yes   ]")) << pane.screen();
    EXPECT_NE(pane.screen().find("Are you sure"), std::string::npos) << pane.screen();
    pane.keys({"y"});
    EXPECT_EQ(pane.exit_code(), test_support::kExitEnded);
    EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));
}

}  // namespace

namespace {

// Home, End, Delete and a function key as tmux sends them, whatever the terminal type the
// installer is told: the field holds only what was typed, at the places Home and End put
// the cursor; the text reaches the dialog when Tab leaves the field.
TEST_F(TmuxRun, EditingKeysOfEveryTerminalTypeEditTheField) {
    for (const char* term : {"xterm", "xterm-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        fs::remove(box_.root() / "status.txt");
        fs::remove(box_.root() / "transcript.jsonl");
        Pane pane(box_, medium_, 100, 34, std::string("TERM=") + term);
        ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
        pane.type("XART");
        ASSERT_TRUE(pane.wait_for("XART ")) << pane.screen();
        pane.keys({"Home"});
        pane.keys({"DC"});
        pane.type("C:\\");
        pane.keys({"F2"});
        pane.keys({"End"});
        pane.type("2");
        ASSERT_TRUE(pane.wait_for("C:\\ART2 ")) << pane.screen();
        EXPECT_EQ(pane.screen().find('~'), std::string::npos) << pane.screen();
        pane.keys({"Tab"});
        pane.keys({"Escape"});
        ASSERT_TRUE(pane.wait_for("Are you sure you want to Cancel the Installation?"))
            << pane.screen();
        pane.keys({"y"});
        EXPECT_NE(pane.exit_code(), -1) << pane.screen();
        std::vector<std::string> inputs;
        std::istringstream s(pane.file("transcript.jsonl"));
        for (std::string line; std::getline(s, line);) {
            const Json e = test_support::parse_json(line);
            if (e["ev"].string == "dialog-input") {
                inputs.push_back(e["text"].string);
            }
        }
        EXPECT_EQ(inputs, std::vector<std::string>{"C:\\ART2"});
    }
}

// A terminal without a screen of its own for full-screen programs (vt100) keeps what was
// drawn last: after Ctrl+C at the dialog, nothing of the dialog is left on it.
TEST_F(TmuxRun, CtrlCLeavesNoDialogOnATerminalWithoutAnAlternateScreen) {
    Pane pane(box_, medium_, 100, 34, "TERM=vt100");
    ASSERT_TRUE(pane.wait_for(" Enter the Path: ")) << pane.screen();
    pane.keys({"C-c"});
    EXPECT_NE(pane.exit_code(), -1) << pane.screen();
    EXPECT_EQ(pane.screen().find("Enter the Path"), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.file("after.txt"), pane.file("before.txt"));
}

}  // namespace
