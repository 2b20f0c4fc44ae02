#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/host/process_exit.h"
#include "platform/host/signals.h"
#include "platform/host/text.h"
#include "platform/ui/tty/layout.h"
#include "platform/ui/tty/record.h"
#include "platform/ui/tty/terminal_type.h"
#include "platform/ui/tty/tty.h"
#include "platform/ui/tty/user_task.h"

// Last, and without its pseudo-function macros, which would rewrite names such as
// clear() and erase() in every header after it.
#define NCURSES_NOMACROS
#include <ncurses.h>

namespace platform::ui::tty {

namespace {

std::function<void()> g_end_task;
std::function<std::vector<user::WindowView>()> g_windows;
std::function<void()> g_before_key;

constexpr int kCtrlC = 3;
constexpr int kEsc = 27;
// A blocking read that keeps failing means the terminal is gone (hung up, input closed).
constexpr int kMaxReadErrors = 16;
// Esc arrives alone or as the start of a key's sequence; a person pressing Esc should not
// wait a second for the difference to be known.
constexpr int kEscDelayMs = 50;

enum Pair : short {
    kBody = 1,
    kTitle,
    kBox,
    kBoxTitle,
    kFocus,
    kStatus,
    kStop,
    kWarn,
    kInfo,
};

void end_task() {
    if (g_end_task) {
        g_end_task();
    } else {
        user::end_task();
    }
}

std::vector<user::WindowView> windows() {
    return g_windows ? g_windows() : user::top_level_windows();
}

const char* icon_mark(Icon icon) {
    switch (icon) {
        case Icon::stop:
            return "STOP";
        case Icon::question:
            return " ?  ";
        case Icon::exclamation:
            return " !  ";
        case Icon::information:
            return " i  ";
        default:
            return "";
    }
}

class TtyDisplay;
TtyDisplay* g_active = nullptr;

// What a signal handler needs to give the terminal back without ncurses, which is not
// safe to call there: the modes before the display began, and the bytes that leave the
// full-screen mode and show the cursor, all saved while the display starts.
struct SignalRestore {
    std::atomic<bool> armed{false};
    int in_fd = -1;
    int out_fd = -1;
    termios modes{};
    char reset[256] = {};
    size_t reset_size = 0;
} g_signal_restore;

void add_capability(const char* name) {
    char* cap = tigetstr(name);
    if (!cap || cap == reinterpret_cast<char*>(-1)) {
        return;
    }
    size_t n = std::strlen(cap);
    SignalRestore& r = g_signal_restore;
    if (r.reset_size + n <= sizeof r.reset) {
        std::memcpy(r.reset + r.reset_size, cap, n);
        r.reset_size += n;
    }
}

class TtyDisplay final : public Display {
  public:
    ~TtyDisplay() override { shut(); }

    bool open(std::FILE* in, std::FILE* out, bool own_files, const std::string& term_type,
              const std::string& record_path, std::string& error);

    INT16 message_box(const BoxRequest& box) override;
    bool wait_input() override;
    void window_changed(HWND) override {
        if (screen_ && !isendwin()) {
            draw();
        }
    }
    void finish(int) override;

    void restore();
    void record(const std::string& line) { record_.write(line); }
    void ring() {
        if (screen_) {
            set_term(screen_);
            beep();
        }
    }
    std::vector<std::string> rows();

  private:
    enum class Mode { busy, box, waiting };

    int read_key();
    int next_key();
    void end_the_task();
    void draw();
    void draw_windows(int rows, int cols);
    void draw_box(int rows, int cols);
    void draw_status(int rows, int cols);
    void fill(int y, int x, int width, attr_t a);
    void put(int y, int x, std::string_view cp1252, int max_cols, attr_t a);
    attr_t look(Pair pair, attr_t plain) const {
        return colour_ ? static_cast<attr_t>(COLOR_PAIR(pair)) : plain;
    }
    void shut();

    SCREEN* screen_ = nullptr;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    bool own_files_ = false;
    bool colour_ = false;
    bool utf8_ = false;
    bool ending_ = false;
    RecordFile record_;

    Mode mode_ = Mode::busy;
    const BoxRequest* box_ = nullptr;
    std::vector<Button> buttons_;
    size_t focus_ = 0;
};

bool TtyDisplay::open(std::FILE* in, std::FILE* out, bool own_files, const std::string& term_type,
                      const std::string& record_path, std::string& error) {
    in_ = in;
    out_ = out;
    own_files_ = own_files;
    // A failed newterm leaks what it had set up, so the type is asked about first; and
    // first of all, so that an unusable terminal leaves an old record file alone.
    const char* type = term_type.empty() ? nullptr : term_type.c_str();
    if (!terminal_type_known(type, fileno(out))) {
        const char* t = type ? type : std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (t ? t : "") + ")";
        return false;
    }
    if (!record_.open(record_path, error)) {
        return false;
    }
    // ncurses takes the terminal's character set from the locale; the program's text is
    // converted to it on output.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    termios modes{};
    const bool have_modes = tcgetattr(fileno(in), &modes) == 0;
    screen_ = newterm(type, out, in);
    if (!screen_) {
        error = "cannot set up the terminal";
        return false;
    }
    set_term(screen_);
    if (have_modes) {
        SignalRestore& r = g_signal_restore;
        r.armed = false;
        r.in_fd = fileno(in);
        r.out_fd = fileno(out);
        r.modes = modes;
        r.reset_size = 0;
        add_capability("sgr0");
        add_capability("cnorm");
        add_capability("rmcup");
        r.armed = true;
    }
    raw();  // Ctrl+C is a key, not a signal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    curs_set(0);
    if (has_colors() && start_color() == OK) {
        colour_ = true;
        init_pair(kBody, COLOR_WHITE, COLOR_BLUE);
        init_pair(kTitle, COLOR_BLACK, COLOR_CYAN);
        init_pair(kBox, COLOR_BLACK, COLOR_WHITE);
        init_pair(kBoxTitle, COLOR_WHITE, COLOR_BLUE);
        init_pair(kFocus, COLOR_WHITE, COLOR_BLACK);
        init_pair(kStatus, COLOR_BLACK, COLOR_CYAN);
        init_pair(kStop, COLOR_WHITE, COLOR_RED);
        init_pair(kWarn, COLOR_BLACK, COLOR_YELLOW);
        init_pair(kInfo, COLOR_WHITE, COLOR_BLUE);
    }
    g_active = this;
    draw();
    return true;
}

void TtyDisplay::shut() {
    g_signal_restore.armed = false;
    if (screen_) {
        set_term(screen_);
        if (!isendwin()) {
            // A terminal without a separate screen for full-screen programs keeps what
            // was last drawn; leave it empty rather than showing a dead box.
            werase(stdscr);
            wrefresh(stdscr);
            endwin();
        }
        delscreen(screen_);
        screen_ = nullptr;
    }
    if (own_files_) {
        if (in_) {
            std::fclose(in_);
        }
        if (out_) {
            std::fclose(out_);
        }
    }
    in_ = out_ = nullptr;
    own_files_ = false;
    record_.close();
    if (g_active == this) {
        g_active = nullptr;
    }
}

void TtyDisplay::finish(int) {
    const bool record_failed = record_.failed();
    const std::string record_path = record_.path();
    shut();
    if (record_failed) {
        std::fprintf(stderr, "clipsetup: the record file %s is incomplete: a write failed\n",
                     record_path.c_str());
    }
}

void TtyDisplay::restore() {
    if (screen_) {
        set_term(screen_);
        if (!isendwin()) {
            endwin();
        }
    }
}

std::vector<std::string> TtyDisplay::rows() {
    std::vector<std::string> out;
    if (!screen_) {
        return out;
    }
    set_term(screen_);
    const int y0 = getcury(stdscr), x0 = getcurx(stdscr);
    const int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
    for (int y = 0; y < rows; ++y) {
        std::string row;
        for (int x = 0; x < cols; ++x) {
            const chtype c = mvwinch(stdscr, y, x);
            const int ch = static_cast<int>(c & A_CHARTEXT);
            if (c & A_ALTCHARSET) {
                row += ch == 'q' ? '-' : ch == 'x' ? '|' : '+';
            } else {
                row += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
            }
        }
        out.push_back(std::move(row));
    }
    wmove(stdscr, y0, x0);
    return out;
}

int TtyDisplay::read_key() {
    if (!screen_) {
        host_fail(kExitNoDisplay, "the terminal display was asked for input after it closed");
    }
    int errors = 0;
    for (;;) {
        draw();
        if (g_before_key) {
            g_before_key();
        }
        const int ch = next_key();
        if (ch == KEY_RESIZE) {
            continue;  // drawn anew for the new size at the top of the loop
        }
        if (ch == ERR) {
            if (++errors < kMaxReadErrors) {
                continue;
            }
            restore();
            host_fail(kExitNoDisplay, "the terminal's input has ended");
        }
        return ch;
    }
}

int TtyDisplay::next_key() {
    // A signal while the user is being waited for ends the run here, by ordinary means,
    // rather than in its handler: ncurses can then give the terminal back properly.
    // ncurses cannot wait on a second descriptor, so the terminal and the signals'
    // wake-up descriptor are polled here and ncurses reads once the terminal has input.
    struct Deferring {
        Deferring() { signals::set_deferring(true); }
        ~Deferring() { signals::set_deferring(false); }
    } deferring;
    for (;;) {
        if (const int sig = signals::pending()) {
            restore();
            throw ProcessExit{128 + sig};
        }
        // What ncurses holds already (the rest of a sequence, a resize) comes first.
        wtimeout(stdscr, 0);
        const int ready = wgetch(stdscr);
        wtimeout(stdscr, -1);
        if (ready != ERR) {
            return ready;
        }
        pollfd p[2] = {{fileno(in_), POLLIN, 0}, {signals::wake_descriptor(), POLLIN, 0}};
        const int n = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) {
            continue;  // a resize, or a signal that is looked at above
        }
        if (n < 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Input, or a terminal gone: the blocking read tells which.
            return wgetch(stdscr);
        }
    }
}

void TtyDisplay::end_the_task() {
    // A second Ctrl+C while the task is being ended (in a box that closing the windows
    // brought up) must not start the ending again.
    if (!ending_) {
        ending_ = true;
        set_term(screen_);
        werase(stdscr);
        wrefresh(stdscr);
        restore();
        end_task();
    }
    throw ProcessExit{0};
}

INT16 TtyDisplay::message_box(const BoxRequest& box) {
    struct Scope {
        TtyDisplay& d;
        Mode mode;
        const BoxRequest* box;
        std::vector<Button> buttons;
        size_t focus;
        ~Scope() {
            d.mode_ = mode;
            d.box_ = box;
            d.buttons_ = std::move(buttons);
            d.focus_ = focus;
        }
    } scope{*this, mode_, box_, buttons_, focus_};

    mode_ = Mode::box;
    box_ = &box;
    buttons_ = buttons_for(box.flags);
    focus_ = 0;
    for (;;) {
        const int ch = read_key();
        INT16 pressed = 0;
        switch (ch) {
            case kCtrlC:
                end_the_task();
                break;
            case '\t':
            case KEY_RIGHT:
                focus_ = (focus_ + 1) % buttons_.size();
                break;
            case KEY_BTAB:
            case KEY_LEFT:
                focus_ = (focus_ + buttons_.size() - 1) % buttons_.size();
                break;
            case '\r':
            case '\n':
            case ' ':
            case KEY_ENTER:
                pressed = buttons_[focus_].id;
                break;
            case kEsc:
                if (has_button(buttons_, IDCANCEL)) {
                    pressed = IDCANCEL;
                }
                break;
            default:
                for (const Button& b : buttons_) {
                    if (ch > 0 && ch < 0x80 &&
                        text::fold(static_cast<char>(ch)) == text::fold(b.label[0])) {
                        pressed = b.id;
                    }
                }
                break;
        }
        if (pressed) {
            record(box_line(pressed));
            return pressed;
        }
    }
}

bool TtyDisplay::wait_input() {
    const Mode before = mode_;
    mode_ = Mode::waiting;
    for (;;) {
        if (read_key() == kCtrlC) {
            mode_ = before;
            return false;
        }
    }
}

void TtyDisplay::draw() {
    set_term(screen_);
    const int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
    werase(stdscr);
    draw_windows(rows, cols);
    if (mode_ == Mode::box && box_) {
        draw_box(rows, cols);
    }
    draw_status(rows, cols);
    wrefresh(stdscr);
}

void TtyDisplay::fill(int y, int x, int width, attr_t a) {
    if (width > 0) {
        mvwhline(stdscr, y, x, ' ' | a, width);
    }
}

void TtyDisplay::put(int y, int x, std::string_view cp1252, int max_cols, attr_t a) {
    const int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
    if (y < 0 || y >= rows || x < 0 || x >= cols || max_cols <= 0) {
        return;
    }
    const size_t n = std::min<size_t>(cp1252.size(), std::min(max_cols, cols - x));
    std::string out;
    for (char c : cp1252.substr(0, n)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else if (u == '\t') {
            out += ' ';
        } else if (u >= 0x80 && utf8_) {
            // Positions the code page leaves undefined come out as C1 controls, which a
            // terminal may take as the start of a command: never send those.
            const std::string s = text::cp1252_to_utf8(std::string_view(&c, 1));
            const bool c1 = s.size() == 2 && static_cast<unsigned char>(s[0]) == 0xC2 &&
                            static_cast<unsigned char>(s[1]) < 0xA0;
            out += c1 ? "?" : s;
        } else {
            out += '?';
        }
    }
    wattr_on(stdscr, a, nullptr);
    mvwaddstr(stdscr, y, x, out.c_str());
    wattr_off(stdscr, a, nullptr);
}

void TtyDisplay::draw_windows(int rows, int cols) {
    const attr_t body = look(kBody, A_NORMAL);
    for (int y = 0; y < rows; ++y) {
        fill(y, 0, cols, body);
    }
    // Each visible top-level window fills the screen, the later over the earlier.
    for (const user::WindowView& w : windows()) {
        if (!w.visible) {
            continue;
        }
        const attr_t title = look(kTitle, A_REVERSE);
        fill(0, 0, cols, title);
        const int len = std::min(static_cast<int>(w.text.size()), cols);
        put(0, (cols - len) / 2, w.text, len, title);
    }
}

void TtyDisplay::draw_box(int rows, int cols) {
    const BoxLayout l = layout_box(*box_, rows, cols);
    const attr_t a = look(kBox, A_NORMAL);
    for (int y = l.top; y < l.top + l.height; ++y) {
        fill(y, l.left, l.width, a);
    }
    const int right = l.left + l.width - 1, bottom = l.top + l.height - 1;
    mvwhline(stdscr, l.top, l.left + 1, ACS_HLINE | a, l.width - 2);
    mvwhline(stdscr, bottom, l.left + 1, ACS_HLINE | a, l.width - 2);
    mvwvline(stdscr, l.top + 1, l.left, ACS_VLINE | a, l.height - 2);
    mvwvline(stdscr, l.top + 1, right, ACS_VLINE | a, l.height - 2);
    mvwaddch(stdscr, l.top, l.left, ACS_ULCORNER | a);
    mvwaddch(stdscr, l.top, right, ACS_URCORNER | a);
    mvwaddch(stdscr, bottom, l.left, ACS_LLCORNER | a);
    mvwaddch(stdscr, bottom, right, ACS_LRCORNER | a);
    if (!l.caption.empty()) {
        put(l.top, l.left + 2, " " + l.caption + " ", l.width - 4, look(kBoxTitle, A_BOLD));
    }

    const Icon icon = icon_for(box_->flags);
    if (icon != Icon::none) {
        const Pair p = icon == Icon::stop ? kStop : icon == Icon::exclamation ? kWarn : kInfo;
        put(l.text_top, l.icon_left, icon_mark(icon), kIconWidth, look(p, A_REVERSE) | A_BOLD);
    }
    const int text_room = l.left + l.width - 3 - l.text_left;
    for (size_t i = 0; i < l.lines.size(); ++i) {
        put(l.text_top + static_cast<int>(i), l.text_left, l.lines[i], text_room, a);
    }

    int x = l.buttons_left;
    for (size_t i = 0; i < buttons_.size(); ++i, x += kButtonWidth + kButtonGap) {
        const attr_t b = i == focus_ ? look(kFocus, A_REVERSE) : a;
        const std::string_view label = buttons_[i].label;
        const int lx = x + (kButtonWidth - static_cast<int>(label.size())) / 2;
        put(l.buttons_top, x, "[", 1, b);
        fill(l.buttons_top, x + 1, kButtonWidth - 2, b);
        put(l.buttons_top, x + kButtonWidth - 1, "]", 1, b);
        put(l.buttons_top, lx, label.substr(0, 1), 1, b | A_UNDERLINE);
        put(l.buttons_top, lx + 1, label.substr(1), static_cast<int>(label.size()) - 1, b);
    }
}

void TtyDisplay::draw_status(int rows, int cols) {
    const attr_t a = look(kStatus, A_REVERSE);
    std::string text;
    switch (mode_) {
        case Mode::box:
            // The underlined letters need no mention: they are on the buttons.
            text = " Tab/Left/Right: choose  Enter/Space: press";
            if (has_button(buttons_, IDCANCEL)) {
                text += "  Esc: Cancel";
            }
            text += "  Ctrl+C: end the task";
            break;
        case Mode::waiting:
            text = " Setup is waiting. Press Ctrl+C to end the task.";
            break;
        case Mode::busy:
            break;
    }
    // The bottom right corner is left alone: writing there would scroll some terminals.
    fill(rows - 1, 0, cols - 1, a);
    put(rows - 1, 0, text, cols - 1, a);
}

std::unique_ptr<Display> make(std::FILE* in, std::FILE* out, bool own_files,
                              const std::string& term_type, const std::string& record_path,
                              std::string& error) {
    auto d = std::make_unique<TtyDisplay>();
    if (!d->open(in, out, own_files, term_type, record_path, error)) {
        return nullptr;
    }
    return d;
}

}  // namespace

std::unique_ptr<Display> make_tty_display(const std::string& record_path, std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the terminal display needs standard input and output on a terminal";
        return nullptr;
    }
    return make(stdin, stdout, false, "", record_path, error);
}

void restore_terminal() {
    if (g_active) {
        g_active->restore();
    }
}

void restore_terminal_after_signal() {
    SignalRestore& r = g_signal_restore;
    if (!r.armed.load()) {
        return;
    }
    tcsetattr(r.in_fd, TCSANOW, &r.modes);
    const char* p = r.reset;
    size_t left = r.reset_size;
    while (left > 0) {
        const ssize_t n = write(r.out_fd, p, left);
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void record_dialog_ok(std::string_view text) {
    if (g_active) {
        g_active->record(dialog_ok_line(text));
    }
}

void record_dialog_cancel() {
    if (g_active) {
        g_active->record("dialog cancel");
    }
}

void record_dialog_close() {
    if (g_active) {
        g_active->record("dialog close");
    }
}

void record_copy_cancel(uint32_t files_copied) {
    if (g_active) {
        g_active->record(copy_cancel_line(files_copied));
    }
}

void bell() {
    if (g_active) {
        g_active->ring();
    }
}

namespace testing {

std::unique_ptr<Display> make_display_on(int in_fd, int out_fd, const std::string& term_type,
                                         const std::string& record_path, std::string& error) {
    std::FILE* in = fdopen(in_fd, "r");
    std::FILE* out = fdopen(out_fd, "w");
    if (!in || !out) {
        error = "cannot open the terminal's descriptors";
        if (in) {
            std::fclose(in);
        } else {
            close(in_fd);
        }
        if (out) {
            std::fclose(out);
        } else {
            close(out_fd);
        }
        return nullptr;
    }
    auto d = make(in, out, true, term_type, record_path, error);
    return d;
}

void set_end_task(std::function<void()> f) {
    g_end_task = std::move(f);
}

void set_window_source(std::function<std::vector<user::WindowView>()> f) {
    g_windows = std::move(f);
}

void set_before_key(std::function<void()> hook) {
    g_before_key = std::move(hook);
}

std::vector<std::string> screen_rows() {
    return g_active ? g_active->rows() : std::vector<std::string>{};
}

}  // namespace testing

}  // namespace platform::ui::tty
