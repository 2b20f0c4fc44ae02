// The dialog manager: builds a dialog and its controls from a template of the module's
// resources, runs it modally, and lets the display back end answer it when it waits.
#include "platform/user/dialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/kernel/resources.h"
#include "platform/ui/display.h"
#include "platform/user/internal.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "platform/user/window_view.h"

namespace platform::user {

namespace {

// DS_ABSALIGN: the template's position is on the screen, not in the owner's client area.
constexpr DWORD kAbsAlign = 0x01;

// Ties a dialog window to its procedure and its outcome. EndDialog writes the outcome here, and
// the loop in DialogBox reads it.
struct DialogState {
    HWND hwnd = 0;
    DLGPROC proc = nullptr;
    std::string template_name;
    bool shown = false;  // after WM_INITDIALOG: focus moves are reported from then on
    bool ended = false;
    // Counts only when ended is set; a dialog that goes away otherwise returns 0 from DialogBox.
    INT16 result = 0;
};

// Open dialogs, the innermost last: a dialog procedure may open another dialog.
std::vector<std::unique_ptr<DialogState>> g_dialogs;

// One record for each living edit control, added at WM_CREATE and dropped at WM_DESTROY. The limit
// binds what replace_text() enters, not what WM_SETTEXT sets.
struct EditField {
    HWND hwnd = 0;
    int limit = kEditMaxText;
};
std::vector<EditField> g_edits;

// Handle 0 never matches, so callers may pass the parent of a top-level window. The records sit on
// the heap, so the pointer survives a nested dialog growing the table.
DialogState* state_of(HWND hwnd) {
    for (auto& d : g_dialogs) {
        if (d->hwnd == hwnd && hwnd != 0) {
            return d.get();
        }
    }
    return nullptr;
}

// The pointer aims into the vector itself: creating or destroying any edit control may invalidate
// it, so it must not be kept across a message.
EditField* edit_of(HWND hwnd) {
    for (EditField& e : g_edits) {
        if (e.hwnd == hwnd) {
            return &e;
        }
    }
    return nullptr;
}

std::string cut(std::string text, size_t limit) {
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

// A control that gains the focus in a dialog on the screen tells the transcript.
void report_focus(HWND control) {
    const DialogState* d = state_of(GetParent(control));
    // The focus set before the dialog is shown is left out here, as emit_shown() reports it with
    // the dialog.
    if (d != nullptr && d->shown && !d->ended) {
        transcript::emit(transcript::Event("focus").num("id", GetDlgCtrlID(control)));
    }
}

// Sent, not posted: the parent's procedure has run by the time this returns, and may have changed
// or ended the dialog. The id travels in wParam, the control's handle in the low word of lParam
// and the code in the high word.
void notify_parent(HWND control, WORD code) {
    SendMessage(GetParent(control), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(control)),
                MAKELONG(control, code));
}

// The dialog procedure is asked first and DefDlgProc only when it answers FALSE. Messages that
// arrive while build() creates the window find no record yet and go straight to DefDlgProc.
LRESULT CALLBACK dialog_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const DialogState* d = state_of(hwnd);
    if (d != nullptr && d->proc != nullptr) {
        const BOOL handled = d->proc(hwnd, msg, wp, lp);
        if (handled) {
            // The procedure's answer is the result of the message; this is how its reply to
            // WM_INITDIALOG gets back to DialogBox.
            return handled;
        }
    }
    return DefDlgProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            g_edits.push_back(EditField{hwnd, kEditMaxText});
            // The text given at creation is held to the same maximum as later text.
            detail::set_raw_text(hwnd, cut(detail::raw_text(hwnd), kEditMaxText));
            return 0;
        case WM_DESTROY:
            std::erase_if(g_edits, [hwnd](const EditField& e) { return e.hwnd == hwnd; });
            return 0;
        case WM_SETTEXT: {
            const char* text = static_cast<const char*>(LParamPointer(lp));
            // Text set by the program is cut to the overall maximum, not to the field's own limit.
            // A null pointer empties the field.
            detail::set_raw_text(hwnd, cut(text ? text : "", kEditMaxText));
            notify_parent(hwnd, EN_CHANGE);
            return TRUE;
        }
        case EM_LIMITTEXT:
            if (EditField* e = edit_of(hwnd)) {
                // Zero or a value beyond the maximum means the maximum: 20 gives 20, 0 gives
                // kEditMaxText. Text already in the field stays as it is, even if longer.
                e->limit = wp == 0 || wp > kEditMaxText ? kEditMaxText : static_cast<int>(wp);
            }
            return 0;
        case WM_SETFOCUS:
            report_focus(hwnd);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETFOCUS) {
        report_focus(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETFOCUS) {
        report_focus(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

// The system's classes exist from the first dialog on; a reset of USER forgets them with
// every other class, so they are registered again when next needed.
void detail::ensure_dialog_classes() {
    struct SystemClass {
        const char* name;
        WNDPROC proc;
    };
    const SystemClass classes[] = {{kDialogClass, dialog_window_proc},
                                   {"Button", button_proc},
                                   {"Edit", edit_proc},
                                   {"Static", static_proc}};
    for (const SystemClass& c : classes) {
        WNDCLASS wc{};
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        RegisterClass(&wc);  // fails harmlessly when the class is already there
    }
}

namespace {

bool text_equal(const std::string& a, const char* b) {
    return text::equal_nocase(a, b);
}

ui::DialogControl::Kind kind_of(const WindowView& v) {
    using Kind = ui::DialogControl::Kind;
    if (text_equal(v.class_name, "Edit")) {
        return Kind::edit;
    }
    if (text_equal(v.class_name, "Button")) {
        // The mask strips the other style bits from the button's type. Check boxes, radio buttons
        // and group boxes end up as other, so Enter does not press them.
        switch (v.style & BS_TYPEMASK) {
            case BS_PUSHBUTTON:
                return Kind::push_button;
            case BS_DEFPUSHBUTTON:
                return Kind::default_button;
            default:
                return Kind::other;
        }
    }
    if (text_equal(v.class_name, "Static")) {
        const DWORD type = v.style & SS_TYPEMASK;
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
            type == SS_LEFTNOWORDWRAP) {
            return Kind::text;
        }
        // The rectangle and frame styles are consecutive numbers, so a range covers all six. An
        // icon lies below it and falls through to other.
        if (type >= SS_BLACKRECT && type <= SS_WHITEFRAME) {
            return Kind::frame;
        }
    }
    return Kind::other;
}

// A client rectangle starts at 0,0, so its right and bottom are its width and height. With the
// origin at 50,80 and a client area of 200 by 100 the result is 50,80,250,180.
RECT client_on_screen(HWND hwnd) {
    RECT c{};
    GetClientRect(hwnd, &c);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    return RECT{o.x, o.y, static_cast<INT16>(o.x + c.right), static_cast<INT16>(o.y + c.bottom)};
}

std::string rect_json(const RECT& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// The open dialog as the display back end drives it.
class DialogExchange final : public ui::DialogInput {
  public:
    // Only the handle and the name are kept. The other answers are read from the window at each
    // call, so the back end sees what the dialog procedure has changed meanwhile.
    DialogExchange(HWND hwnd, std::string name) : hwnd_(hwnd), name_(std::move(name)) {}

    std::string template_name() const override { return name_; }
    std::string caption() const override { return detail::raw_text(hwnd_); }
    RECT rect() const override {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        return r;
    }
    RECT client_rect() const override { return client_on_screen(hwnd_); }

    // The position in this list is the index that focus() returns and that key_command() and
    // emit_shown() look up, so no child may be skipped here.
    std::vector<ui::DialogControl> controls() const override {
        std::vector<ui::DialogControl> out;
        for (HWND child : detail::children(hwnd_)) {
            WindowView v;
            view(child, v);
            ui::DialogControl c;
            c.id = GetDlgCtrlID(child);
            c.kind = kind_of(v);
            c.text = v.text;
            c.rect = v.rect;
            c.style = v.style;
            out.push_back(std::move(c));
        }
        return out;
    }

    // Negative when no child has the focus; callers test for that before indexing.
    int focus() const override { return detail::focused_child(hwnd_); }

    // Translates a key into a command id, with 0 for a key that has none. Nothing is sent from
    // here; press() does the sending.
    INT16 key_command(UINT vk) const override {
        if (vk == VK_ESCAPE) {
            return IDCANCEL;
        }
        if (vk != VK_RETURN) {
            return 0;
        }
        const std::vector<ui::DialogControl> all = controls();
        const int f = focus();
        // A focused button wins over the default one: with the focus on Cancel, Enter gives
        // IDCANCEL although OK is the default. From an edit field the default button is taken, and
        // IDOK if there is none.
        if (f >= 0 && (all[f].kind == ui::DialogControl::Kind::push_button ||
                       all[f].kind == ui::DialogControl::Kind::default_button)) {
            return all[f].id;
        }
        for (const ui::DialogControl& c : all) {
            if (c.kind == ui::DialogControl::Kind::default_button) {
                return c.id;
            }
        }
        return IDOK;
    }

    // Replaces the whole content, and does what WM_SETTEXT would do by hand, because the field's
    // own limit applies and the input is to be recorded.
    void replace_text(int index, std::string_view cp1252) override {
        const HWND control = child(index);
        const EditField* e = edit_of(control);
        if (e == nullptr) {
            return;  // only an edit field takes typing
        }
        // With a limit of 5, "abcdefg" becomes "abcde". The limit is read before any message goes
        // out, while the pointer to the record still holds.
        std::string text = cut(std::string(cp1252), static_cast<size_t>(e->limit));
        // Recorded before EN_CHANGE, so whatever the handler emits follows its cause, and before
        // the text is moved away.
        transcript::emit(
            transcript::Event("dialog-input").num("id", GetDlgCtrlID(control)).str("text", text));
        detail::set_raw_text(control, std::move(text));
        notify_parent(control, EN_CHANGE);
    }

    void set_focus(int index) override {
        if (HWND control = child(index)) {
            SetFocus(control);
        }
    }

    // The id needs no matching control: Escape's IDCANCEL is sent even to a dialog without a
    // Cancel button. The event comes first, as the handler runs inside SendMessage and may call
    // EndDialog.
    void press(INT16 id) override {
        transcript::emit(transcript::Event("dialog-command").num("id", id));
        SendMessage(hwnd_, WM_COMMAND, static_cast<WPARAM>(id),
                    MAKELONG(GetDlgItem(hwnd_, id), BN_CLICKED));
    }

    // Goes the way of the system menu instead of sending IDCANCEL directly, so the dialog
    // procedure can step in on the way. A WM_CLOSE it leaves alone becomes IDCANCEL in DefDlgProc.
    void close() override {
        transcript::emit(transcript::Event("dialog-close"));
        SendMessage(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

  private:
    HWND child(int index) const { return detail::nth_child(hwnd_, index); }

    HWND hwnd_;
    std::string name_;
};

void emit_shown(const DialogExchange& s) {
    std::string controls = "[";
    for (const ui::DialogControl& c : s.controls()) {
        // A length above 1 means an entry already follows the opening bracket, so a comma is due.
        controls += controls.size() > 1 ? "," : "";
        controls +=
            "{\"id\":" + std::to_string(c.id) + ",\"text\":" + transcript::quote(c.text) + "}";
    }
    controls += "]";
    transcript::Event e("dialog");
    e.str("template", s.template_name())
        .str("caption", s.caption())
        .raw("rect", rect_json(s.rect()));
    e.raw("controls", controls);
    const int f = s.focus();
    if (f >= 0) {
        // The transcript names the focused control by its id, not by its position.
        e.num("focus", s.controls()[f].id);
    } else {
        e.null("focus");
    }
    transcript::emit(e);
}

// Builds the dialog's window and controls; 0 when a part cannot be made.
HWND build(const resources::DialogTemplate& t, HWND owner) {
    DWORD ex_style = t.ex_style;
    // Set before the window is created, so that the frame measured below includes it.
    if (t.style & DS_MODALFRAME) {
        ex_style |= WS_EX_DLGMODALFRAME;
    }
    // The template places and sizes the client area; the frame goes around it.
    POINT origin{0, 0};
    if ((t.style & kAbsAlign) == 0 && owner != 0) {
        ClientToScreen(owner, &origin);
    }
    const int x = origin.x + dialog_x_to_pixels(t.x), y = origin.y + dialog_y_to_pixels(t.y);
    const int cx = dialog_x_to_pixels(t.cx), cy = dialog_y_to_pixels(t.cy);
    // The window stays hidden until DialogBox shows it after WM_INITDIALOG, whatever the template
    // says, and is a popup, never a child.
    const DWORD style = (t.style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
    const char* cls = t.class_name.empty() ? kDialogClass : t.class_name.c_str();
    // First created at 0,0 with the client size as its outer size, just to measure how much the
    // frame takes.
    const HWND hwnd =
        CreateWindowEx(ex_style, cls, t.caption.c_str(), style, 0, 0, static_cast<INT16>(cx),
                       static_cast<INT16>(cy), owner, 0, 0, nullptr);
    if (hwnd == 0) {
        return 0;
    }
    RECT outer{}, inner{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &inner);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    // Say 200 by 100 is wanted at 50,80, and the trial window has a client area of 194 by 74 inset
    // by 3,23. The extras are 6 and 26, so the window moves to 47,57 with size 206 by 126, which
    // puts its client area at 50,80 with the full 200 by 100.
    const int left_inset = o.x - outer.left, top_inset = o.y - outer.top;
    const int extra_w = (outer.right - outer.left) - inner.right;
    const int extra_h = (outer.bottom - outer.top) - inner.bottom;
    MoveWindow(hwnd, static_cast<INT16>(x - left_inset), static_cast<INT16>(y - top_inset),
               static_cast<INT16>(cx + extra_w), static_cast<INT16>(cy + extra_h), FALSE);
    return hwnd;
}

// Stops at the first control that cannot be made. Those already created are children of the dialog
// and go when DialogBox destroys it.
bool build_controls(const resources::DialogTemplate& t, HWND hwnd) {
    for (const resources::DialogItem& item : t.items) {
        if (item.class_name.empty() || item.class_name[0] == '#') {
            return false;  // a class known only by a number this system does not have
        }
        // An ordinal names a resource and is no text to display, so such a control starts empty.
        const std::string text = item.text_is_ordinal ? std::string() : item.text;
        // For a child window the menu parameter carries the control's id. The cast to WORD keeps
        // 16 bits, so an id of -1 travels as 65535.
        const HWND control =
            CreateWindowEx(item.ex_style, item.class_name.c_str(), text.c_str(),
                           item.style | WS_CHILD, static_cast<INT16>(dialog_x_to_pixels(item.x)),
                           static_cast<INT16>(dialog_y_to_pixels(item.y)),
                           static_cast<INT16>(dialog_x_to_pixels(item.cx)),
                           static_cast<INT16>(dialog_y_to_pixels(item.cy)), hwnd,
                           static_cast<HMENU>(static_cast<WORD>(item.id)), 0, nullptr);
        if (control == 0) {
            return false;
        }
    }
    return true;
}

// Searches in child order and passes over disabled controls; 0 when nothing can take the focus.
HWND first_tab_stop(HWND hwnd) {
    for (HWND child : detail::children(hwnd)) {
        WindowView v;
        if (view(child, v) && (v.style & WS_TABSTOP) && !(v.style & WS_DISABLED)) {
            return child;
        }
    }
    return 0;
}

std::string template_name_of(LPCSTR name) {
    // Must be tested before the pointer is read as a string, since an integer resource is only a
    // number in pointer form. Resource 101 becomes "#101".
    if (IS_INTRESOURCE(name)) {
        return "#" + std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name)));
    }
    return name;
}

// The record of an open dialog leaves the table however DialogBox is left, an unwinding
// end of the run included.
class OpenDialog {
  public:
    OpenDialog(HWND hwnd, DLGPROC proc, std::string name) {
        auto d = std::make_unique<DialogState>();
        d->hwnd = hwnd;
        d->proc = proc;
        d->template_name = std::move(name);
        // Taken before the move, which leaves d empty.
        state_ = d.get();
        g_dialogs.push_back(std::move(d));
    }
    ~OpenDialog() {
        // Finds its record by address, so it does no harm if reset_dialogs() has already emptied
        // the table.
        std::erase_if(g_dialogs,
                      [this](const std::unique_ptr<DialogState>& d) { return d.get() == state_; });
    }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
    DialogState& operator*() const { return *state_; }
    DialogState* operator->() const { return state_; }

  private:
    DialogState* state_;
};

// The dialogs on the screen, innermost last: what a picture taken under one of their
// boxes shows of them.
std::vector<const DialogExchange*> g_shown;

// Entries are popped from the end, so these objects must be destroyed in reverse order of
// creation, as nested DialogBox calls do. A copy would pop twice, hence none is allowed.
struct Shown {
    explicit Shown(const DialogExchange& s) { g_shown.push_back(&s); }
    ~Shown() { g_shown.pop_back(); }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
};

}  // namespace

// Null when no dialog is up. The pointer refers to a local of a running DialogBox call and must
// not outlive it.
const ui::DialogInput* shown_dialog() {
    return g_shown.empty() ? nullptr : g_shown.back();
}

namespace detail {
// Forgets the records only; no window is destroyed here. g_shown is left to the Shown objects that
// pop it.
void reset_dialogs() {
    g_dialogs.clear();
    g_edits.clear();
}
}  // namespace detail

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

// Returns -1 when the dialog cannot be built, otherwise the value given to EndDialog, or 0 if the
// dialog went away without it. The call returns only when the dialog is over, and dispatches the
// queue itself meanwhile.
INT16 DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc) {
    resources::DialogTemplate t;
    if (lpTemplateName == nullptr || !resources::find_dialog(hInstance, lpTemplateName, t)) {
        return -1;
    }
    if (hWndParent != 0 && !IsWindow(hWndParent)) {
        return -1;
    }
    detail::ensure_dialog_classes();
    const HWND hwnd = build(t, hWndParent);
    if (hwnd == 0) {
        return -1;
    }
    // The record must exist before WM_INITDIALOG: through it the window finds its procedure, and
    // EndDialog finds the dialog.
    OpenDialog dialog(hwnd, lpDialogFunc, template_name_of(lpTemplateName));
    if (!build_controls(t, hwnd)) {
        DestroyWindow(hwnd);
        return -1;
    }
    const HWND first = first_tab_stop(hwnd);
    // A nonzero answer asks for the default focus; zero means the procedure has placed the focus
    // itself. The handler may have destroyed the control, hence the last check.
    if (SendMessage(hwnd, WM_INITDIALOG, first, 0) && first != 0 && IsWindow(first)) {
        SetFocus(first);
    }
    DialogExchange exchange(hwnd, dialog->template_name);
    // Registered only after WM_INITDIALOG, so a box opened by that handler does not find this
    // dialog through shown_dialog(). Declared after exchange, so it is popped before exchange
    // dies.
    const Shown shown(exchange);
    // A procedure may call EndDialog during WM_INITDIALOG. The dialog is then never shown and the
    // loop is skipped, but dialog-end is still emitted.
    if (!dialog->ended && IsWindow(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
        dialog->shown = true;
        emit_shown(exchange);
        ui::display().dialog_shown(exchange);
    }

    // The modal loop: what is queued goes first, so posted messages reach their windows
    // while the dialog is open; only an empty queue asks the user.
    while (!dialog->ended && IsWindow(hwnd)) {
        MSG m{};
        if (detail::take_any_message(&m)) {
            if (m.message == WM_QUIT) {
                // The program's own loop must still see it; the dialog gives way.
                PostQuitMessage(static_cast<INT16>(m.wParam));
                break;
            }
            DispatchMessage(&m);
            continue;
        }
        // Looked at only once the queue is empty, so an IDCANCEL posted in answer to WM_CLOSE
        // still reaches the procedure and can set a result.
        if (detail::task_ended()) {
            break;  // nothing will come any more: the dialog ends as cancelled
        }
        // A back end with no more input ends the task. The loop then goes round again to dispatch
        // what the closing has posted.
        if (!ui::display().dialog_input(exchange)) {
            end_task();
        }
    }

    const INT16 result = dialog->ended ? dialog->result : 0;
    // The window goes while its record still stands, so the procedure also receives the messages
    // of its destruction.
    if (IsWindow(hwnd)) {
        DestroyWindow(hwnd);
    }
    transcript::emit(transcript::Event("dialog-end")
                         .str("template", dialog->template_name)
                         .num("result", result));
    return result;
}

// Only marks the dialog; the window remains until the handler returns and DialogBox leaves its
// loop. A later call overwrites the result, and a handle that is no open dialog is ignored. An
// outer dialog ended while an inner one is open waits for the inner to return.
void EndDialog(HWND hDlg, INT16 nResult) {
    if (DialogState* d = state_of(hDlg)) {
        d->ended = true;
        d->result = nResult;
    }
}

HWND GetDlgItem(HWND hDlg, INT16 nIDDlgItem) {
    return IsWindow(hDlg) ? detail::child_by_id(hDlg, nIDDlgItem) : 0;
}

void SetDlgItemText(HWND hDlg, INT16 nIDDlgItem, LPCSTR lpString) {
    SetWindowText(GetDlgItem(hDlg, nIDDlgItem), lpString);
}

INT16 GetDlgItemText(HWND hDlg, INT16 nIDDlgItem, LPSTR lpString, INT16 nMaxCount) {
    return GetWindowText(GetDlgItem(hDlg, nIDDlgItem), lpString, nMaxCount);
}

LRESULT SendDlgItemMessage(HWND hDlg, INT16 nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(hDlg, nIDDlgItem), Msg, wParam, lParam);
}

// Gets what the dialog procedure answered with FALSE. It closes nothing itself: the procedure has
// to act on the IDCANCEL it posts.
LRESULT DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_CLOSE: {
            // Close means Cancel to a dialog that leaves it alone; the command is posted,
            // as the system menu's choice completes first.
            const HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            PostMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
            return 0;
        }
        // The 0 tells DialogBox to leave the focus alone when the procedure did not handle
        // WM_INITDIALOG.
        case WM_INITDIALOG:
        case WM_COMMAND:
            return 0;
        default:
            return DefWindowProc(hDlg, Msg, wParam, lParam);
    }
}
