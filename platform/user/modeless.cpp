// The modeless dialog and the progress control: USER's view of them for the display back
// end, and the calls the program makes while it works.
#include "platform/user/modeless.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/host/text.h"
#include "platform/ui/display.h"
#include "platform/user/internal.h"
#include "platform/user/user.h"
#include "platform/user/window_view.h"

namespace platform::user {

namespace {

struct GaugeState {
    int percent = 0;
    long steps = 0;
};
std::map<HWND, GaugeState> g_gauges;

LRESULT CALLBACK gauge_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            g_gauges[hwnd] = GaugeState{};
            return 0;
        case WM_DESTROY:
            g_gauges.erase(hwnd);
            return 0;
        case GM_SETPOS:
            g_gauges[hwnd].percent = static_cast<int>(std::min<WPARAM>(wp, 100));
            return 0;
        case GM_SETSTEPS:
            g_gauges[hwnd].steps = static_cast<long>(static_cast<DWORD>(lp));
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wp, lp);
    }
}

ui::DialogControl::Kind kind_of(const WindowView& v) {
    using Kind = ui::DialogControl::Kind;
    if (text::equal_nocase(v.class_name, kGaugeClass)) {
        return Kind::gauge;
    }
    if (text::equal_nocase(v.class_name, "Static")) {
        return Kind::text;
    }
    if (text::equal_nocase(v.class_name, "Edit")) {
        return Kind::edit;
    }
    if (text::equal_nocase(v.class_name, "Button")) {
        const DWORD type = v.style & BS_TYPEMASK;
        return type == BS_DEFPUSHBUTTON ? Kind::default_button
               : type == BS_PUSHBUTTON  ? Kind::push_button
                                        : Kind::other;
    }
    return Kind::other;
}

// The modeless dialog as the back end sees and drives it. Its presses are the user's, but
// unlike a modal dialog's they are no events of the transcript: the program says what
// came of them.
class Modeless final : public ui::DialogInput {
  public:
    HWND hwnd = 0;

    std::string template_name() const override { return std::string(); }
    std::string caption() const override { return detail::raw_text(hwnd); }
    RECT rect() const override {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    RECT client_rect() const override {
        RECT c{};
        GetClientRect(hwnd, &c);
        POINT o{0, 0};
        ClientToScreen(hwnd, &o);
        return RECT{o.x, o.y, static_cast<INT16>(o.x + c.right),
                    static_cast<INT16>(o.y + c.bottom)};
    }
    std::vector<ui::DialogControl> controls() const override {
        std::vector<ui::DialogControl> out;
        for (HWND child : detail::children(hwnd)) {
            WindowView v;
            view(child, v);
            ui::DialogControl c;
            c.id = GetDlgCtrlID(child);
            c.kind = kind_of(v);
            c.text = v.text;
            c.rect = v.rect;
            c.style = v.style;
            if (auto g = g_gauges.find(child); g != g_gauges.end()) {
                c.percent = g->second.percent;
                c.steps = g->second.steps;
            }
            out.push_back(std::move(c));
        }
        return out;
    }
    int focus() const override { return detail::focused_child(hwnd); }
    INT16 key_command(UINT vk) const override {
        if (vk == VK_ESCAPE) {
            return IDCANCEL;
        }
        if (vk == VK_RETURN) {
            for (const ui::DialogControl& c : controls()) {
                if (c.kind == ui::DialogControl::Kind::push_button ||
                    c.kind == ui::DialogControl::Kind::default_button) {
                    return c.id;
                }
            }
        }
        return 0;
    }
    void replace_text(int, std::string_view) override {}  // it has nothing to type in
    void set_focus(int index) override {
        if (HWND child = detail::nth_child(hwnd, index)) {
            SetFocus(child);
        }
    }
    void press(INT16 id) override {
        SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(id),
                    MAKELONG(GetDlgItem(hwnd, id), BN_CLICKED));
    }
    // Closing a modeless dialog is its Cancel: the program decides what ends.
    void close() override { press(IDCANCEL); }
};

Modeless g_modeless;
bool g_active = false;

}  // namespace

void register_control_classes() {
    detail::ensure_dialog_classes();
    WNDCLASS wc{};
    wc.lpfnWndProc = gauge_proc;
    wc.lpszClassName = kGaugeClass;
    RegisterClass(&wc);  // fails harmlessly when the class is already there
}

long modeless_begin(HWND dialog) {
    if (!IsWindow(dialog)) {
        return -1;
    }
    g_modeless.hwnd = dialog;
    g_active = true;
    ShowWindow(dialog, SW_SHOW);
    return ui::display().modeless_begin(g_modeless);
}

void modeless_input(HWND dialog) {
    if (g_active && dialog == g_modeless.hwnd && IsWindow(dialog)) {
        ui::display().modeless_input(g_modeless);
    }
}

void modeless_end(HWND dialog, INT16 result) {
    if (!g_active || dialog != g_modeless.hwnd) {
        return;
    }
    // The display draws the screen without it from now on; it is handed the dialog to
    // see it one last time.
    g_active = false;
    if (IsWindow(dialog)) {
        ui::display().modeless_end(g_modeless, result);
    }
}

const ui::DialogInput* modeless_dialog() {
    return g_active && IsWindow(g_modeless.hwnd) ? &g_modeless : nullptr;
}

bool is_modeless(HWND window) {
    return window != 0 && window == g_modeless.hwnd && IsWindow(window);
}

namespace detail {
void reset_modeless() {
    g_gauges.clear();
    g_modeless.hwnd = 0;
    g_active = false;
}
}  // namespace detail

}  // namespace platform::user
