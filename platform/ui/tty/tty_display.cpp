#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/host/process_exit.h"
#include "platform/host/signals.h"
#include "platform/host/text.h"
#include "platform/ui/dialog/controller.h"
#include "platform/ui/screen/dialog_view.h"
#include "platform/ui/screen/typed_char.h"
#include "platform/ui/tty/layout.h"
#include "platform/ui/tty/terminal_type.h"
#include "platform/ui/tty/tty.h"
#include "platform/user/dialog.h"
#include "platform/user/modeless.h"
#include "platform/user/task.h"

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
// Keys of our own for what ncurses has no code for: the bounds of a bracketed paste and
// Alt+F4 as xterm-like terminals send it.
// ncurses numbers the keys of a terminal type's extended capabilities from KEY_MAX up;
// ours are well above any of those.
constexpr int kPasteBegin = KEY_MAX + 0x1000;
constexpr int kPasteEnd = kPasteBegin + 1;
constexpr int kAltF4 = kPasteBegin + 2;
// The longest key sequence read after an Esc: a key's parameters are a few digits.
constexpr int kMaxSequence = 16;
constexpr int kGaugeHeight = 10;  // the box of a modeless dialog's gauge, borders included
// Bracketed paste on and off: a paste then arrives framed, and is never taken for keys.
constexpr const char* kPasteOn = "\033[?2004h";
constexpr const char* kPasteOff = "\033[?2004l";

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
    kSelect,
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

std::string strip_mnemonic(std::string_view text, int& marked);

// Where a dialog's control lands on the terminal: its middle row, its first column and
// its width in cells, and the client area's first column and width, which clip it.
struct ControlCells {
    int y = 0, x = 0, w = 0;
    int ox = 0, room = 0;
};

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

void add_bytes(const char* bytes) {
    if (!bytes) {
        return;
    }
    size_t n = std::strlen(bytes);
    SignalRestore& r = g_signal_restore;
    if (r.reset_size + n <= sizeof r.reset) {
        std::memcpy(r.reset + r.reset_size, bytes, n);
        r.reset_size += n;
    }
}

void add_capability(const char* name) {
    char* cap = tigetstr(name);
    if (cap && cap != reinterpret_cast<char*>(-1)) {
        add_bytes(cap);
    }
}

// The key of a sequence's final letter, as SS3 and CSI both end the arrows, Home and End
// (and SS3 keypad Enter and F1 to F4); 0 for none.
int letter_key(int final_byte, bool ss3) {
    static constexpr struct {
        char letter;
        int key;
    } kLetters[] = {{'A', KEY_UP},   {'B', KEY_DOWN}, {'C', KEY_RIGHT},
                    {'D', KEY_LEFT}, {'H', KEY_HOME}, {'F', KEY_END}};
    for (const auto& l : kLetters) {
        if (final_byte == l.letter) {
            return l.key;
        }
    }
    if (ss3 && final_byte == 'M') {
        return KEY_ENTER;
    }
    if (ss3 && final_byte >= 'P' && final_byte <= 'S') {
        return KEY_F(1 + final_byte - 'P');
    }
    if (!ss3 && final_byte == 'Z') {
        return KEY_BTAB;
    }
    return 0;
}

// The key of a vt220 sequence's number, ESC [ n ~ (rxvt's forms and the linux console's
// Home and End among them); 0 for none.
int number_key(int n) {
    static constexpr int kKeys[] = {0,         KEY_HOME,  KEY_IC,   KEY_DC, KEY_END,
                                    KEY_PPAGE, KEY_NPAGE, KEY_HOME, KEY_END};
    if (n >= 1 && n <= 8) {
        return kKeys[n];
    }
    // F1 to F12 are numbered with gaps: 11 to 15, 17 to 21, 23 and 24.
    if (n >= 11 && n <= 15) {
        return KEY_F(n - 10);
    }
    if (n >= 17 && n <= 21) {
        return KEY_F(n - 11);
    }
    return n == 23 || n == 24 ? KEY_F(n - 12) : 0;
}

// The key a sequence stands for that ncurses did not decode (it knows only the forms of
// the terminal type it was given, and terminals and multiplexers send others): `intro` is
// '[' (CSI) or 'O' (SS3), `params` what came between it and the final byte. The xterm,
// rxvt, vt220 and linux-console forms of the editing keys, the arrows and the function
// keys; 0 for anything else, which is dropped rather than typed.
int sequence_key(char intro, std::string_view params, int final_byte) {
    if (intro == 'O') {
        return letter_key(final_byte, true);
    }
    if (params == "[") {  // the linux console's F1 to F5
        return final_byte >= 'A' && final_byte <= 'E' ? KEY_F(1 + final_byte - 'A') : 0;
    }
    // vt220 and xterm end with ~; rxvt marks Shift, Ctrl and both with $, ^ and @.
    if (final_byte != '~' && final_byte != '$' && final_byte != '^' && final_byte != '@') {
        return letter_key(final_byte, false);
    }
    int n = 0;
    for (const char c : params.substr(0, params.find(';'))) {
        if (c < '0' || c > '9' || n > 99) {
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    return number_key(n);
}

// A key of the terminal type's extended capabilities (xterm's names Ctrl+Home kHOM5, and
// Shift+Delete kDC2): the key it modifies, for the keys a field knows; 0 for the rest.
int extended_key(int ch) {
    const char* name = keyname(ch);
    if (!name) {
        return 0;
    }
    const std::string_view n(name);
    static constexpr struct {
        const char* prefix;
        int key;
    } kModified[] = {{"kHOM", KEY_HOME}, {"kEND", KEY_END},  {"kDC", KEY_DC},
                     {"kIC", KEY_IC},    {"kLFT", KEY_LEFT}, {"kRIT", KEY_RIGHT}};
    for (const auto& m : kModified) {
        if (n.rfind(m.prefix, 0) == 0) {
            return m.key;
        }
    }
    return 0;
}

class TtyDisplay final : public Display {
  public:
    ~TtyDisplay() override { shut(); }

    bool open(std::FILE* in, std::FILE* out, bool own_files, const std::string& term_type,
              const std::string& record_path, std::string& error);

    INT16 message_box(const BoxRequest& box) override;
    bool wait_input() override;
    bool dialog_input(DialogInput& dialog) override;
    void window_changed(HWND) override {
        if (screen_ && !isendwin()) {
            draw();
        }
    }
    void finish(int) override;
    long modeless_begin(const DialogInput& dialog) override;
    void modeless_input(DialogInput& dialog) override;
    void modeless_end(const DialogInput& dialog, INT16 result) override;

    void restore();
    void ring() {
        if (screen_) {
            set_term(screen_);
            beep();
        }
    }
    std::vector<std::string> rows();
    std::vector<std::string> colours();

  private:
    enum class Mode { busy, box, waiting, dialog };

    // What a click at a cell does: the places that take one, noted as they are drawn, so
    // that a click always means what the screen shows. Only the window that has the
    // input (the box over a dialog, the dialog, the copy's gauge) notes its places.
    enum class Target { box_button, dialog_button, field, system_box, menu_close, gauge_cancel };
    struct Hit {
        Target what;
        int y, x, width;
        int value;  // a button's id, or the field's index among the controls
    };
    void add_hit(Target what, int y, int x, int width, int value = 0) {
        hits_.push_back(Hit{what, y, x, width, value});
    }
    // Whether the mouse event just read completes a click of the first button, and where.
    bool click(int& y, int& x);
    const Hit* hit_at(int y, int x) const;
    // The place under a click of the first button, or null for a mouse event that is no
    // such click or lands on nothing.
    const Hit* clicked();
    bool click_dialog(const Hit& hit, int click_x);

    // The dialog on the screen while it waits for the user; the controller holds its edit
    // field as the user is changing it.
    void edit_key(int ch);
    bool accelerator(int ch);
    void paste();
    bool system_menu();
    bool dialog_key(int ch);
    bool escape_key();
    void draw_dialog(int rows, int cols);
    void draw_dialog_frame(const DialogCells& place, int rows, int cols, bool input);
    void draw_dialog_label(const DialogControl& c, const ControlCells& at, attr_t a);
    void draw_dialog_button(const DialogControl& c, const ControlCells& at, bool focused,
                            bool input, attr_t a);
    void draw_dialog_field(const DialogControl& c, int index, const ControlCells& at, bool focused,
                           bool input);
    void draw_system_menu(int top, int left);
    int utf8_char(int first, std::string& out);

    int read_key();
    int next_key();
    int waiting_key();
    int after_esc();
    int pending_key();
    void end_the_task();
    void draw();
    void draw_windows(int rows, int cols);
    void draw_box(int rows, int cols);
    void draw_gauge(int rows, int cols);
    void draw_status(int rows, int cols);
    void fill(int y, int x, int width, attr_t a);
    void put(int y, int x, std::string_view cp1252, int max_cols, attr_t a);
    attr_t look(Pair pair, attr_t plain) const {
        return colour_ ? static_cast<attr_t>(COLOR_PAIR(pair)) : plain;
    }
    void arm_signal_restore(const termios& modes);
    void start_colours();
    void shut();

    SCREEN* screen_ = nullptr;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    bool own_files_ = false;
    bool colour_ = false;
    bool utf8_ = false;
    bool ending_ = false;
    dialog::RecordFile record_;
    dialog::Controller controller_{&record_};

    Mode mode_ = Mode::busy;
    DialogInput* dialog_ = nullptr;
    size_t scroll_ = 0;                  // the first character the edit field shows
    bool menu_ = false;                  // the dialog's system menu is open
    int cursor_y_ = -1, cursor_x_ = -1;  // where the field's cursor goes, -1 for none
    // The modeless dialog with its gauge (the copy's), redrawn at most 20 times a second.
    bool gauge_up_ = false;
    const DialogInput* gauge_ = nullptr;  // the modeless dialog while gauge_up_
    bool end_after_gauge_ = false;
    long cancel_after_ = -1;  // the gauge's steps when Cancel was pressed, -1 for no cancel
    std::chrono::steady_clock::time_point gauge_drawn_;
    const BoxRequest* box_ = nullptr;
    std::vector<Button> buttons_;
    size_t focus_ = 0;
    std::vector<Hit> hits_;
    int click_x_ = 0;       // the column of the last click
    bool pressed_ = false;  // the first button is down, since a press at press_y_, press_x_
    int press_y_ = 0, press_x_ = 0;
    bool mouse_ = false;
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
    // Clicks where the terminal reports them, each press and release as it comes.
    mouse_ = mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr) != 0;
    if (mouse_) {
        mouseinterval(0);
    }
    if (have_modes) {
        arm_signal_restore(modes);
    }
    raw();  // Ctrl+C is a key, not a signal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    define_key("\033[200~", kPasteBegin);
    define_key("\033[201~", kPasteEnd);
    define_key("\033[1;3S", kAltF4);
    curs_set(0);
    start_colours();
    g_active = this;
    draw();
    std::fputs(kPasteOn, out_);
    std::fflush(out_);
    return true;
}

// What the signal restore sends, saved while ncurses can still be asked: the terminal's
// modes from before, and the sequences that end the full-screen mode.
void TtyDisplay::arm_signal_restore(const termios& modes) {
    SignalRestore& r = g_signal_restore;
    r.armed = false;
    r.in_fd = fileno(in_);
    r.out_fd = fileno(out_);
    r.modes = modes;
    r.reset_size = 0;
    add_capability("sgr0");
    add_capability("cnorm");
    if (mouse_) {
        // The terminal's reports off, as ncurses turns them off.
        char* xm = tigetstr("XM");
        const bool have_xm = xm && xm != reinterpret_cast<char*>(-1);
        add_bytes(have_xm ? tiparm(xm, 0) : "\033[?1000l");
    }
    add_capability("rmcup");
    add_bytes(kPasteOff);
    r.armed = true;
}

// The palette of docs/tty.md, where the terminal has colours.
void TtyDisplay::start_colours() {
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
        init_pair(kSelect, COLOR_WHITE, COLOR_BLUE);
    }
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
            std::fputs(kPasteOff, out_);
            std::fflush(out_);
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
    shut();
    record_.report_failure();
}

void TtyDisplay::restore() {
    if (screen_) {
        set_term(screen_);
        if (!isendwin()) {
            endwin();
            std::fputs(kPasteOff, out_);
            std::fflush(out_);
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

std::vector<std::string> TtyDisplay::colours() {
    std::vector<std::string> out;
    if (!screen_) {
        return out;
    }
    set_term(screen_);
    const int y0 = getcury(stdscr), x0 = getcurx(stdscr);
    const int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
    static constexpr char kLetters[] = "?btxcftryis";  // by Pair, from 0
    static_assert(sizeof kLetters == kSelect + 2);
    for (int y = 0; y < rows; ++y) {
        std::string row;
        for (int x = 0; x < cols; ++x) {
            const auto pair = static_cast<size_t>(PAIR_NUMBER(mvwinch(stdscr, y, x)));
            row += pair < sizeof kLetters - 1 ? kLetters[pair] : '?';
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
        int ch = next_key();
        if (ch == KEY_RESIZE) {
            continue;  // drawn anew for the new size at the top of the loop
        }
        if (ch == kEsc) {
            ch = after_esc();
        } else if (ch > KEY_MAX && ch < kPasteBegin) {
            ch = extended_key(ch);
        }
        if (ch == 0) {
            continue;  // a key's sequence that means nothing here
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

// A key that has arrived already, or ERR: never waits.
int TtyDisplay::waiting_key() {
    wtimeout(stdscr, 0);
    const int ch = wgetch(stdscr);
    wtimeout(stdscr, -1);
    return ch;
}

// What an Esc just read begins: the key of a sequence that followed it at once, read
// whole (0 when it stands for no key we know, and is dropped); else kEsc, with what
// followed it (Alt's key, or nothing) left to be read.
int TtyDisplay::after_esc() {
    const int intro = waiting_key();
    if (intro != '[' && intro != 'O') {
        if (intro != ERR) {
            ungetch(intro);
        }
        return kEsc;
    }
    std::string params;
    for (int i = 0; i < kMaxSequence; ++i) {
        const int c = waiting_key();
        if (c == ERR || c > 0xFF) {
            if (c != ERR) {
                ungetch(c);
            }
            if (i == 0) {
                ungetch(intro);  // Alt and [ or O, alone
                return kEsc;
            }
            return 0;  // a sequence cut short
        }
        // SS3 takes one byte; a CSI ends at its final byte, but the linux console's
        // function keys put a second [ before theirs.
        const bool console_f = intro == '[' && i == 0 && c == '[';
        if (intro == 'O' || (c >= 0x40 && c <= 0x7E && !console_f)) {
            return sequence_key(static_cast<char>(intro), params, c);
        }
        if (c == '$' && intro == '[') {
            // rxvt ends Shift's keys with $, elsewhere a byte before the final one.
            const int after = waiting_key();
            if (after == ERR || after < 0x40 || after > 0x7E) {
                if (after != ERR) {
                    ungetch(after);
                }
                return sequence_key('[', params, c);
            }
            return 0;
        }
        params += static_cast<char>(c);
    }
    return 0;
}

// A key already waiting, with an Esc's sequence decoded: Alt's key after an Esc.
int TtyDisplay::pending_key() {
    const int ch = waiting_key();
    return ch == kEsc ? after_esc() : ch;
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
    throw ProcessExit{0, true};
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
            case KEY_MOUSE:
                if (const Hit* h = clicked(); h && h->what == Target::box_button) {
                    pressed = static_cast<INT16>(h->value);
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
            record_.write(dialog::box_line(box, pressed));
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

// A character typed in a UTF-8 locale arrives as its bytes; 0 when it has no form in the
// program's code page (or is not UTF-8), else 1 with the character in out.
int TtyDisplay::utf8_char(int first, std::string& out) {
    const size_t length = screen::utf8_sequence_length(static_cast<unsigned char>(first));
    if (length < 2) {
        return 0;
    }
    std::string bytes(1, static_cast<char>(first));
    for (size_t i = 1; i < length; ++i) {
        const int c = wgetch(stdscr);
        if (c < 0x80 || c > 0xBF) {
            if (c != ERR) {
                ungetch(c);  // a key of its own, after a broken sequence
            }
            return 0;
        }
        bytes += static_cast<char>(c);
    }
    char c;
    if (!screen::typed_cp1252(bytes, c)) {
        return 0;
    }
    out = std::string(1, c);
    return 1;
}

// A key in the edit field, as the controller's edit; control keys and characters the
// field cannot hold do nothing.
void TtyDisplay::edit_key(int ch) {
    using Caret = dialog::Controller::Caret;
    switch (ch) {
        case KEY_LEFT:
            return controller_.move_caret(Caret::left);
        case KEY_RIGHT:
            return controller_.move_caret(Caret::right);
        case KEY_HOME:
            return controller_.move_caret(Caret::home);
        case KEY_END:
            return controller_.move_caret(Caret::end);
        case KEY_BACKSPACE:
        case 127:
        case 8:
            return controller_.erase_back();
        case KEY_DC:
            return controller_.erase_forward();
        case KEY_IC:
            return controller_.toggle_overwrite();
        default:
            break;
    }
    std::string c;
    if (ch >= 0x20 && ch < 0x7F) {
        controller_.type(static_cast<char>(ch));
    } else if (ch >= 0x80 && ch <= 0xFF && utf8_ && utf8_char(ch, c)) {
        controller_.type(c[0]);
    }
}

bool TtyDisplay::dialog_input(DialogInput& dialog) {
    struct Scope {
        TtyDisplay& d;
        Mode mode;
        DialogInput* dialog;
        ~Scope() {
            d.mode_ = mode;
            d.dialog_ = dialog;
            d.controller_.detach();
            if (dialog) {
                d.controller_.attach(*dialog);
            }
        }
    } scope{*this, mode_, dialog_};

    mode_ = Mode::dialog;
    dialog_ = &dialog;
    controller_.attach(dialog);
    scroll_ = 0;
    for (;;) {
        if (dialog_key(read_key())) {
            return true;
        }
    }
}

// One key at the dialog; true when it took an action the dialog has to answer.
bool TtyDisplay::dialog_key(int ch) {
    switch (ch) {
        case kCtrlC:
            end_the_task();
            return false;
        case '\t':
            controller_.move_focus(1);
            return true;
        case KEY_BTAB:
            controller_.move_focus(-1);
            return true;
        case '\r':
        case '\n':
        case KEY_ENTER:
            controller_.key(VK_RETURN);
            return true;
        case kEsc:
            return escape_key();
        case KEY_F(4):
        case KEY_F(52):  // Alt+F4 where the terminal type names it
        case kAltF4:
            controller_.close();
            return true;
        case kPasteBegin:
            paste();
            return false;
        case kPasteEnd:
            return false;
        case KEY_MOUSE: {
            const Hit* h = clicked();
            return h && click_dialog(*h, click_x_);
        }
        case ' ':
            if (controller_.press_focused_button()) {
                return true;
            }
            edit_key(ch);
            return false;
        default:
            if (controller_.field().index >= 0) {
                edit_key(ch);
                return false;
            }
            // Outside the edit field a letter alone does what Alt and it do.
            return accelerator(ch);
    }
}

// Alt and a key arrive as Esc and that key at once; Esc alone is Esc.
bool TtyDisplay::escape_key() {
    const int next = pending_key();
    if (next == 0) {
        return false;  // Alt with a key that means nothing here
    }
    if (next == KEY_F(4)) {
        controller_.close();
        return true;
    }
    if (next == ' ') {
        return system_menu();
    }
    if (next != ERR && next != kEsc) {
        // An Alt combination: an accelerator, or nothing here.
        return accelerator(next);
    }
    if (next == kEsc) {
        ungetch(next);
    }
    controller_.key(VK_ESCAPE);
    return true;
}

// The system menu, whose one command that means anything in a modal dialog is Close:
// true when it was chosen, false when the menu was put away.
bool TtyDisplay::system_menu() {
    struct Open {
        bool& menu;
        explicit Open(bool& m) : menu(m) { menu = true; }
        ~Open() { menu = false; }
    } open(menu_);
    for (;;) {
        const int ch = read_key();
        switch (ch) {
            case kCtrlC:
                end_the_task();
                break;
            case '\r':
            case '\n':
            case KEY_ENTER:
            case 'c':
            case 'C':
                controller_.close();
                return true;
            case kEsc:
            case ' ':
                return false;
            case KEY_MOUSE:
                // A click on Close chooses it; one anywhere else puts the menu away, and
                // a click on the caption's box, which opened it, closes it again.
                if (int y = 0, x = 0; click(y, x)) {
                    const Hit* h = hit_at(y, x);
                    if (h && h->what == Target::menu_close) {
                        controller_.close();
                        return true;
                    }
                    return false;
                }
                break;
            default:
                break;
        }
    }
}

bool TtyDisplay::click(int& y, int& x) {
    MEVENT ev{};
    if (getmouse(&ev) != OK) {
        return false;
    }
    if (ev.bstate & BUTTON1_PRESSED) {
        pressed_ = true;
        press_y_ = ev.y;
        press_x_ = ev.x;
        return false;
    }
    if (!(ev.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED))) {
        return false;
    }
    // A click is done when the button comes up, as a button on the screen takes it; one
    // pressed on a place and let go on another is taken back. (A press that ncurses
    // reports only with its release counts where it was let go.)
    const bool had_press = pressed_;
    pressed_ = false;
    if (had_press) {
        const Hit* from = hit_at(press_y_, press_x_);
        const Hit* to = hit_at(ev.y, ev.x);
        if ((from == nullptr) != (to == nullptr) ||
            (from && (from->what != to->what || from->value != to->value))) {
            return false;
        }
    }
    y = ev.y;
    x = ev.x;
    return true;
}

const TtyDisplay::Hit* TtyDisplay::hit_at(int y, int x) const {
    // The last place noted is the one drawn on top.
    for (auto h = hits_.rbegin(); h != hits_.rend(); ++h) {
        if (y == h->y && x >= h->x && x < h->x + h->width) {
            return &*h;
        }
    }
    return nullptr;
}

const TtyDisplay::Hit* TtyDisplay::clicked() {
    int y = 0;
    return click(y, click_x_) ? hit_at(y, click_x_) : nullptr;
}

// A click in the dialog: a button is pressed, a click in an edit field gives it the focus
// with the cursor where the click was, the caption's box opens the system menu. True when
// the user's action is complete.
bool TtyDisplay::click_dialog(const Hit& hit, int click_x) {
    switch (hit.what) {
        case Target::dialog_button:
            controller_.press(static_cast<INT16>(hit.value));
            return true;
        case Target::field:
            if (hit.value != controller_.field().index) {
                controller_.focus(hit.value);
                scroll_ = 0;
            }
            if (controller_.field().index != hit.value) {
                return true;  // the dialog kept the focus elsewhere
            }
            controller_.place_caret(scroll_ + static_cast<size_t>(std::max(click_x - hit.x, 0)));
            return false;
        case Target::system_box:
            return system_menu();
        default:
            return false;
    }
}

// A control whose marked letter is ch: a button is pressed, a label moves the focus to
// the control it names.
bool TtyDisplay::accelerator(int ch) {
    return ch > 0x20 && ch < 0x7F && controller_.accelerator(static_cast<char>(ch));
}

// A paste from the terminal goes into the edit field as typed, up to its first line
// break, as a one-line field takes it; keys never come out of it.
void TtyDisplay::paste() {
    bool line_done = controller_.field().index < 0;
    for (;;) {
        const int ch = next_key();
        if (ch == kPasteEnd || ch == ERR) {
            return;
        }
        if (ch == '\r' || ch == '\n') {
            line_done = true;
        } else if (!line_done && ch >= 0x20 && ch <= 0xFF && ch != 0x7F) {
            edit_key(ch);
        }
    }
}

void TtyDisplay::draw() {
    set_term(screen_);
    const int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
    werase(stdscr);
    cursor_y_ = cursor_x_ = -1;
    hits_.clear();
    draw_windows(rows, cols);
    if (dialog_) {
        draw_dialog(rows, cols);
    }
    if (gauge_up_) {
        draw_gauge(rows, cols);
    }
    if (mode_ == Mode::box && box_) {
        draw_box(rows, cols);
    }
    draw_status(rows, cols);
    if (mode_ == Mode::dialog && cursor_y_ >= 0) {
        curs_set(1);
        wmove(stdscr, cursor_y_, cursor_x_);
    } else {
        curs_set(0);
    }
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
        // A dialog is drawn as a dialog, over the frame, not as a window of its own.
        if (!w.visible || text::equal_nocase(w.class_name, user::kDialogClass) ||
            user::is_modeless(w.hwnd)) {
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
    // The system menu's box at the caption's left end, as on the dialog.
    put(l.top, l.left + 1, "[-]", std::min(3, l.width - 2), a);
    if (!l.caption.empty()) {
        put(l.top, l.left + 5, " " + l.caption + " ", l.width - 7, look(kBoxTitle, A_BOLD));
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
        add_hit(Target::box_button, l.buttons_top, x, kButtonWidth, buttons_[i].id);
    }
}

// A control's text without its mnemonic marks, and where the marked letter is.
std::string strip_mnemonic(std::string_view text, int& marked) {
    std::string out;
    marked = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && marked < 0) {
                marked = static_cast<int>(out.size());
            }
        }
        out += text[i];
    }
    return out;
}

// A box-drawn frame with its corners at (y0, x0) and (y1, x1); nothing when it has no inside.
void draw_frame(int y0, int x0, int y1, int x1, attr_t a) {
    if (y1 <= y0 || x1 <= x0) {
        return;
    }
    mvwhline(stdscr, y0, x0 + 1, ACS_HLINE | a, x1 - x0 - 1);
    mvwhline(stdscr, y1, x0 + 1, ACS_HLINE | a, x1 - x0 - 1);
    mvwvline(stdscr, y0 + 1, x0, ACS_VLINE | a, y1 - y0 - 1);
    mvwvline(stdscr, y0 + 1, x1, ACS_VLINE | a, y1 - y0 - 1);
    mvwaddch(stdscr, y0, x0, ACS_ULCORNER | a);
    mvwaddch(stdscr, y0, x1, ACS_URCORNER | a);
    mvwaddch(stdscr, y1, x0, ACS_LLCORNER | a);
    mvwaddch(stdscr, y1, x1, ACS_LRCORNER | a);
}

void TtyDisplay::draw_dialog(int rows, int cols) {
    const RECT client = dialog_->client_rect();
    const DialogCells place = place_dialog(dialog_->rect(), client, rows, cols);
    const bool input = mode_ == Mode::dialog && !menu_;
    draw_dialog_frame(place, rows, cols, input);
    const attr_t a = look(kBox, A_NORMAL);
    const int oy = place.top + 1, ox = place.left + 1, room = place.width - 2;
    const std::vector<DialogControl> controls = dialog_->controls();
    const int focus = dialog_->focus();
    // Frames first: the labels that sit on their edges are drawn over them.
    for (const DialogControl& c : controls) {
        if (c.kind == DialogControl::Kind::frame) {
            draw_frame(oy + place.row(c.rect.top - client.top),
                       ox + place.col(c.rect.left - client.left),
                       oy + place.row(c.rect.bottom - 1 - client.top),
                       ox + place.col(c.rect.right - 1 - client.left), a);
        }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& c = controls[i];
        ControlCells at;
        at.y = oy + place.row((c.rect.top + c.rect.bottom) / 2 - client.top);
        at.x = ox + place.col(c.rect.left - client.left);
        at.w = std::max(1, place.col(c.rect.right - client.left) - (at.x - ox));
        at.ox = ox;
        at.room = room;
        const bool focused = static_cast<int>(i) == focus;
        switch (c.kind) {
            case DialogControl::Kind::text:
                draw_dialog_label(c, at, a);
                break;
            case DialogControl::Kind::push_button:
            case DialogControl::Kind::default_button:
                draw_dialog_button(c, at, focused, input, a);
                break;
            case DialogControl::Kind::edit:
                draw_dialog_field(c, static_cast<int>(i), at, focused, input);
                break;
            default:
                break;
        }
    }
    if (menu_) {
        draw_system_menu(place.top, place.left);
    }
}

// The box with its border, the system menu's box at the caption's left end, the caption.
void TtyDisplay::draw_dialog_frame(const DialogCells& place, int rows, int cols, bool input) {
    const int top = place.top, left = place.left, width = place.width, height = place.height;
    const attr_t a = look(kBox, A_NORMAL);
    for (int y = top; y < std::min(top + height, rows - 1); ++y) {
        fill(y, left, std::min(width, cols - left), a);
    }
    draw_frame(top, left, top + height - 1, left + width - 1, a);
    // On a dialog too narrow for the whole box, it takes clicks only where it shows.
    const int box = std::min(3, width - 2);
    put(top, left + 1, "[-]", box, a);
    if (input) {
        add_hit(Target::system_box, top, left + 1, box);
    }
    const std::string caption = dialog_->caption();
    if (!caption.empty()) {
        put(top, left + 5, " " + caption + " ", width - 7, look(kBoxTitle, A_BOLD));
    }
}

void TtyDisplay::draw_dialog_label(const DialogControl& c, const ControlCells& at, attr_t a) {
    int marked = -1;
    const std::string shown = (c.style & SS_NOPREFIX) ? c.text : strip_mnemonic(c.text, marked);
    const DWORD align = c.style & SS_TYPEMASK;
    const int len = static_cast<int>(shown.size());
    const int tx = align == SS_CENTER  ? at.x + (at.w - len) / 2
                   : align == SS_RIGHT ? at.x + at.w - len
                                       : at.x;
    const int lx = std::max(tx, at.ox);
    // A label may run past its control, as the system font's narrower letters let it on
    // Windows; the dialog's edge stops it.
    put(at.y, lx, shown.substr(static_cast<size_t>(lx - tx)), at.ox + at.room - lx, a);
    if (marked >= 0 && tx + marked >= at.ox && tx + marked < at.ox + at.room) {
        put(at.y, tx + marked, shown.substr(static_cast<size_t>(marked), 1), 1, a | A_UNDERLINE);
    }
}

// A push button as "[ label ]", in bold when Enter presses it, reversed when focused.
void TtyDisplay::draw_dialog_button(const DialogControl& c, const ControlCells& at, bool focused,
                                    bool input, attr_t a) {
    int marked = -1;
    const std::string label = strip_mnemonic(c.text, marked);
    const int bw = std::max(at.w, static_cast<int>(label.size()) + 2);
    const INT16 enter = dialog_->key_command(VK_RETURN);
    const attr_t b = (focused ? look(kFocus, A_REVERSE) : a) | (c.id == enter ? A_BOLD : A_NORMAL);
    // A dialog shrunk onto a tiny terminal may not hold the whole button: its edge cuts it.
    const int edge = at.ox + at.room;
    const int shown = std::min(bw, edge - at.x);
    fill(at.y, at.x, shown, b);
    put(at.y, at.x, "[", shown, b);
    put(at.y, at.x + bw - 1, "]", edge - (at.x + bw - 1), b);
    const int lx = at.x + (bw - static_cast<int>(label.size())) / 2;
    put(at.y, lx, label, std::min(static_cast<int>(label.size()), edge - lx), b);
    if (marked >= 0) {
        put(at.y, lx + marked, label.substr(static_cast<size_t>(marked), 1), edge - (lx + marked),
            b | A_UNDERLINE);
    }
    if (input && !(c.style & WS_DISABLED)) {
        add_hit(Target::dialog_button, at.y, at.x, shown, c.id);
    }
}

// An edit field: the one being edited shows the text typed so far, scrolled sideways so
// that the cursor always shows, and takes the terminal's cursor when focused.
void TtyDisplay::draw_dialog_field(const DialogControl& c, int index, const ControlCells& at,
                                   bool focused, bool input) {
    // A field the dialog's edge leaves no cell of is not drawn (it would land on the border).
    const int fw = std::min(at.w, at.ox + at.room - at.x);
    if (fw <= 0) {
        return;
    }
    const dialog::Field& f = controller_.field();
    const bool editing = index == f.index && mode_ == Mode::dialog;
    const std::string& text = editing ? f.text : c.text;
    size_t scroll = 0;
    if (editing) {
        if (f.caret < scroll_) {
            scroll_ = f.caret;
        } else if (f.caret >= scroll_ + static_cast<size_t>(fw)) {
            scroll_ = f.caret - static_cast<size_t>(fw) + 1;
        }
        scroll = scroll_;
    }
    const attr_t e = look(kFocus, A_UNDERLINE);
    fill(at.y, at.x, fw, e);
    const std::string_view shown = std::string_view(text).substr(std::min(scroll, text.size()));
    put(at.y, at.x, shown, fw, e);
    if (editing && focused && f.from() < f.to()) {
        // The selection in the highlight colour, so that it still reads as the field's text
        // rather than as a label beside an empty strip.
        const size_t from = std::max(f.from(), scroll);
        if (from < f.to() && from - scroll < static_cast<size_t>(fw)) {
            put(at.y, at.x + static_cast<int>(from - scroll),
                shown.substr(from - scroll, f.to() - from), fw - static_cast<int>(from - scroll),
                look(kSelect, A_UNDERLINE | A_REVERSE));
        }
    }
    if (editing && focused) {
        cursor_y_ = at.y;
        cursor_x_ = at.x + static_cast<int>(f.caret - scroll);
    }
    if (input && !(c.style & WS_DISABLED)) {
        add_hit(Target::field, at.y, at.x, fw, index);
    }
}

// The system menu drops from the caption's left end: one item, Close, with a blank either
// side of its text inside its border.
void TtyDisplay::draw_system_menu(int top, int left) {
    draw_frame(top + 1, left, top + 3, left + 17, look(kBox, A_NORMAL));
    fill(top + 2, left + 1, 16, look(kFocus, A_REVERSE));
    put(top + 2, left + 2, "C", 1, look(kFocus, A_REVERSE) | A_UNDERLINE);
    put(top + 2, left + 3, "lose   Alt+F4", 13, look(kFocus, A_REVERSE));
    add_hit(Target::menu_close, top + 2, left + 1, 16);
    cursor_y_ = -1;
}

// The modeless dialog in the middle of the frame as a box with its gauge: its texts
// above and under the gauge, and its one button, Cancel, focused.
void TtyDisplay::draw_gauge(int rows, int cols) {
    if (!gauge_) {
        return;
    }
    const screen::GaugeView g = screen::gauge_view(*gauge_);
    const int percent = std::clamp(g.percent, 0, 100);
    const int width = std::min(60, cols), height = kGaugeHeight;
    const int top = 1 + std::max((rows - 2 - height) / 2, 0);
    const int left = std::max((cols - width) / 2, 0);
    const attr_t a = look(kBox, A_NORMAL);
    for (int y = top; y < std::min(top + height, rows - 1); ++y) {
        fill(y, left, width, a);
    }
    const int right = left + width - 1, bottom = top + height - 1;
    mvwhline(stdscr, top, left + 1, ACS_HLINE | a, width - 2);
    mvwhline(stdscr, bottom, left + 1, ACS_HLINE | a, width - 2);
    mvwvline(stdscr, top + 1, left, ACS_VLINE | a, height - 2);
    mvwvline(stdscr, top + 1, right, ACS_VLINE | a, height - 2);
    mvwaddch(stdscr, top, left, ACS_ULCORNER | a);
    mvwaddch(stdscr, top, right, ACS_URCORNER | a);
    mvwaddch(stdscr, bottom, left, ACS_LLCORNER | a);
    mvwaddch(stdscr, bottom, right, ACS_LRCORNER | a);
    // The caption and the texts are the dialog's, as the window and the screenshots show.
    put(top, left + 2, " " + g.caption + " ", width - 4, look(kBoxTitle, A_BOLD));
    const int inner = width - 6, x = left + 3;
    put(top + 2, x, g.text, inner, a);
    // The gauge: its filled part in the highlight colour, the percentage in the middle.
    const int bar = std::max(inner - 2, 1);
    const int filled = bar * percent / 100;
    const std::string pct = std::to_string(percent) + "%";
    const int px = (bar - static_cast<int>(pct.size())) / 2;
    for (int i = 0; i < bar; ++i) {
        const bool on = i < filled;
        // The part done is the bright one, the rest a dark trough.
        const attr_t g = on ? look(kTitle, A_REVERSE) : look(kFocus, A_NORMAL);
        const int k = i - px;
        const char c = k >= 0 && k < static_cast<int>(pct.size()) ? pct[static_cast<size_t>(k)]
                                                                  : (on ? '#' : ' ');
        put(top + 4, x + 1 + i, std::string(1, colour_ && c == '#' ? ' ' : c), 1, g);
    }
    put(top + 4, x, "[", 1, a);
    put(top + 4, x + 1 + bar, "]", 1, a);
    put(top + 5, x, g.detail, inner, a);
    put(top + 6, x, g.pace, inner, a);
    const int bx = left + (width - kButtonWidth) / 2;
    const attr_t b = look(kFocus, A_REVERSE);
    fill(top + 8, bx, kButtonWidth, b);
    put(top + 8, bx, "[", 1, b);
    put(top + 8, bx + kButtonWidth - 1, "]", 1, b);
    put(top + 8, bx + 2, "C", 1, b | A_UNDERLINE);
    put(top + 8, bx + 3, "ancel", 5, b);
    if (mode_ == Mode::busy) {
        add_hit(Target::gauge_cancel, top + 8, bx, kButtonWidth);
    }
}

long TtyDisplay::modeless_begin(const DialogInput& dialog) {
    gauge_up_ = true;
    gauge_ = &dialog;
    gauge_drawn_ = {};
    cancel_after_ = -1;
    return -1;
}

// The steps a modeless dialog's gauge has counted: what a replay cancels after.
long gauge_steps(const DialogInput& dialog) {
    for (const DialogControl& c : dialog.controls()) {
        if (c.kind == DialogControl::Kind::gauge) {
            return c.steps;
        }
    }
    return 0;
}

void TtyDisplay::modeless_input(DialogInput& dialog) {
    if (!screen_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // About twenty pictures a second are smooth enough, and cost the copy next to nothing.
    if (now - gauge_drawn_ >= std::chrono::milliseconds(50)) {
        gauge_drawn_ = now;
        draw();
    }
    // The program works on: a key is looked for, never waited for.
    // Nor is the escape delay waited out: the copy's workers would finish meanwhile, and a
    // cancel that comes too late is no cancel. A sequence arrives whole, so it still parses.
    set_term(screen_);
    nodelay(stdscr, TRUE);
    set_escdelay(0);
    int ch = wgetch(stdscr);
    if (ch == kEsc) {
        ch = after_esc();  // Home or an arrow is no Esc
    }
    set_escdelay(kEscDelayMs);
    nodelay(stdscr, FALSE);
    const Hit* hit = ch == KEY_MOUSE ? clicked() : nullptr;
    if ((hit && hit->what == Target::gauge_cancel) || ch == kEsc || ch == kCtrlC || ch == '\r' ||
        ch == '\n' || ch == ' ' || ch == KEY_ENTER || ch == 'c' || ch == 'C') {
        // Ctrl+C ends the task once the work has stopped and cleaned up after itself.
        end_after_gauge_ = ch == kCtrlC;
        if (ch != kCtrlC) {
            // Recorded once the program says it took the cancel: one that comes when
            // every file is in place is too late, and the replay must not cancel.
            cancel_after_ = gauge_steps(dialog);
        }
        dialog.press(IDCANCEL);
    }
}

void TtyDisplay::modeless_end(const DialogInput&, INT16 result) {
    if (cancel_after_ >= 0 && result == IDCANCEL) {
        record_.write(dialog::copy_cancel_line(static_cast<uint32_t>(cancel_after_)));
    }
    cancel_after_ = -1;
    gauge_up_ = false;
    gauge_ = nullptr;
    if (screen_) {
        draw();
    }
    if (end_after_gauge_) {
        end_after_gauge_ = false;
        end_the_task();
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
        case Mode::dialog:
            // Each hint fits the 79 columns an 80-column terminal leaves it.
            text = menu_ ? " Enter: Close  Esc: back to the dialog  Ctrl+C: end the task"
                         : " Tab: next  Enter: OK  Esc: Cancel  Alt+Space: menu"
                           "  Ctrl+C: end the task";
            break;
        case Mode::busy:
            if (gauge_up_) {
                // The figures are in the gauge; a terminal too short for both keeps the
                // gauge whole and leaves the hint out.
                if (rows < kGaugeHeight + 2) {
                    return;
                }
                text = " Esc, Enter, Space, C: cancel the copy  Ctrl+C: cancel, end the task";
            }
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

std::vector<std::string> screen_colours() {
    return g_active ? g_active->colours() : std::vector<std::string>{};
}

}  // namespace testing

}  // namespace platform::ui::tty
