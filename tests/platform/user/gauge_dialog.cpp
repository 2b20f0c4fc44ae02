/*
 * Builds a small progress dialog out of real USER windows and runs it through the modeless calls:
 * begin at construction, input on each update, end once. A press of Cancel comes back as
 * WM_COMMAND to the window procedure, which finds the object by its window handle and raises its
 * count. An update compares that count before and after the input call to tell whether the user
 * cancelled. The destructor ends a dialog still running before it destroys the window.
 */
#include "tests/platform/user/gauge_dialog.h"

#include <map>

#include "platform/user/modeless.h"
#include "platform/user/user.h"

namespace user_test {

namespace {

// Entered once CreateWindowEx has returned, so messages sent during creation find no object; the
// lookup in proc allows for that.
std::map<HWND, GaugeDialog*> g_open;

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
        if (auto it = g_open.find(hwnd); it != g_open.end()) {
            ++it->second->presses;
        }
        // Cancel is counted and the window stays open; whoever runs the dialog decides when it
        // ends.
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

GaugeDialog::GaugeDialog(const std::string& caption) {
    platform::user::register_control_classes();
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "TestGauge";
    // The result is ignored: for a second dialog in the same system the name is taken already, and
    // the class registered first serves it too.
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, "TestGauge", caption.c_str(), WS_POPUP | WS_CAPTION, 136, 160, 368,
                          166, 0, 0, 0, nullptr);
    g_open[hwnd] = this;
    struct Item {
        const char* cls;
        INT16 id;
        DWORD style;
        const char* text;
    };
    // The order matters as well as the ids: the display gets the controls by position, with the
    // gauge at 3 and the button at 4.
    const Item items[] = {{"Static", 100, SS_LEFT, ""},
                          {"Static", 102, SS_LEFT, ""},
                          {"Static", 103, SS_LEFT, ""},
                          {platform::user::kGaugeClass, 101, 0, ""},
                          {"Button", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, "Cancel"}};
    int y = 12;
    for (const Item& i : items) {
        CreateWindowEx(0, i.cls, i.text, i.style | WS_CHILD | WS_VISIBLE, 12, static_cast<INT16>(y),
                       336, 16, hwnd, static_cast<HMENU>(static_cast<WORD>(i.id)), 0, nullptr);
        y += 20;
    }
    budget = platform::user::modeless_begin(hwnd);
}

GaugeDialog::~GaugeDialog() {
    if (!ended_) {
        end(IDOK);
    }
    g_open.erase(hwnd);
    if (IsWindow(hwnd)) {
        DestroyWindow(hwnd);
    }
}

bool GaugeDialog::update(const std::string& text, const std::string& counts,
                         const std::string& pace, int percent, long steps) {
    SetDlgItemText(hwnd, 100, text.c_str());
    SetDlgItemText(hwnd, 102, counts.c_str());
    SetDlgItemText(hwnd, 103, pace.c_str());
    SendDlgItemMessage(hwnd, 101, platform::user::GM_SETPOS, static_cast<WPARAM>(percent), 0);
    SendDlgItemMessage(hwnd, 101, platform::user::GM_SETSTEPS, 0, static_cast<LPARAM>(steps));
    // The count runs on over the dialog's life, so only a change during this input call means
    // Cancel: from 0 to 1 gives false, and the next call starts from 1.
    const int before = presses;
    platform::user::modeless_input(hwnd);
    return presses == before;
}

void GaugeDialog::end(INT16 result) {
    ended_ = true;
    platform::user::modeless_end(hwnd, result);
}

}  // namespace user_test
