#include "platform/ui/tty/tty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/host/process_exit.h"
#include "platform/host/signals.h"
#include "tests/platform/ui/fake_dialog.h"

namespace platform::ui::tty {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal whose far side the display runs on. Everything the display writes is
// read away at once, so that drawing never blocks on a full terminal.
class Pty {
  public:
    Pty(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
            throw std::runtime_error("openpty failed");
        }
        drain_ = std::thread([this] {
            char buf[4096];
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                    const ssize_t n = read(master_, buf, sizeof buf);
                    if (n <= 0) {
                        return;
                    }
                    output_.append(buf, static_cast<size_t>(n));
                }
            }
        });
    }
    ~Pty() {
        hang_up();
        close(slave_);
    }
    int slave() const { return slave_; }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    // The terminal goes away: its user closed it.
    void hang_up() {
        stop_ = true;
        if (drain_.joinable()) {
            drain_.join();
        }
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }
    // Everything the display sent to the terminal; for the end of a test, as it stops
    // the reading.
    std::string collect() {
        stop_ = true;
        if (drain_.joinable()) {
            drain_.join();
        }
        tcdrain(slave_);
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            output_.append(buf, static_cast<size_t>(n));
        }
        return output_;
    }
    bool cooked() const {
        termios t{};
        tcgetattr(slave_, &t);
        return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }

  private:
    int master_ = -1, slave_ = -1;
    std::atomic<bool> stop_{false};
    std::thread drain_;
    std::string output_;
};

const std::string kEsc = "\x1b";
const std::string kCtrlC = "\x03";
const std::string kLeft = "\x1bOD";

class TtyDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The size must come from the terminal, not from a shell's variables.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        dir_ = fs::temp_directory_path() /
               ("tty_test_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        testing::set_before_key([this] {
            screens_.push_back(testing::screen_rows());
            if (steps_.empty()) {
                throw std::runtime_error("the display waits for a key the test does not give");
            }
            auto step = steps_.front();
            steps_.erase(steps_.begin());
            step();
        });
        testing::set_end_task([this] {
            ++end_tasks_;
            cooked_at_end_task_ = pty_.cooked();
        });
        testing::set_window_source([this] { return windows_; });
    }
    void TearDown() override {
        testing::set_before_key(nullptr);
        testing::set_end_task(nullptr);
        testing::set_window_source(nullptr);
        fs::remove_all(dir_);
    }

    std::unique_ptr<Display> open(const std::string& term = "xterm",
                                  const std::string& record = "") {
        std::string error;
        auto d =
            testing::make_display_on(dup(pty_.slave()), dup(pty_.slave()), term, record, error);
        EXPECT_TRUE(d) << error;
        return d;
    }
    // Each key is typed when the display next waits for one.
    void keys(std::initializer_list<std::string> ks) {
        for (const std::string& k : ks) {
            steps_.push_back([this, k] { pty_.type(k); });
        }
    }
    static std::string read(const fs::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    Pty pty_{24, 80};
    fs::path dir_;
    std::vector<std::function<void()>> steps_;
    std::vector<std::vector<std::string>> screens_;
    std::vector<user::WindowView> windows_;
    int end_tasks_ = 0;
    bool cooked_at_end_task_ = false;
};

TEST_F(TtyDisplayTest, KeysPressTheBoxButtonsAndAreRecorded) {
    struct Case {
        UINT flags;
        std::vector<std::string> keys;
        INT16 answer;
        const char* record;
        const char* term = "xterm";
    };
    const Case cases[] = {
        {MB_YESNO, {"n"}, IDNO, "box no\n"},
        {MB_YESNO, {"\t", "\r"}, IDNO, "box no\n"},
        {MB_YESNO, {kEsc, "c", "y"}, IDYES, "box yes\n"},
        {MB_OKCANCEL, {kEsc}, IDCANCEL, "box cancel\n"},
        {MB_OK | MB_ICONEXCLAMATION, {kEsc, " "}, IDOK, "box ok\n"},
        {MB_ABORTRETRYIGNORE, {"I"}, IDIGNORE, "box ignore\n", "vt100"},
        {MB_YESNOCANCEL, {kLeft, "\r"}, IDCANCEL, "box cancel\n"},
        {MB_RETRYCANCEL, {"\t", "\t", "\r"}, IDRETRY, "box retry\n", "vt100"},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, {"a"}, IDABORT, "box abort\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path record = dir_ / ("record" + std::to_string(n++));
        auto d = open(c.term, record);
        ASSERT_TRUE(d);
        steps_.clear();
        for (const std::string& k : c.keys) {
            steps_.push_back([this, k] { pty_.type(k); });
        }
        BoxRequest box;
        box.caption = "Clipart Installation";
        box.text = "Question?";
        box.flags = c.flags;
        EXPECT_EQ(d->message_box(box), c.answer) << "flags " << c.flags << ", row " << n;
        EXPECT_TRUE(steps_.empty()) << "row " << n;
        d->finish(0);
        EXPECT_EQ(read(record), c.record) << "row " << n;
    }
}

// The words of the box's text as the screen shows them: the rows between the box's side
// borders, above its buttons.
std::vector<std::string> box_words(const std::vector<std::string>& screen, size_t& rows) {
    std::vector<std::string> words;
    rows = 0;
    for (const std::string& row : screen) {
        const size_t l = row.find('|'), r = row.rfind('|');
        if (l == std::string::npos || l == r) {
            continue;
        }
        const std::string inner = row.substr(l + 1, r - l - 1);
        if (inner.find('[') != std::string::npos) {
            break;
        }
        std::istringstream s(inner);
        std::string w;
        bool any = false;
        while (s >> w) {
            if (w != "!") {
                words.push_back(w);
                any = true;
            }
        }
        rows += any;
    }
    return words;
}

TEST_F(TtyDisplayTest, DrawsTheFrameAndAWrappedBox) {
    windows_ = {{1, "_QTV_STF_Class", "hidden main", {0, 0, 640, 480}, 0, false},
                {2, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
    BoxRequest box;
    box.caption = "Clipart Installation";
    box.text =
        "The install program has detected that Windows SMARTDrive (smartdrv.exe) is not "
        "loaded.  SMARTDrive speeds up installation of files from the floppy "
        "considerably.  Do you wish to proceed with the install anyway?";
    box.flags = MB_YESNO | MB_ICONEXCLAMATION;
    std::vector<std::string> words;
    std::istringstream s(box.text);
    for (std::string w; s >> w;) {
        words.push_back(w);
    }

    auto d = open();
    ASSERT_TRUE(d);
    // Drawn at 80x24, then again after the terminal grows.
    steps_.push_back([this] {
        pty_.resize(30, 100);
        std::raise(SIGWINCH);
    });
    keys({"y"});
    EXPECT_EQ(d->message_box(box), IDYES);
    d->finish(0);

    ASSERT_EQ(screens_.size(), 2u);
    for (size_t i = 0; i < screens_.size(); ++i) {
        const auto& screen = screens_[i];
        const size_t rows = i == 0 ? 24 : 30, cols = i == 0 ? 80 : 100;
        ASSERT_EQ(screen.size(), rows);
        EXPECT_EQ(screen[0].size(), cols);
        EXPECT_NE(screen[0].find("Clipart Installation"), std::string::npos);
        EXPECT_EQ(screen[0].find("hidden main"), std::string::npos);
        size_t text_rows = 0;
        EXPECT_EQ(box_words(screen, text_rows), words) << "screen " << i;
        EXPECT_GE(text_rows, 3u);
        std::string all;
        for (const auto& r : screen) {
            all += r + "\n";
        }
        EXPECT_NE(all.find("+[-]- Clipart Installation -"), std::string::npos);
        EXPECT_NE(all.find("|   !    The install"), std::string::npos);
        EXPECT_NE(all.find("]  [   No   ]"), std::string::npos);
        EXPECT_NE(screen.back().find("Ctrl+C: end the task"), std::string::npos);
        EXPECT_EQ(screen.back().find("Esc"), std::string::npos);  // no Cancel here
    }
}

TEST_F(TtyDisplayTest, SendsTheTextsCharactersButNeverControlCodes) {
    windows_ = {{1, "frame", "Caf\xE9 \x1b]0;title\x07", {0, 0, 640, 480}, 0, true}};
    auto d = open();
    ASSERT_TRUE(d);
    const bool utf8 = std::string(nl_langinfo(CODESET)) == "UTF-8";
    keys({"\r"});
    BoxRequest box;
    box.caption =
        "\x9B"
        "2J";
    box.text = "Na\xEFve \x81\x8D \x1b[5mblink";
    EXPECT_EQ(d->message_box(box), IDOK);
    d->finish(0);
    const std::string out = pty_.collect();
    EXPECT_NE(out.find(utf8 ? "Caf\xC3\xA9" : "Caf?"), std::string::npos);
    EXPECT_NE(out.find(utf8 ? "Na\xC3\xAFve" : "Na?ve"), std::string::npos);
    for (const char* code : {"\x1b]0;title", "\x1b[5mblink", "\x9B", "\xC2\x9B", "\x81", "\x8D"}) {
        EXPECT_EQ(out.find(code), std::string::npos) << "sent " << code;
    }
    EXPECT_NE(out.find("?[5mblink"), std::string::npos);
}

TEST_F(TtyDisplayTest, CtrlCInABoxEndsTheTaskAfterRestoringTheTerminal) {
    const fs::path record = dir_ / "record";
    auto d = open("xterm", record);
    ASSERT_TRUE(d);
    keys({kCtrlC});
    BoxRequest box;
    box.text = "Are you sure you want to Cancel the Installation?";
    box.flags = MB_YESNO;
    try {
        d->message_box(box);
        ADD_FAILURE() << "the box returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(end_tasks_, 1);
    EXPECT_TRUE(cooked_at_end_task_);
    d->finish(0);
    EXPECT_EQ(read(record), "");
}

TEST_F(TtyDisplayTest, WaitingEndsOnlyWithCtrlC) {
    auto d = open();
    ASSERT_TRUE(d);
    keys({"x", "\r", kCtrlC});
    EXPECT_FALSE(d->wait_input());
    EXPECT_EQ(end_tasks_, 0);  // USER ends the task when told that no input comes
    ASSERT_FALSE(screens_.empty());
    EXPECT_NE(screens_[0].back().find("Setup is waiting. Press Ctrl+C to end the task."),
              std::string::npos);
    d->finish(0);
}

TEST_F(TtyDisplayTest, ALostTerminalEndsTheRunInsteadOfSpinning) {
    auto d = open();
    ASSERT_TRUE(d);
    steps_.push_back([this] { pty_.hang_up(); });
    for (int i = 0; i < 64; ++i) {
        steps_.push_back([] {});
    }
    BoxRequest box;
    box.flags = MB_OK;
    try {
        d->message_box(box);
        ADD_FAILURE() << "the box returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, kExitNoDisplay);
    }
    EXPECT_EQ(end_tasks_, 0);
    d->finish(0);
}

TEST_F(TtyDisplayTest, RefusesWhatItCannotUse) {
    struct Case {
        const char* term;
        std::string record;
        const char* error;
    };
    std::ofstream(dir_ / "kept") << "an earlier run's answers\n";
    const Case cases[] = {
        {"no-such-terminal-type", (dir_ / "kept").string(), "no-such-terminal-type"},
        {"xterm", (dir_ / "missing" / "record").string(), "missing/record"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto d =
            testing::make_display_on(dup(pty_.slave()), dup(pty_.slave()), c.term, c.record, error);
        EXPECT_FALSE(d);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_EQ(read(dir_ / "kept"), "an earlier run's answers\n");
}

TEST_F(TtyDisplayTest, RestoringTheTerminalIsSafeAtAnyTime) {
    restore_terminal();
    auto d = open();
    ASSERT_TRUE(d);
    restore_terminal();
    restore_terminal();
    EXPECT_TRUE(pty_.cooked());
    d->finish(0);
    restore_terminal();
    EXPECT_TRUE(pty_.cooked());
}

using ui_test::FakeDialog;

const std::string kHome = "\x1bOH", kEnd = "\x1bOF", kRight = "\x1bOC", kDelete = "\x1b[3~",
                  kInsert = "\x1b[2~", kBackspace = "\x7f", kF4 = "\x1bOS", kShiftTab = "\x1b[Z";

// The record is made anew, and each answer goes to it as it is given: a box's, and the
// dialog's OK with the text typed; the dialog waiting again with its field untouched since
// is answered by a bare OK, which leaves the field as the replay has it by then.
TEST_F(TtyDisplayTest, RecordsTheAnswersInAFreshFile) {
    const fs::path record = dir_ / "record";
    std::ofstream(record) << "box no\nleft over\n";
    auto d = open("xterm", record.string());
    ASSERT_TRUE(d);
    EXPECT_EQ(read(record), "");
    keys({"\r"});
    BoxRequest box;
    box.flags = MB_YESNO;
    d->message_box(box);
    EXPECT_EQ(read(record), "box yes\n");
    FakeDialog dialog;
    keys({"D", "\r"});
    EXPECT_TRUE(d->dialog_input(dialog));
    keys({"\r"});
    EXPECT_TRUE(d->dialog_input(dialog));
    keys({kEsc});
    EXPECT_TRUE(d->dialog_input(dialog));
    EXPECT_EQ(dialog.calls,
              (std::vector<std::string>{"replace 4 D", "press 1", "press 1", "press 2"}));
    EXPECT_EQ(read(record), "box yes\ndialog ok D\ndialog ok\ndialog cancel\n");
    d->finish(0);
}

TEST_F(TtyDisplayTest, DrawsTheDialogAndEditsItsField) {
    windows_ = {{1, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true},
                {2, "#32770", "dialog caption not as a title", {96, 77, 528, 384}, 0, true}};
    const fs::path record = dir_ / "record";
    auto d = open("xterm", record.string());
    ASSERT_TRUE(d);
    FakeDialog dialog;
    // Cut the name back to the drive, type a new one, replace the first letter, switch to
    // overwriting and overwrite a letter in the middle.
    keys({kEnd});
    for (int i = 0; i < 7; ++i) {
        keys({kBackspace});
    }
    keys({"N", "e", "w", kHome, kDelete, "D", kInsert, kRight, kRight, "x", "\r"});
    EXPECT_TRUE(d->dialog_input(dialog));
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"replace 4 D:\\xew", "press 1"}));
    d->finish(0);
    EXPECT_EQ(read(record), "dialog ok D:\\xew\n");

    ASSERT_FALSE(screens_.empty());
    std::string first;
    for (const std::string& row : screens_.front()) {
        first += row + "\n";
    }
    EXPECT_NE(first.find("+[-]- Clipart Installation -"), std::string::npos) << first;
    EXPECT_NE(first.find(" Enter the Path: "), std::string::npos) << first;
    EXPECT_NE(first.find("Path Name"), std::string::npos) << first;
    EXPECT_EQ(first.find("&Path"), std::string::npos) << first;
    EXPECT_NE(first.find("C:\\CLIPART"), std::string::npos) << first;
    EXPECT_NE(first.find("[ OK ]"), std::string::npos) << first;
    EXPECT_NE(first.find("[Cancel]"), std::string::npos) << first;
    EXPECT_EQ(first.find("dialog caption not as a title"), std::string::npos) << first;
    EXPECT_NE(screens_.front()[0].find("Clipart Installation"), std::string::npos);
    EXPECT_NE(screens_.front().back().find("Esc: Cancel"), std::string::npos);
    // The label sits on the frame's top edge; the field is two rows below its label.
    size_t path_row = 0, field_row = 0;
    bool label_on_frame = false;
    for (size_t r = 0; r < screens_.front().size(); ++r) {
        const std::string& row = screens_.front()[r];
        label_on_frame = label_on_frame || row.find("|    + Enter the Path: ---") == 12;
        if (row.find("Path Name") != std::string::npos) {
            path_row = r;
        }
        if (row.find("C:\\CLIPART") != std::string::npos) {
            field_row = r;
        }
    }
    EXPECT_TRUE(label_on_frame);
    EXPECT_EQ(field_row, path_row + 2);
    // The last screen shows the edited text.
    std::string last;
    for (const std::string& row : screens_.back()) {
        last += row + "\n";
    }
    EXPECT_NE(last.find("D:\\xew"), std::string::npos) << last;
}

TEST_F(TtyDisplayTest, DialogKeysPressMoveTheFocusAndAreRecorded) {
    struct Case {
        const char* name;
        int focus;
        std::vector<std::string> keys;
        std::vector<std::string> calls;
        const char* record;
        bool field_first = false;
    };
    const Case cases[] = {
        {"left and backspace",
         4,
         {kLeft, kLeft, kBackspace, "\b", "\r"},
         {"replace 4 C:\\CLIRT", "press 1"},
         "dialog ok C:\\CLIRT\n"},
        {"left stops at the start",
         4,
         {kHome, kLeft, kDelete, "\r"},
         {"replace 4 :\\CLIPART", "press 1"},
         "dialog ok :\\CLIPART\n"},
        {"delete at the end",
         4,
         {kEnd, kDelete, kRight, "!", "\r"},
         {"replace 4 C:\\CLIPART!", "press 1"},
         "dialog ok C:\\CLIPART!\n"},
        // OK pressed from its button answers with the first field's text.
        {"space on OK", 0, {" "}, {"press 1"}, "dialog ok\n"},
        {"tab without focus", -1, {"\t"}, {"focus 0"}, ""},
        {"shift tab without focus", -1, {kShiftTab}, {"focus 4"}, ""},
        {"field first",
         0,
         {kEnd, "Z", "\r"},
         {"replace 0 C:\\CLIPARTZ", "press 1"},
         "dialog ok C:\\CLIPARTZ\n",
         true},
        {"field first, tab", 0, {"\t"}, {"focus 1"}, "", true},
        {"enter as typed", 4, {"\r"}, {"press 1"}, "dialog ok\n"},
        {"escape", 4, {kEnd, "Z", kEsc}, {"replace 4 C:\\CLIPARTZ", "press 2"}, "dialog cancel\n"},
        {"close", 4, {kF4}, {"close"}, "dialog close\n"},
        // Tab leaves the field with its text given, past the controls without a tab stop.
        {"tab", 4, {kEnd, "Z", "\t"}, {"replace 4 C:\\CLIPARTZ", "focus 0"}, ""},
        {"shift tab", 4, {kShiftTab}, {"focus 1"}, ""},
        {"tab from cancel", 1, {"\t"}, {"focus 4"}, ""},
        {"space on cancel", 1, {"x", " "}, {"press 2"}, "dialog cancel\n"},
        {"enter on cancel", 1, {"\r"}, {"press 2"}, "dialog cancel\n"},
        {"space in the field",
         4,
         {kHome, " ", "\r"},
         {"replace 4  C:\\CLIPART", "press 1"},
         "dialog ok  C:\\CLIPART\n"},
        {"emptied field",
         4,
         {kHome, kDelete, kDelete, kDelete, kDelete, kDelete, kDelete, kDelete, kDelete, kDelete,
          kDelete, kDelete, "\r"},
         {"replace 4 ", "press 1"},
         "dialog ok \"\"\n"},
        {"control keys typed", 4, {"\x01", "\x1f", "\r"}, {"press 1"}, "dialog ok\n"},
        // The field's text is selected when the field gets the focus: typing, Backspace
        // and Delete replace it; a key that moves the cursor, or a control key, ends the
        // selection without changing the text, and Insert keeps it.
        {"typing replaces", 4, {"D", "\r"}, {"replace 4 D", "press 1"}, "dialog ok D\n"},
        {"backspace clears",
         4,
         {kBackspace, "x", "\r"},
         {"replace 4 x", "press 1"},
         "dialog ok x\n"},
        {"delete clears", 4, {kDelete, "\r"}, {"replace 4 ", "press 1"}, "dialog ok \"\"\n"},
        {"insert keeps it", 4, {kInsert, "Q", "\r"}, {"replace 4 Q", "press 1"}, "dialog ok Q\n"},
        {"left ends it",
         4,
         {kLeft, "Z", "\r"},
         {"replace 4 C:\\CLIPARZT", "press 1"},
         "dialog ok C:\\CLIPARZT\n"},
        {"control key ends nothing",
         4,
         {"\x01", "Y", "\r"},
         {"replace 4 Y", "press 1"},
         "dialog ok Y\n"},
        // The label's marked letter moves to the field after it, with Alt from anywhere
        // and alone outside the field; in the field the letter is typed.
        {"alt+p from cancel", 1, {"\x1bp"}, {"focus 4"}, ""},
        {"P alone on OK", 0, {"P"}, {"focus 4"}, ""},
        {"alt+P in the field", 4, {kEnd, "x", "\x1bP"}, {"replace 4 C:\\CLIPARTx", "focus 4"}, ""},
        {"p in the field",
         4,
         {kEnd, "p", "\r"},
         {"replace 4 C:\\CLIPARTp", "press 1"},
         "dialog ok C:\\CLIPARTp\n"},
        {"alt with an unmarked letter", 4, {"\x1bq", "\r"}, {"press 1"}, "dialog ok\n"},
        {"unmarked letter on a button", 0, {"q", "e", "\r"}, {"press 1"}, "dialog ok\n"},
        // Alt+F4 as terminals send it, and the system menu's Close.
        {"alt+f4 as esc f4", 4, {"\x1b\x1bOS"}, {"close"}, "dialog close\n"},
        {"alt+f4 as xterm's", 4, {"\x1b[1;3S"}, {"close"}, "dialog close\n"},
        {"system menu close", 4, {"\x1b ", "\r"}, {"close"}, "dialog close\n"},
        {"system menu C", 1, {"\x1b ", "c"}, {"close"}, "dialog close\n"},
        {"system menu put away", 4, {"\x1b ", kEsc, "\r"}, {"press 1"}, "dialog ok\n"},
        // A paste replaces the selection with its first line; nothing in it is a key.
        {"paste",
         4,
         {"\x1b[200~D:\\NEW\r\nrest\x1b[201~", "\r"},
         {"replace 4 D:\\NEW", "press 1"},
         "dialog ok D:\\NEW\n"},
        {"paste with keys in it",
         4,
         {kEnd, "\x1b[200~\tA\x1b\x7f\x1b[201~", "\r"},
         {"replace 4 C:\\CLIPARTA", "press 1"},
         "dialog ok C:\\CLIPARTA\n"},
        {"paste outside the field", 0, {"\x1b[200~p\x1b[201~", " "}, {"press 1"}, "dialog ok\n"},
        {"paste into a field that comes first",
         0,
         {"\x1b[200~D:\\NEW\x1b[201~", "\r"},
         {"replace 0 D:\\NEW", "press 1"},
         "dialog ok D:\\NEW\n",
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path record = dir_ / ("dialog" + std::to_string(n++));
        auto d = open("xterm", record.string());
        ASSERT_TRUE(d);
        steps_.clear();
        for (const std::string& k : c.keys) {
            steps_.push_back([this, k] { pty_.type(k); });
        }
        FakeDialog dialog = c.field_first ? FakeDialog::field_first() : FakeDialog();
        dialog.focus_ = c.focus;
        EXPECT_TRUE(d->dialog_input(dialog));
        EXPECT_TRUE(steps_.empty());
        EXPECT_EQ(dialog.calls, c.calls);
        d->finish(0);
        EXPECT_EQ(read(record), c.record);
    }
}

// Keys as other terminals send them than the terminal type says (a multiplexer's, rxvt's,
// the linux console's): read whole and taken for the key they stand for, or dropped,
// never typed into the field; in a box, none of them is an Esc.
TEST_F(TtyDisplayTest, KeySequencesTheTerminalTypeDoesNotNameAreReadWhole) {
    struct Case {
        const char* term;
        std::vector<std::string> keys;  // typed after End, before Enter
        const char* text;
    };
    const Case cases[] = {
        // Home and End in the vt220, rxvt, xterm (with and without a modifier) forms.
        {"xterm", {"\x1b[1~", "Z"}, "ZC:\\CLIPART"},
        {"xterm", {"\x1b[7~", "Z"}, "ZC:\\CLIPART"},
        {"xterm", {"\x1b[H", "Z"}, "ZC:\\CLIPART"},
        {"xterm", {"\x1b[1;5H", "Z"}, "ZC:\\CLIPART"},
        {"linux", {"\x1bOH", "Z"}, "ZC:\\CLIPART"},
        {"xterm", {"\x1b[1~", "\x1b[4~", "Z"}, "C:\\CLIPARTZ"},
        {"xterm", {"\x1b[1~", "\x1b[8~", "Z"}, "C:\\CLIPARTZ"},
        {"xterm", {"\x1b[1~", "\x1b[F", "Z"}, "C:\\CLIPARTZ"},
        {"linux", {"\x1b[1~", "\x1bOF", "Z"}, "C:\\CLIPARTZ"},
        // Delete and Insert, the arrows, and rxvt's Shift+Delete.
        {"linux", {"\x1b[1~", "\x1b[3~"}, ":\\CLIPART"},
        {"xterm", {"\x1b[1~", "\x1b[3$"}, ":\\CLIPART"},
        {"xterm", {"\x1b[2~", "\x1b[D", "\x1b[D", "Z"}, "C:\\CLIPAZT"},
        {"screen", {"\x1bOD", "\x1b[1;2D", "Z"}, "C:\\CLIPAZRT"},
        // Function keys, page keys and sequences that are no key: nothing.
        {"xterm", {"\x1b[11~", "\x1b[[A", "\x1bOP", "\x1b[15;2~", "\x1b[24~", "Z"}, "C:\\CLIPARTZ"},
        {"linux", {"\x1bOP", "\x1b[11~", "\x1b[5~", "\x1b[6~", "Z"}, "C:\\CLIPARTZ"},
        {"xterm",
         {"\x1b[?1;2c", "\x1b[200;1x", "\x1b[99~", "\x1bOx", "\x1b[123456789~", "Z"},
         "C:\\CLIPARTZ"},
        // A sequence cut short is dropped with what it had.
        {"xterm", {"\x1b[1;", "Z"}, "C:\\CLIPARTZ"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(n) + " " + c.term);
        const fs::path record = dir_ / ("keys" + std::to_string(n++));
        auto d = open(c.term, record.string());
        ASSERT_TRUE(d);
        steps_.clear();
        steps_.push_back([this] { pty_.type(kEnd); });
        for (const std::string& k : c.keys) {
            steps_.push_back([this, k] { pty_.type(k); });
        }
        steps_.push_back([this] { pty_.type("\r"); });
        FakeDialog dialog;
        EXPECT_TRUE(d->dialog_input(dialog));
        EXPECT_TRUE(steps_.empty());
        EXPECT_EQ(dialog.calls,
                  (std::vector<std::string>{std::string("replace 4 ") + c.text, "press 1"}));
        d->finish(0);
    }
    // In a box, Home or a sequence cut short is no Esc, so it cancels nothing; Esc alone
    // still does, and so does Esc with a [ that begins nothing (Alt+[).
    struct BoxCase {
        std::vector<std::string> keys;
        INT16 answer;
    };
    const BoxCase box_cases[] = {{{"\x1b[1~", "\x1b[11~", kEsc}, IDCANCEL},
                                 {{"\x1b[1;", "\r"}, IDOK},
                                 {{"\x1b["}, IDCANCEL}};
    for (const BoxCase& c : box_cases) {
        auto d = open();
        ASSERT_TRUE(d);
        steps_.clear();
        for (const std::string& k : c.keys) {
            steps_.push_back([this, k] { pty_.type(k); });
        }
        BoxRequest box;
        box.flags = MB_OKCANCEL;
        EXPECT_EQ(d->message_box(box), c.answer) << c.keys[0].substr(1);
        EXPECT_TRUE(steps_.empty());
        d->finish(0);
    }
}

// The selection comes with the focus: tabbing into the field and typing replaces its text,
// but a field whose text was edited keeps the edit when the dialog waits again.
TEST_F(TtyDisplayTest, TheFocusComingToTheFieldSelectsItsText) {
    auto d = open();
    ASSERT_TRUE(d);
    FakeDialog dialog;
    dialog.focus_ = 1;
    keys({"\t"});
    EXPECT_TRUE(d->dialog_input(dialog));
    keys({"K", "\t"});
    EXPECT_TRUE(d->dialog_input(dialog));
    keys({"\x1bp", "L", "\r"});
    EXPECT_TRUE(d->dialog_input(dialog));
    EXPECT_TRUE(d->dialog_input(dialog));
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"focus 4", "replace 4 K", "focus 0",
                                                      "focus 4", "replace 4 L", "press 1"}));
    d->finish(0);
}

TEST_F(TtyDisplayTest, AUtf8TerminalTypesTheCodePagesCharacters) {
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    auto d = open();
    ASSERT_TRUE(d);
    if (std::string(nl_langinfo(CODESET)) != "UTF-8") {
        d->finish(0);
        before ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL");
        GTEST_SKIP() << "no UTF-8 locale";
    }
    // e acute and the euro sign have a form in the code page; a-macron, an emoji and a
    // broken sequence have none and are dropped.
    keys({kEnd, "\xC3\xA9", "\xE2\x82\xAC", "\xC4\x81", "\xF0\x9F\x98\x80", "\xC3(", "\r"});
    steps_.push_back([] {});  // the byte after the broken sequence comes back as a key
    FakeDialog dialog;
    EXPECT_TRUE(d->dialog_input(dialog));
    d->finish(0);
    before ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL");
    EXPECT_EQ(dialog.calls,
              (std::vector<std::string>{"replace 4 C:\\CLIPART\xE9\x80(", "press 1"}));
}

TEST_F(TtyDisplayTest, CtrlCInADialogEndsTheTask) {
    auto d = open();
    ASSERT_TRUE(d);
    keys({"a", kCtrlC});
    FakeDialog dialog;
    try {
        d->dialog_input(dialog);
        ADD_FAILURE() << "the dialog returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(end_tasks_, 1);
    EXPECT_TRUE(dialog.calls.empty());
    d->finish(0);
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// The copy's gauge as USER hands it to the display: a modeless dialog with three texts,
// a gauge and Cancel, whose figures the copy sets.
class FakeGauge : public DialogInput {
  public:
    std::string title = "Clipart Installation";
    std::string text, counts, pace;
    int percent = 0;
    long steps = 0;
    int presses = 0;

    // The figures as the copy gives them, then the display asked for input: false when
    // Cancel was pressed.
    bool progress(Display& d, long files, const std::string& file, const std::string& shown,
                  int share, const std::string& figures_pace = "") {
        steps = files;
        text = file.empty() ? "" : "Copying " + file;
        counts = shown;
        percent = share;
        pace = figures_pace;
        const int before = presses;
        d.modeless_input(*this);
        return presses == before;
    }

    std::string template_name() const override { return ""; }
    std::string caption() const override { return title; }
    RECT rect() const override { return RECT{136, 160, 504, 326}; }
    RECT client_rect() const override { return RECT{139, 181, 501, 323}; }
    std::vector<DialogControl> controls() const override {
        using K = DialogControl::Kind;
        std::vector<DialogControl> c = {{100, K::text, text, {}, WS_VISIBLE},
                                        {102, K::text, counts, {}, WS_VISIBLE},
                                        {103, K::text, pace, {}, WS_VISIBLE},
                                        {101, K::gauge, "", {}, WS_VISIBLE},
                                        {IDCANCEL, K::push_button, "Cancel", {}, WS_VISIBLE}};
        c[3].percent = percent;
        c[3].steps = steps;
        return c;
    }
    int focus() const override { return 4; }
    INT16 key_command(UINT vk) const override { return vk == VK_ESCAPE ? IDCANCEL : 0; }
    void replace_text(int, std::string_view) override {}
    void set_focus(int) override {}
    void press(INT16 id) override { presses += id == IDCANCEL; }
    void close() override { press(IDCANCEL); }
};

// Asks for input until Cancel is pressed (the user's key has arrived) or a second has
// gone by; returns whether it was.
bool progress_until_cancelled(Display& d, FakeGauge& g, long files) {
    for (int i = 0; i < 100; ++i) {
        if (!g.progress(d, files, "C:\\CLIPART\\F.WMF", "", 0)) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

TEST_F(TtyDisplayTest, ShowsTheCopysProgressAndEscCancelsItAsRecorded) {
    windows_ = {{1, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
    const fs::path record = dir_ / "record";
    auto d = open("xterm", record.string());
    ASSERT_TRUE(d);
    FakeGauge g;
    EXPECT_EQ(d->modeless_begin(g), -1);
    EXPECT_TRUE(g.progress(*d, 3, "C:\\CLIPART\\BUS01\\F3.WMF", "3 of 10 files, 3 of 10 KB", 30));
    EXPECT_NE(testing::screen_rows().back().find("Esc, Enter, Space, C: cancel the copy"),
              std::string::npos)
        << testing::screen_rows().back();
    // The gauge in the frame, titled as its dialog: the file, the share, the counts and
    // the one button.
    std::string shown;
    for (const std::string& row : testing::screen_rows()) {
        shown += row + "\n";
    }
    EXPECT_NE(shown.find("+- Clipart Installation -"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|  Copying C:\\CLIPART\\BUS01\\F3.WMF"), std::string::npos) << shown;
    EXPECT_NE(shown.find("30%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("3 of 10 files, 3 of 10 KB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[ Cancel ]"), std::string::npos) << shown;
    // Once the rate can be told, it is there with the time left (the gauge is drawn again
    // once 50 ms have passed).
    usleep(60000);
    EXPECT_TRUE(g.progress(*d, 4, "C:\\CLIPART\\BUS01\\F4.WMF", "4 of 10 files, 4 of 10 KB", 40,
                           "33 KB/s, 0:01 left"));
    shown.clear();
    for (const std::string& row : testing::screen_rows()) {
        shown += row + "\n";
    }
    EXPECT_TRUE(std::regex_search(shown, std::regex("\\| +[0-9]+ (bytes|KB)/s, 0:0[0-9] left")))
        << shown;
    pty_.type(kEsc);
    EXPECT_TRUE(progress_until_cancelled(*d, g, 5));
    d->modeless_end(g, IDCANCEL);
    EXPECT_EQ(testing::screen_rows().back().find("cancel the copy"), std::string::npos);
    d->finish(0);
    EXPECT_EQ(read(record), "copy cancel after 5\n");
}

// The focused Cancel button answers Enter, Space and its letter as Esc does; other keys
// leave the copy running.
TEST_F(TtyDisplayTest, TheCopysCancelButtonTakesItsKeys) {
    for (const std::string& key : {std::string("\r"), std::string(" "), std::string("c")}) {
        const fs::path record = dir_ / "record";
        auto d = open("xterm", record.string());
        ASSERT_TRUE(d);
        FakeGauge g;
        d->modeless_begin(g);
        pty_.type("x");
        usleep(20000);
        EXPECT_TRUE(g.progress(*d, 1, "F", "", 10));
        pty_.type(key);
        EXPECT_TRUE(progress_until_cancelled(*d, g, 2));
        d->modeless_end(g, IDCANCEL);
        d->finish(0);
        EXPECT_EQ(read(record), "copy cancel after 2\n");
    }
}

// A cancel the toolkit took too late (every file was in place) is no cancel to replay.
TEST_F(TtyDisplayTest, ACancelTheCopyDidNotTakeIsNotRecorded) {
    const fs::path record = dir_ / "record";
    auto d = open("xterm", record.string());
    ASSERT_TRUE(d);
    FakeGauge g;
    d->modeless_begin(g);
    pty_.type(kEsc);
    EXPECT_TRUE(progress_until_cancelled(*d, g, 2));
    d->modeless_end(g, IDOK);
    d->finish(0);
    EXPECT_EQ(read(record), "");
}

TEST_F(TtyDisplayTest, CtrlCInACopyEndsTheTaskOnceTheCopyHasEnded) {
    auto d = open();
    ASSERT_TRUE(d);
    FakeGauge g;
    d->modeless_begin(g);
    pty_.type(kCtrlC);
    EXPECT_TRUE(progress_until_cancelled(*d, g, 2));
    EXPECT_EQ(end_tasks_, 0);
    try {
        d->modeless_end(g, IDCANCEL);
        ADD_FAILURE() << "the copy's end returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(end_tasks_, 1);
    d->finish(0);
}

// The mouse as an xterm reports it: a press of the first button, or its release, at a
// cell counted from 1.
std::string mouse_sequence(int row, int col, bool release) {
    return "\x1b[<0;" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
           (release ? "m" : "M");
}

// Where a text first shows on the screen as the display has just drawn it.
bool find_on_screen(const std::string& text, int& row, int& col) {
    const std::vector<std::string> rows = testing::screen_rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (const size_t c = rows[r].find(text); c != std::string::npos) {
            row = static_cast<int>(r);
            col = static_cast<int>(c);
            return true;
        }
    }
    return false;
}

class TtyMouseTest : public TtyDisplayTest {
  public:
    // A click on the first cell of `text` plus `offset` as the display shows it when it
    // next waits: the button goes down then, and comes up at the wait after, where
    // `up_text` is (the same place when empty), with `then` typed at once after it.
    void click_on(const std::string& text, int offset = 0, const std::string& then = "",
                  const std::string& up_text = "") {
        auto at = [this](const std::string& t, int off, bool release, std::string more) {
            steps_.push_back([this, t, off, release, more] {
                int row = 0, col = 0;
                ASSERT_TRUE(find_on_screen(t, row, col)) << t;
                pty_.type(mouse_sequence(row, col + off, release) + more);
            });
        };
        at(text, offset, false, "");
        at(up_text.empty() ? text : up_text, offset, true, then);
    }
    void type(std::initializer_list<std::string> ks) { keys(ks); }
};

TEST_F(TtyMouseTest, ClicksPressTheDialogsButtonsAndPlaceTheCursor) {
    struct Case {
        const char* name;
        int focus;
        std::function<void(TtyMouseTest&)> act;
        std::vector<std::string> calls;
        const char* record;
    };
    const Case cases[] = {
        {"OK", 4, [](TtyMouseTest& t) { t.click_on("[ OK ]", 2); }, {"press 1"}, "dialog ok\n"},
        {"Cancel's bracket",
         4,
         [](TtyMouseTest& t) { t.click_on("[Cancel]"); },
         {"press 2"},
         "dialog cancel\n"},
        // A click in the field gives it the focus without the selection, the cursor at the
        // letter clicked: what is typed goes in there.
        {"into the field",
         1,
         [](TtyMouseTest& t) {
             t.click_on("C:\\CLIPART", 4);
             t.type({"Z", "\r"});
         },
         {"focus 4", "replace 4 C:\\CZLIPART", "press 1"},
         "dialog ok C:\\CZLIPART\n"},
        {"the field's first cell",
         4,
         [](TtyMouseTest& t) {
             t.click_on("C:\\CLIPART");
             t.type({"Z", "\r"});
         },
         {"replace 4 ZC:\\CLIPART", "press 1"},
         "dialog ok ZC:\\CLIPART\n"},
        {"past the field's text",
         4,
         [](TtyMouseTest& t) {
             t.click_on("C:\\CLIPART", 20);
             t.type({"Z", "\r"});
         },
         {"replace 4 C:\\CLIPARTZ", "press 1"},
         "dialog ok C:\\CLIPARTZ\n"},
        // The caption's box opens the system menu; Close in it closes the dialog, and a
        // click anywhere else puts the menu away.
        {"system menu",
         4,
         [](TtyMouseTest& t) {
             t.click_on("[-]", 1);
             t.click_on("Close", 2);
         },
         {"close"},
         "dialog close\n"},
        {"system menu put away",
         4,
         [](TtyMouseTest& t) {
             t.click_on("[-]");
             t.click_on("Path Name");
             t.type({"\r"});
         },
         {"press 1"},
         "dialog ok\n"},
        // Close's place ends before the menu's border, where a click puts the menu away.
        {"system menu's border",
         4,
         [](TtyMouseTest& t) {
             t.click_on("[-]");
             t.click_on("Close", 15);
             t.type({"\r"});
         },
         {"press 1"},
         "dialog ok\n"},
        // A click on nothing, and a button let go elsewhere, do nothing.
        {"nothing there",
         4,
         [](TtyMouseTest& t) {
             t.click_on("Path Name");
             t.click_on("[Cancel]", 0, "", "Path Name");
             t.type({"\r"});
         },
         {"press 1"},
         "dialog ok\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path record = dir_ / ("mouse" + std::to_string(n++));
        auto d = open("xterm", record.string());
        ASSERT_TRUE(d);
        steps_.clear();
        c.act(*this);
        FakeDialog dialog;
        dialog.focus_ = c.focus;
        EXPECT_TRUE(d->dialog_input(dialog));
        EXPECT_TRUE(steps_.empty());
        EXPECT_EQ(dialog.calls, c.calls);
        d->finish(0);
        EXPECT_EQ(read(record), c.record);
    }
}

// A box's buttons and the copy's Cancel take clicks; the box's caption does nothing.
TEST_F(TtyMouseTest, ClicksPressABoxsButtonsAndCancelTheCopy) {
    const fs::path record = dir_ / "record";
    auto d = open("xterm", record.string());
    ASSERT_TRUE(d);
    BoxRequest box;
    box.caption = "Clipart Installation";
    box.text = "Directory exists. Add clipart to it?";
    box.flags = MB_YESNO | MB_ICONQUESTION;
    click_on("Clipart Installation");
    click_on("Yes", 0, "", "No ");  // taken back
    click_on("No ");
    EXPECT_EQ(d->message_box(box), IDNO);
    EXPECT_TRUE(steps_.empty());

    FakeGauge g;
    d->modeless_begin(g);
    EXPECT_TRUE(g.progress(*d, 3, "F", "", 30));
    int row = 0, col = 0;
    ASSERT_TRUE(find_on_screen("[ Cancel ]", row, col));
    // Beside the button: nothing.
    pty_.type(mouse_sequence(row - 1, col + 4, false) + mouse_sequence(row - 1, col + 4, true));
    EXPECT_FALSE(progress_until_cancelled(*d, g, 3));
    pty_.type(mouse_sequence(row, col + 4, false) + mouse_sequence(row, col + 4, true));
    EXPECT_TRUE(progress_until_cancelled(*d, g, 4));
    d->modeless_end(g, IDCANCEL);
    d->finish(0);
    EXPECT_EQ(read(record), "box no\ncopy cancel after 4\n");
}

// Without colours (vt100) the screen is drawn in reverse and bold alone, and the mouse is
// not asked for; with them, in the palette's colours, the mouse's reports turned on and,
// at the end, off again.
TEST_F(TtyDisplayTest, MonochromeWithoutColoursAndTheMouseWhereTheTerminalHasIt) {
    for (const std::string term : {"vt100", "xterm"}) {
        SCOPED_TRACE(term);
        Pty pty(24, 80);
        std::string error;
        auto d = testing::make_display_on(dup(pty.slave()), dup(pty.slave()), term, "", error);
        ASSERT_TRUE(d) << error;
        FakeGauge g;
        d->modeless_begin(g);
        g.progress(*d, 0, "F", "", 0);
        d->finish(0);
        const std::string out = pty.collect();
        const bool colour = term == "xterm";
        EXPECT_EQ(out.find("\x1b[3") != std::string::npos, colour);
        EXPECT_EQ(out.find("\x1b[4") != std::string::npos, colour);
        // White on blue, the frame's body, or the title bar in reverse.
        EXPECT_NE(out.find(colour ? "\x1b[37m\x1b[44m" : "\x1b[0;7m"), std::string::npos);
        const size_t on = out.rfind("\x1b[?1006;1000h");
        const size_t off = out.rfind("\x1b[?1006;1000l");
        EXPECT_EQ(on != std::string::npos, colour);
        if (colour) {
            ASSERT_NE(off, std::string::npos);
            EXPECT_GT(off, on);
        }
    }
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& r : rows) {
        all += r + "\n";
    }
    return all;
}

// Each screen cell for cell at 80x24, as a capture of it was reviewed: the frame and a
// box over it, the dialog, its system menu, and the copy's gauge, with the colours of
// the field's selection and of the gauge's bar.
TEST_F(TtyDisplayTest, EachScreenDrawsItsRowsExactly) {
    windows_ = {{1, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
    auto d = open();
    ASSERT_TRUE(d);
    std::vector<std::string> box_rows, dialog_rows, menu_rows, dialog_colours;
    steps_.push_back([&] {
        box_rows = testing::screen_rows();
        pty_.type("n");
    });
    BoxRequest box;
    box.caption = "Clipart Installation";
    box.text = "Directory exists. Add clipart to it?";
    box.flags = MB_YESNO | MB_ICONQUESTION;
    EXPECT_EQ(d->message_box(box), IDNO);

    FakeDialog dialog;
    steps_.push_back([&] {
        dialog_rows = testing::screen_rows();
        dialog_colours = testing::screen_colours();
        pty_.type("\x1b ");
    });
    steps_.push_back([&] {
        menu_rows = testing::screen_rows();
        pty_.type(kEsc);
    });
    keys({"\r"});
    EXPECT_TRUE(d->dialog_input(dialog));

    FakeGauge g;
    d->modeless_begin(g);
    g.progress(*d, 1, "C:\\CLIPART\\BUS01A.WMF", "1 of 4 files, 10 of 40 KB", 25);
    const std::vector<std::string> gauge_rows = testing::screen_rows();
    const std::vector<std::string> gauge_colours = testing::screen_colours();
    d->modeless_end(g, IDOK);
    d->finish(0);

    const std::vector<std::string> kBoxRows = {
        R"(                              Clipart Installation                              )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                +[-]- Clipart Installation --------------------+                )",
        R"(                |                                              |                )",
        R"(                |   ?    Directory exists. Add clipart to it?  |                )",
        R"(                |                                              |                )",
        R"(                |            [  Yes   ]  [   No   ]            |                )",
        R"(                +----------------------------------------------+                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"( Tab/Left/Right: choose  Enter/Space: press  Ctrl+C: end the task               )",
    };
    const std::vector<std::string> kDialogRows = {
        R"(                              Clipart Installation                              )",
        R"(            +[-]- Clipart Installation ---------------------------+             )",
        R"(            |                                                     |             )",
        R"(            |    + Enter the Path: ---------------------------+   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    | Path Name                                  |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    | C:\CLIPART                                 |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    +--------------------------------------------+   |             )",
        R"(            |                                                     |             )",
        R"(            |             [ OK ]           [Cancel]               |             )",
        R"(            |                                                     |             )",
        R"(            |                                                     |             )",
        R"(            +-----------------------------------------------------+             )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"( Tab: next  Enter: OK  Esc: Cancel  Alt+Space: menu  Ctrl+C: end the task       )",
    };
    const std::vector<std::string> kDialogColours = {
        R"(tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt)",
        R"(bbbbbbbbbbbbxxxxxccccccccccccccccccccccxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxssssssssssfffffffffffffffffffffffffffffffxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttb)",
    };
    const std::vector<std::string> kMenuRows = {
        R"(                              Clipart Installation                              )",
        R"(            +[-]- Clipart Installation ---------------------------+             )",
        R"(            +----------------+                                    |             )",
        R"(            | Close   Alt+F4 |ath: ---------------------------+   |             )",
        R"(            +----------------+                                |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    | Path Name                                  |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    | C:\CLIPART                                 |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    |                                            |   |             )",
        R"(            |    +--------------------------------------------+   |             )",
        R"(            |                                                     |             )",
        R"(            |             [ OK ]           [Cancel]               |             )",
        R"(            |                                                     |             )",
        R"(            |                                                     |             )",
        R"(            +-----------------------------------------------------+             )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"( Enter: Close  Esc: back to the dialog  Ctrl+C: end the task                    )",
    };
    const std::vector<std::string> kGaugeRows = {
        R"(                              Clipart Installation                              )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(          +- Clipart Installation -----------------------------------+          )",
        R"(          |                                                          |          )",
        R"(          |  Copying C:\CLIPART\BUS01A.WMF                           |          )",
        R"(          |                                                          |          )",
        R"(          |  [                        25%                         ]  |          )",
        R"(          |  1 of 4 files, 10 of 40 KB                               |          )",
        R"(          |                                                          |          )",
        R"(          |                                                          |          )",
        R"(          |                        [ Cancel ]                        |          )",
        R"(          +----------------------------------------------------------+          )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"(                                                                                )",
        R"( Esc, Enter, Space, C: cancel the copy  Ctrl+C: cancel, end the task            )",
    };
    const std::vector<std::string> kGaugeColours = {
        R"(tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbxxccccccccccccccccccccccxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxtttttttttttttfffffffffffffffffffffffffffffffffffffffxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxffffffffffxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)",
        R"(tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttb)",
    };
    EXPECT_EQ(box_rows, kBoxRows) << joined(box_rows);
    EXPECT_EQ(dialog_rows, kDialogRows) << joined(dialog_rows);
    // The selected path in the highlight colour (s), inside the rest of the field (f).
    EXPECT_EQ(dialog_colours, kDialogColours) << joined(dialog_colours);
    EXPECT_EQ(menu_rows, kMenuRows) << joined(menu_rows);
    // The rate and the time left come once a tenth of a second has gone by, which a
    // loaded machine may take between two calls: their row is checked on its own.
    std::vector<std::string> gauge = gauge_rows;
    ASSERT_EQ(gauge.size(), kGaugeRows.size());
    constexpr size_t kPaceRow = 13;
    if (std::regex_search(gauge[kPaceRow],
                          std::regex(R"(\|  [0-9.]+ (bytes|KB|MB)/s, [0-9]+:[0-9]{2} left +\|)"))) {
        gauge[kPaceRow] = kGaugeRows[kPaceRow];
    }
    EXPECT_EQ(gauge, kGaugeRows) << joined(gauge_rows);
    // A quarter of the bar done in the bright colour (t), the rest dark (f).
    EXPECT_EQ(gauge_colours, kGaugeColours) << joined(gauge_colours);
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// The exit status of a child that should end within a second; should it not, a key is
// typed on the terminal then, so that a test fails rather than hangs.
int end_of(pid_t pid, Pty& pty) {
    int status = -1;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        if (i == 100) {
            pty.type("x");
        }
        usleep(10000);
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

// A signal noted just before the display reads (after it last looked, before it waits)
// ends the wait at once with 128 + its number: it does not wait for the next key. In a
// child process, as a noted signal stays noted for the process's life.
TEST_F(TtyDisplayTest, ASignalNotedJustBeforeTheReadEndsTheWaitAtOnce) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::signals::install();
        std::string error;
        auto d = testing::make_display_on(dup(pty_.slave()), dup(pty_.slave()), "xterm", "", error);
        if (!d) {
            _exit(90);
        }
        int waits = 0;
        testing::set_before_key([&waits] {
            if (waits++ > 0) {
                _exit(97);  // a key came first: the signal waited for it
            }
            platform::signals::set_deferring(true);
            raise(SIGTERM);
        });
        BoxRequest box;
        box.flags = MB_OK;
        try {
            d->message_box(box);
        } catch (const ProcessExit& e) {
            _exit(e.code == 128 + SIGTERM ? 0 : 96);
        }
        _exit(95);
    }
    const int status = end_of(pid, pty_);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A signal while the display waits for a key, where it spends its time, ends the run at
// once with 128 + its number, by the wait or by the handler, whichever saw it.
TEST_F(TtyDisplayTest, ASignalWhileTheDisplayWaitsEndsTheRunAtOnce) {
    int sent[2];
    ASSERT_EQ(pipe(sent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(sent[0]);
        platform::signals::install();
        std::string error;
        auto d = testing::make_display_on(dup(pty_.slave()), dup(pty_.slave()), "xterm", "", error);
        if (!d) {
            _exit(90);
        }
        int waits = 0;
        testing::set_before_key([&waits, fd = sent[1]] {
            if (waits++ > 0) {
                _exit(97);  // a key came first: the signal waited for it
            }
            // The signal lands on another thread than the waiting one, whose read it
            // therefore does not interrupt: only the wake-up the wait polls ends it.
            std::thread([fd] {
                usleep(200000);
                pthread_kill(pthread_self(), SIGTERM);
                ssize_t told = write(fd, "s", 1);
                (void)told;
            }).detach();
        });
        BoxRequest box;
        box.flags = MB_OK;
        try {
            d->message_box(box);
        } catch (const ProcessExit& e) {
            _exit(e.code == 128 + SIGTERM ? 128 + SIGTERM : 96);
        }
        _exit(95);
    }
    // The key that would end a wait deaf to the signal is typed only once the signal has
    // been sent, however slowly the child starts (a sanitized build under load).
    close(sent[1]);
    pollfd told{sent[0], POLLIN, 0};
    ASSERT_EQ(poll(&told, 1, 20000), 1) << "the signal was never sent";
    close(sent[0]);
    const int status = end_of(pid, pty_);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// On a terminal too short for the gauge between the title bar and the status line, the
// status line gives way: the gauge keeps its bottom border. With room for both, the hint
// is there and fits the row.
TEST_F(TtyDisplayTest, TheStatusLineGivesWayToTheGaugeOnAShortTerminal) {
    for (const int rows : {11, 12}) {
        SCOPED_TRACE(rows);
        Pty pty(rows, 60);
        std::string error;
        auto d = testing::make_display_on(dup(pty.slave()), dup(pty.slave()), "xterm", "", error);
        ASSERT_TRUE(d) << error;
        FakeGauge g;
        d->modeless_begin(g);
        g.progress(*d, 1, "F", "1 of 4 files, 1 of 4 KB", 25);
        const std::vector<std::string> shown = testing::screen_rows();
        ASSERT_EQ(shown.size(), static_cast<size_t>(rows));
        const bool hint = shown.back().find("cancel the copy") != std::string::npos;
        EXPECT_EQ(hint, rows == 12) << joined(shown);
        EXPECT_EQ(shown[10].substr(0, 2), "+-") << joined(shown);  // the gauge's bottom
        d->modeless_end(g, IDOK);
        d->finish(0);
    }
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// What the signal handler sends to give the terminal back, without ncurses: the
// terminal's own sequences that end the full-screen mode, show the cursor and reset
// the rendition, saved as the display started.
TEST_F(TtyDisplayTest, TheSignalsRestoreSendsTheTerminalsOwnResetSequences) {
    auto d = open("xterm");
    ASSERT_TRUE(d);
    restore_terminal_after_signal();
    EXPECT_TRUE(pty_.cooked());
    // What the display sent up to then, before its own end sends the like.
    const std::string out = pty_.collect();
    d->finish(0);
    for (const char* sequence : {"\x1b[?1049l", "\x1b[?25h", "\x1b[?2004l", "1000l"}) {
        EXPECT_NE(out.find(sequence), std::string::npos) << "sent no " << sequence + 1;
    }
}

// SS3 function keys where the terminal type names other ones (the linux console's F4 is
// ESC [ [ D): F4 as ESC O S still closes the dialog, keypad Enter presses OK.
TEST_F(TtyDisplayTest, FunctionKeysInTheirOtherFormsStillAct) {
    struct Case {
        const char* key;
        std::vector<std::string> calls;
    };
    const Case cases[] = {{"\x1bOS", {"close"}}, {"\x1bOM", {"press 1"}}, {"\x1b[[D", {"close"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + 1);
        auto d = open("linux");
        ASSERT_TRUE(d);
        steps_.clear();
        keys({c.key});
        FakeDialog dialog;
        EXPECT_TRUE(d->dialog_input(dialog));
        EXPECT_EQ(dialog.calls, c.calls);
        d->finish(0);
    }
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// Ending the task may bring up a box (a window that asks as it closes); a Ctrl+C there
// does not start the ending again.
TEST_F(TtyDisplayTest, ASecondCtrlCWhileTheTaskEndsDoesNotEndItAgain) {
    auto d = open();
    ASSERT_TRUE(d);
    Display* display = d.get();
    testing::set_end_task([&] {
        if (++end_tasks_ == 1) {
            keys({kCtrlC});
            BoxRequest box;
            box.flags = MB_YESNO;
            display->message_box(box);
        }
    });
    keys({kCtrlC});
    BoxRequest box;
    box.flags = MB_OKCANCEL;
    try {
        d->message_box(box);
        ADD_FAILURE() << "the box returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(end_tasks_, 1);
    d->finish(0);
}

// The cursor shows in the edit field the user types in, and nowhere while a button has
// the focus.
TEST_F(TtyDisplayTest, TheCursorShowsOnlyInTheField) {
    auto d = open();
    ASSERT_TRUE(d);
    FakeDialog dialog;
    dialog.focus_ = 0;  // OK
    keys({"\r"});
    EXPECT_TRUE(d->dialog_input(dialog));
    // What the display sent so far, before its end shows the cursor again.
    const std::string out = pty_.collect();
    d->finish(0);
    EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos) << "the cursor was shown";
}

}  // namespace
}  // namespace platform::ui::tty

// Last, without its pseudo-function macros, as the display includes it.
#define NCURSES_NOMACROS
#include <ncurses.h>

namespace platform::ui::tty {
namespace {

// The palette of docs/tty.md, on a terminal with colours: each part of the screen in its
// colours, as the colour letters of screen_colours() name them.
TEST_F(TtyDisplayTest, ThePartsAreInTheDocumentedColours) {
    auto d = open("xterm-256color");
    ASSERT_TRUE(d);
    struct Part {
        short pair;
        short fg, bg;
    };
    const Part parts[] = {
        {1, COLOR_WHITE, COLOR_BLUE},  {2, COLOR_BLACK, COLOR_CYAN},
        {3, COLOR_BLACK, COLOR_WHITE}, {4, COLOR_WHITE, COLOR_BLUE},
        {5, COLOR_WHITE, COLOR_BLACK}, {6, COLOR_BLACK, COLOR_CYAN},
        {7, COLOR_WHITE, COLOR_RED},   {8, COLOR_BLACK, COLOR_YELLOW},
        {9, COLOR_WHITE, COLOR_BLUE},  {10, COLOR_WHITE, COLOR_BLUE},
    };
    for (const Part& p : parts) {
        short fg = -1, bg = -1;
        ASSERT_EQ(pair_content(p.pair, &fg, &bg), OK) << p.pair;
        EXPECT_EQ(fg, p.fg) << "pair " << p.pair;
        EXPECT_EQ(bg, p.bg) << "pair " << p.pair;
    }
    d->finish(0);
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// The dialog shrunk onto a terminal too small for it, cell for cell: the frame, the
// labels, the field and the buttons each in their shrunk places, the hint cut to the row.
TEST_F(TtyDisplayTest, ATinyTerminalShrinksTheDialogCellForCell) {
    Pty pty(12, 40);
    std::string error;
    auto d = testing::make_display_on(dup(pty.slave()), dup(pty.slave()), "xterm", "", error);
    ASSERT_TRUE(d) << error;
    windows_ = {{1, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
    std::vector<std::string> shown;
    steps_.clear();
    steps_.push_back([&] {
        shown = testing::screen_rows();
        pty.type("\r");
    });
    FakeDialog dialog;
    EXPECT_TRUE(d->dialog_input(dialog));
    d->finish(0);
    const std::vector<std::string> kTiny = {
        R"(          Clipart Installation          )",
        R"(+[-]- Clipart Installation ------------+)",
        R"(|  + Enter the Path: ---------------+  |)",
        R"(|  |                                |  |)",
        R"(|  | Path Name                      |  |)",
        R"(|  | C:\CLIPART                     |  |)",
        R"(|  |                                |  |)",
        R"(|  +--------------------------------+  |)",
        R"(|         [OK]        [Cancel]         |)",
        R"(|                                      |)",
        R"(+--------------------------------------+)",
        R"( Tab: next  Enter: OK  Esc: Cancel  Alt )",
    };
    EXPECT_EQ(shown, kTiny) << joined(shown);
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// On terminals so small that the dialog's controls collapse into one cell, each is still
// cut at the dialog's edge rather than drawn over its border: a button that does not fit
// shows what fits and takes clicks only there, a field with no cell left is not drawn,
// and a frame of one row or column is no frame.
TEST_F(TtyDisplayTest, OnATinyTerminalTheControlsStopAtTheDialogsEdge) {
    struct Case {
        int rows, cols;
        std::vector<std::string> screen;
        bool cursor;  // the field has a cell to show the cursor in (under the label)
    } cases[] = {
        {8,
         16,
         {"Clipart Installa", "+[-]- Clipart -+", "|  Enter the Pa|", "| Path NameT | |",
          "| +----------+ |", "|   [OK][Cancel|", "+--------------+", " Tab: next  Ent "},
         true},
        {6,
         10,
         {"Clipart In", "+[-]- Cl-+", "|Path Nam|", "|+[OK[Can|", "+--------+", " Tab: nex "},
         true},
        {5, 8, {"Clipart ", "+[-]- -+", "|Path N|", "+------+", " Tab: n "}, true},
        {4, 6, {"Clipar", "+[-]-+", "|Path|", " Tab:+"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        Pty pty(c.rows, c.cols);
        std::string error;
        auto d = testing::make_display_on(dup(pty.slave()), dup(pty.slave()), "xterm", "", error);
        ASSERT_TRUE(d) << error;
        windows_ = {{1, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
        std::vector<std::string> shown;
        steps_.clear();
        steps_.push_back([&] {
            shown = testing::screen_rows();
            pty.type("\r");
        });
        FakeDialog dialog;
        EXPECT_TRUE(d->dialog_input(dialog));
        // What the display sent, before its end shows the cursor again: the cursor only
        // where the field has a cell.
        const std::string out = pty.collect();
        d->finish(0);
        EXPECT_EQ(shown, c.screen) << joined(shown);
        EXPECT_EQ(out.find("\x1b[?25h") != std::string::npos, c.cursor);
    }
    // A dialog too narrow for the system menu's whole box: the border beside what shows of
    // it takes no click (Enter then presses OK, not Close in an opened menu); the box does.
    for (const int col : {3, 2}) {
        SCOPED_TRACE(col);
        Pty narrow(6, 4);
        std::string error;
        auto d =
            testing::make_display_on(dup(narrow.slave()), dup(narrow.slave()), "xterm", "", error);
        ASSERT_TRUE(d) << error;
        std::vector<std::string> shown;
        steps_.clear();
        steps_.push_back([&narrow, &shown, col] {
            shown = testing::screen_rows();
            narrow.type(mouse_sequence(1, col, false) + mouse_sequence(1, col, true));
        });
        steps_.push_back([&narrow] { narrow.type("\r"); });
        FakeDialog dialog;
        EXPECT_TRUE(d->dialog_input(dialog));
        d->finish(0);
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[1], "+[-+");
        EXPECT_EQ(dialog.calls, (std::vector<std::string>{col == 3 ? "press 1" : "close"}));
    }
    // A field the template puts past the client area's right edge has no cell: it is not
    // drawn, and the cursor does not show on the border.
    {
        auto wide = open();
        ASSERT_TRUE(wide);
        FakeDialog dialog;
        dialog.items[4].rect = RECT{524, 206, 560, 230};
        steps_.clear();
        keys({"\r"});
        EXPECT_TRUE(wide->dialog_input(dialog));
        const std::string out = pty_.collect();
        wide->finish(0);
        EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos) << "the cursor was shown";
    }
    // The cut Cancel: a click on the border beside it does nothing, one on its letters
    // presses it.
    Pty pty(8, 16);
    std::string error;
    auto d = testing::make_display_on(dup(pty.slave()), dup(pty.slave()), "xterm", "", error);
    ASSERT_TRUE(d) << error;
    steps_.clear();
    for (const int col : {15, 12}) {
        steps_.push_back([&pty, col] {
            pty.type(mouse_sequence(5, col, false) + mouse_sequence(5, col, true));
        });
    }
    FakeDialog dialog;
    EXPECT_TRUE(d->dialog_input(dialog));
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"press 2"}));
    d->finish(0);
}

}  // namespace
}  // namespace platform::ui::tty

namespace platform::ui::tty {
namespace {

// In a UTF-8 locale, with LC_ALL set for the test and put back after it.
class TtyUtf8Test : public TtyDisplayTest {
  protected:
    void SetUp() override {
        TtyDisplayTest::SetUp();
        const char* before = std::getenv("LC_ALL");
        had_ = before != nullptr;
        saved_ = had_ ? before : "";
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override {
        had_ ? setenv("LC_ALL", saved_.c_str(), 1) : unsetenv("LC_ALL");
        TtyDisplayTest::TearDown();
    }
    bool have_utf8() const { return std::string(nl_langinfo(CODESET)) == "UTF-8"; }
    bool had_ = false;
    std::string saved_;
};

// A character's bytes that come apart (a slow link) still make the character: the display
// waits for the rest of it.
TEST_F(TtyUtf8Test, ACharactersBytesThatArriveApartAreOneCharacter) {
    auto d = open();
    ASSERT_TRUE(d);
    if (!have_utf8()) {
        d->finish(0);
        GTEST_SKIP() << "no UTF-8 locale";
    }
    std::thread rest;
    keys({kEnd});
    steps_.push_back([this, &rest] {
        pty_.type("\xC3");
        rest = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            pty_.type("\xA9");
        });
    });
    keys({"\r"});
    FakeDialog dialog;
    EXPECT_TRUE(d->dialog_input(dialog));
    rest.join();
    d->finish(0);
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"replace 4 C:\\CLIPART\xE9", "press 1"}));
}

// The code page's characters go out as UTF-8, those whose second byte lies where the C1
// controls do among them (A grave is C3 80), but never the C1 controls themselves, which
// the code page's undefined positions would give.
TEST_F(TtyUtf8Test, TheCodePagesCharactersGoOutAsUtf8ButNoC1Control) {
    auto d = open();
    ASSERT_TRUE(d);
    if (!have_utf8()) {
        d->finish(0);
        GTEST_SKIP() << "no UTF-8 locale";
    }
    keys({"\r"});
    BoxRequest box;
    box.text = "\xC0la carte \x81\x8D\x8F\x90\x9D.";
    EXPECT_EQ(d->message_box(box), IDOK);
    d->finish(0);
    const std::string out = pty_.collect();
    EXPECT_NE(out.find("\xC3\x80la carte ?????."), std::string::npos);
    for (const char* code : {"\xC2\x81", "\xC2\x8D", "\xC2\x8F", "\xC2\x90", "\xC2\x9D"}) {
        EXPECT_EQ(out.find(code), std::string::npos) << "sent a C1 control";
    }
}

// What the dialog's controls show, whatever the template gives: a marked last letter
// ("O&K") is marked, not shown with its &; a frame whose edges fall on a cell's edge ends in
// the cell before it, as its last pixel does.
TEST_F(TtyDisplayTest, MarksAndFrameEdgesOnCellBoundaries) {
    auto d = open();
    ASSERT_TRUE(d);
    FakeDialog dialog;
    dialog.items[0].text = "O&K";
    // 400 and 224 pixels from the client area's corner: the edges of cells 50 and 14.
    dialog.items[2].rect = RECT{134, 124, 500, 324};
    std::vector<std::string> shown;
    steps_.push_back([&] {
        shown = testing::screen_rows();
        pty_.type("\r");
    });
    EXPECT_TRUE(d->dialog_input(dialog));
    d->finish(0);
    const std::string all = joined(shown);
    EXPECT_NE(all.find("[ OK ]"), std::string::npos) << all;
    EXPECT_EQ(all.find('&'), std::string::npos) << all;
    size_t top = 0, left = std::string::npos;
    for (size_t r = 0; r < shown.size() && left == std::string::npos; ++r) {
        const size_t at = shown[r].find("+ Enter the Path: ");
        if (at != std::string::npos) {
            top = r;
            left = at;
        }
    }
    ASSERT_NE(left, std::string::npos) << all;
    const size_t right = shown[top].find('+', left + 1);
    EXPECT_EQ(right - left, 45u) << all;  // cells 4 to 49 of the client area
    size_t bottom = top + 1;
    while (bottom < shown.size() && shown[bottom][left] != '+') {
        ++bottom;
    }
    EXPECT_EQ(bottom - top, 12u) << all;  // rows 1 to 13
}

}  // namespace
}  // namespace platform::ui::tty
