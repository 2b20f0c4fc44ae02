/*
 * Shows one copy's progress in a dialog and formats the figures it displays. open() records the
 * totals and start time in g_gauge and builds the window. update() turns the counts so far into
 * Figures, writes them to the controls, then lets input reach gauge_proc, whose pressed flag
 * decides the return value. close() takes the window down; with no live window, update() simply
 * tells the copy to go on. The formatting functions touch neither the window nor g_gauge.
 */
#include "toolkit/gauge.h"

#include <algorithm>
#include <chrono>

#include "platform/user/modeless.h"
#include "platform/win16.h"
#include "toolkit/copier.h"
#include "toolkit/frame.h"

namespace toolkit::gauge {

namespace {

constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = 1024 * 1024;

enum class Unit { bytes, kb, mb };

// The limits belong to the larger unit: 1,023 stays in bytes, 1,024 is already KB, and 10,485,760
// is the first count shown in MB.
Unit unit_for(uint64_t bytes) {
    return bytes < kKB ? Unit::bytes : bytes < 10 * kMB ? Unit::kb : Unit::mb;
}

// Integer division rounds every unit down. In MB, 1,572,864 bytes make 15 tenths, printed as
// "1.5".
std::string number_in(uint64_t bytes, Unit unit) {
    switch (unit) {
        case Unit::bytes:
            return std::to_string(bytes);
        case Unit::kb:
            return std::to_string(bytes / kKB);
        case Unit::mb:
            break;
    }
    // Tenths taken in 128 bits: a count near the top of its range does not overflow.
    const auto tenths = static_cast<uint64_t>(static_cast<unsigned __int128>(bytes) * 10 / kMB);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

const char* unit_name(Unit unit) {
    return unit == Unit::bytes ? " bytes" : unit == Unit::kb ? " KB" : " MB";
}

// The open gauge.
struct State {
    HWND dialog = 0;
    uint32_t files = 0;
    uint64_t bytes = 0;
    std::chrono::steady_clock::time_point started;
    bool pressed = false;  // Cancel, since the last update
};
State g_gauge;

LRESULT CALLBACK gauge_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Both ways of leaving are noted and swallowed. Passed on, WM_CLOSE would make DefWindowProc
    // destroy the window while the copy is still updating it.
    if ((msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) || msg == WM_CLOSE) {
        g_gauge.pressed = true;  // the copy decides whether it is not too late
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

// Sets a text only when it differs from the one shown, which spares a repaint for figures that
// have not moved. A text of more than 511 characters is cut by the buffer, so it compares as
// different and is set each time.
void set_text(INT16 id, const std::string& text) {
    const HWND control = GetDlgItem(g_gauge.dialog, id);
    char now[512];
    GetWindowText(control, now, sizeof now);
    if (text != now) {
        SetWindowText(control, text.c_str());
    }
}

// The dialog, hidden until USER shows it, and its controls in tab order: the file, the
// counts, the pace, the gauge and Cancel. The back end lays the box out itself (centred in
// the frame's body), so neither the window nor its controls carry a place of their own.
HWND build(const std::string& caption) {
    platform::user::register_control_classes();
    WNDCLASS wc{};
    wc.lpfnWndProc = gauge_proc;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);  // fails harmlessly when the class is already there
    const HWND dialog =
        CreateWindowEx(WS_EX_DLGMODALFRAME, kClassName, caption.c_str(), WS_POPUP | WS_CAPTION, 0,
                       0, 0, 0, frame::window(), 0, 0, nullptr);
    if (dialog == 0) {
        return 0;
    }
    struct Item {
        const char* cls;
        INT16 id;
        DWORD style;
        const char* text;
    };
    const Item items[] = {
        {"Static", kFileText, SS_LEFT, ""},
        {"Static", kCountsText, SS_LEFT, ""},
        {"Static", kPaceText, SS_LEFT, ""},
        {platform::user::kGaugeClass, kBar, 0, ""},
        {"Button", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, "Cancel"},
    };
    for (const Item& i : items) {
        // For a child window the menu argument carries the control id, by which the texts and the
        // bar are found later.
        if (CreateWindowEx(0, i.cls, i.text, i.style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dialog,
                           static_cast<HMENU>(static_cast<WORD>(i.id)), 0, nullptr) == 0) {
            // Destroying the dialog also destroys the controls created so far, so a failure leaves
            // no partial box.
            DestroyWindow(dialog);
            return 0;
        }
    }
    return dialog;
}

}  // namespace

long open(uint32_t files, uint64_t bytes) {
    if (g_gauge.dialog != 0 && IsWindow(g_gauge.dialog)) {
        DestroyWindow(g_gauge.dialog);  // left by a copy the end of the run cut short
    }
    g_gauge = State{};
    g_gauge.files = files;
    g_gauge.bytes = bytes;
    g_gauge.started = std::chrono::steady_clock::now();
    // Stored before any text is set, because set_text finds its controls through g_gauge.dialog.
    g_gauge.dialog = build(frame_title(platform::user::top_level_windows()));
    if (g_gauge.dialog == 0) {
        return -1;  // the copy runs without a gauge
    }
    const Figures f = figures(0, files, 0, bytes, 0);
    set_text(kCountsText, f.counts);
    SendDlgItemMessage(g_gauge.dialog, kBar, platform::user::GM_SETPOS,
                       static_cast<WPARAM>(f.percent), 0);
    return platform::user::modeless_begin(g_gauge.dialog);
}

bool update(uint32_t files_done, uint64_t bytes_done, const std::string& current_file) {
    if (g_gauge.dialog == 0 || !IsWindow(g_gauge.dialog)) {
        return true;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - g_gauge.started);
    // The elapsed time is held at 0 or above before it becomes unsigned, where a negative count
    // would turn into an enormous one.
    const Figures f = figures(files_done, g_gauge.files, bytes_done, g_gauge.bytes,
                              static_cast<uint64_t>(std::max<int64_t>(elapsed.count(), 0)));
    set_text(kFileText, current_file.empty() ? std::string() : "Copying " + current_file);
    set_text(kCountsText, f.counts);
    set_text(kPaceText, f.pace());
    SendDlgItemMessage(g_gauge.dialog, kBar, platform::user::GM_SETPOS,
                       static_cast<WPARAM>(f.percent), 0);
    SendDlgItemMessage(g_gauge.dialog, kBar, platform::user::GM_SETSTEPS, 0,
                       static_cast<LPARAM>(files_done));
    // Cleared right before input is handled, so that the result reflects a press seen by this call
    // and not an older one.
    g_gauge.pressed = false;
    platform::user::modeless_input(g_gauge.dialog);
    return !g_gauge.pressed;
}

void close(INT16 result) {
    if (g_gauge.dialog == 0) {
        return;
    }
    if (IsWindow(g_gauge.dialog)) {
        // Comes before DestroyWindow, while the handle is still valid. Only the cancelled result
        // ends the dialog with IDCANCEL; a failed copy ends it with IDOK.
        platform::user::modeless_end(g_gauge.dialog,
                                     result == copier::kCancelled ? IDCANCEL : IDOK);
        DestroyWindow(g_gauge.dialog);
    }
    // With the handle forgotten, a second close() does nothing and a late update() returns true.
    g_gauge.dialog = 0;
}

HWND window() {
    return g_gauge.dialog != 0 && IsWindow(g_gauge.dialog) ? g_gauge.dialog : 0;
}

std::string size_text(uint64_t bytes) {
    const Unit u = unit_for(bytes);
    return number_in(bytes, u) + unit_name(u);
}

// The whole alone picks the unit, so a small part can read as zero: 12,288 bytes of 20 MB give
// "0.0 of 20.0 MB".
std::string part_text(uint64_t part, uint64_t whole) {
    const Unit u = unit_for(whole);
    return number_in(part, u) + " of " + number_in(whole, u) + unit_name(u);
}

// figures() fills left only after rate, so an empty left is the one case that needs care here.
std::string Figures::pace() const {
    return left.empty() ? rate : rate + ", " + left;
}

Figures figures(uint32_t files_done, uint32_t files, uint64_t bytes_done, uint64_t bytes,
                uint64_t elapsed_ms) {
    Figures f;
    // Counts beyond the totals are cut back. This keeps percent within 100 and stops bytes -
    // bytes_done below from wrapping around.
    files_done = std::min(files_done, files);
    bytes_done = std::min(bytes_done, bytes);
    if (bytes > 0) {
        f.percent = static_cast<int>(static_cast<unsigned __int128>(bytes_done) * 100 / bytes);
    } else if (files > 0) {
        f.percent = static_cast<int>(uint64_t{files_done} * 100 / files);
    } else {
        f.percent = 100;
    }
    f.counts = std::to_string(files_done) + " of " + std::to_string(files) + " files, " +
               part_text(bytes_done, bytes);
    // Under a tenth of a second, or with nothing copied yet, a rate would be a guess.
    if (elapsed_ms >= 100 && bytes_done > 0) {
        const auto per_second =
            static_cast<uint64_t>(static_cast<unsigned __int128>(bytes_done) * 1000 / elapsed_ms);
        f.rate = size_text(per_second) + "/s";
        if (per_second > 0) {
            // Rounded up, so "0:00 left" appears only when no bytes remain. With 1 MB of 3 MB
            // copied in 2,000 ms, the rate is 524,288 bytes a second, shown as "512 KB/s", and the
            // other 2,097,152 bytes give "0:04 left".
            const uint64_t seconds = (bytes - bytes_done + per_second - 1) / per_second;
            const std::string ss = std::to_string(seconds % 60);
            f.left = std::to_string(seconds / 60) + ":" + (ss.size() < 2 ? "0" : "") + ss + " left";
        }
    }
    return f;
}

std::string frame_title(const std::vector<platform::user::WindowView>& windows) {
    for (const platform::user::WindowView& w : windows) {
        if (w.visible && !w.text.empty()) {
            return w.text;
        }
    }
    return "clipsetup";
}

}  // namespace toolkit::gauge
