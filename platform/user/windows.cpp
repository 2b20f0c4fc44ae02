// Window classes and windows: the table of live windows, their geometry on the emulated
// 640x480 screen, focus, and the synchronous messages of creation and destruction.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/host/system.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/user/icons.h"
#include "platform/user/internal.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "platform/user/window_view.h"

namespace platform::user {

namespace {

// Screen and frame metrics of a VGA display; docs/platform.md explains the choice.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kDefaultWidth = kScreenWidth * 3 / 4;
constexpr int kDefaultHeight = kScreenHeight * 3 / 4;
constexpr int kCascadeStep = 24;
constexpr int kCascadePlaces = 6;  // 5 * 24 = 120 keeps a default window on the screen
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 4;
constexpr int kBorder = 1;
constexpr int kCaption = 19;  // a 20-pixel bar whose top line is the frame's

// USER's heap was small; a runaway creator gets 0 instead of eating the host.
constexpr size_t kMaxWindows = 4096;
constexpr HWND kFirstHandle = 0x1000;
constexpr HWND kLastHandle = 0xFFFE;  // 0xFFFF means "every window" to some calls

// The name is a copy, so the caller's string may go after registration. Each window copies the
// name and procedure at creation and looks the class up again only for its icon and cursor.
struct WindowClass {
    ATOM atom = 0;
    std::string name;
    WNDPROC proc = nullptr;
    HICON icon = 0;
    HCURSOR cursor = 0;
};

// Owned by g_windows from just before WM_CREATE until DestroyWindow erases it. While destroying is
// set the window is still in the table, so find() returns it and messages still reach it.
struct Window {
    HWND hwnd = 0;
    std::string class_name;
    WNDPROC proc = nullptr;
    HWND parent = 0;  // a child's parent, or a top-level window's owner
    DWORD style = 0;
    DWORD ex_style = 0;
    std::string text;
    RECT rect{};   // a child's in its parent's client area; a top-level window's on the screen
    INT16 id = 0;  // a child's control id (its hMenu)
    bool destroying = false;

    bool top_level() const { return (style & WS_CHILD) == 0; }
};

// Parameters passed by address in an lParam live here, below 4 GiB (see LParamPointer),
// as a stack: a WM_CREATE may create further windows.
constexpr size_t kLowArenaSize = 64 * 1024;
// Offset of the first free byte in the arena. Blocks have to be released in the reverse order of
// their creation, as local variables are; otherwise the next block would overlap one still in use.
size_t g_low_used = 0;

// Mapped on first use and kept for the life of the process. A failure is kept too: every later
// call then returns nullptr and LowBlock uses its fallback.
unsigned char* low_arena() {
    static unsigned char* base = [] {
        void* p = MAP_FAILED;
#ifdef MAP_32BIT
        p = mmap(nullptr, kLowArenaSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
#endif
        if (p == MAP_FAILED) {
            // The address is only a hint, since MAP_FIXED is not given, so the kernel may place
            // the mapping elsewhere. That is why the result is checked against the 4 GiB limit
            // below.
            p = mmap(reinterpret_cast<void*>(uintptr_t{0x40000000}), kLowArenaSize,
                     PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        }
        if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) + kLowArenaSize > 0xFFFFFFFFu) {
            munmap(p, kLowArenaSize);
            p = MAP_FAILED;
        }
        return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }();
    return base;
}

std::vector<WindowClass> g_classes;
// Atoms run from 0xC000 to 0xFFFE and are not given out again after UnregisterClass. They stay
// below 64K, so an atom passed in place of a name pointer can be told from a text.
ATOM g_next_atom = 0xC000;
std::vector<std::unique_ptr<Window>> g_windows;  // creation order
HWND g_last_handle = 0;
HWND g_focus = 0;
int g_default_places = 0;
CreateFailure g_create_failure;   // a test's seam; never set by the product
unsigned g_default_commands = 0;  // WM_COMMANDs that reached DefWindowProc

// Pointers below 64K are resource or atom numbers, never texts: they are not read.
bool is_text(LPCSTR p) {
    return p != nullptr && !IS_INTRESOURCE(p);
}

std::string text_of(LPCSTR p) {
    return is_text(p) ? std::string(p) : std::string();
}

// Accepts a name or an atom, and tests for the atom first so that a small number is never read as
// a string. The result points into g_classes, so registering or unregistering a class makes it
// invalid.
WindowClass* find_class(LPCSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (WindowClass& c : g_classes) {
        if (IS_INTRESOURCE(name) ? c.atom == LOWORD(reinterpret_cast<uintptr_t>(name))
                                 : text::equal_nocase(c.name, name)) {
            return &c;
        }
    }
    return nullptr;
}

// Windows move in the table while callbacks create and destroy others: hold handles across
// callbacks, never pointers.
Window* find(HWND hwnd) {
    if (hwnd == 0) {
        return nullptr;
    }
    for (auto& w : g_windows) {
        if (w->hwnd == hwnd) {
            return w.get();
        }
    }
    return nullptr;
}

// Counts upward and wraps from 0xFFFE to 0x1000, so a freed handle is not reused until the count
// comes round again. The loop ends because kMaxWindows is far below the number of handles in the
// range.
HWND allocate_handle() {
    for (;;) {
        g_last_handle = g_last_handle < kFirstHandle || g_last_handle >= kLastHandle
                            ? kFirstHandle
                            : static_cast<HWND>(g_last_handle + 1);
        if (find(g_last_handle) == nullptr) {
            return g_last_handle;
        }
    }
}

INT16 clamp16(int v) {
    return static_cast<INT16>(std::clamp(v, -32768, 32767));
}

// A negative size becomes zero, and both edges are clamped separately, so a window near the limit
// shrinks. For example, x = 32000 with width 1000 gives right = 32767, a width of 767.
RECT make_rect(int x, int y, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    return RECT{clamp16(x), clamp16(y), clamp16(x + width), clamp16(y + height)};
}

// The frame between a window's outer rectangle and its client area.
RECT non_client(const Window& w) {
    int edge = 0;
    // Only one frame applies, and the thick one wins over the dialog frame, which wins over the
    // plain border. With a thick frame and a caption the result is 4 on the left, right and
    // bottom, and 4 + 19 = 23 on top.
    if (w.style & WS_THICKFRAME) {
        edge = kThickFrame;
    } else if ((w.ex_style & WS_EX_DLGMODALFRAME) || (w.style & WS_CAPTION) == WS_DLGFRAME) {
        edge = kDialogFrame;
    } else if (w.style & WS_BORDER) {
        edge = kBorder;
    }
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared;
    // testing for any bit would give a caption to a window that only has a border.
    int caption = (w.style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
    return RECT{static_cast<INT16>(edge), static_cast<INT16>(edge + caption),
                static_cast<INT16>(edge), static_cast<INT16>(edge)};
}

POINT client_origin(const Window& w);

// Climbs to the top-level window by calling client_origin, which calls back here for the parent.
// With a captioned thick-frame parent at (100, 50), its client area starts at (104, 73), and a
// child at (10, 10) lands at (114, 83).
RECT screen_rect(const Window& w) {
    if (w.top_level()) {
        return w.rect;
    }
    const Window* parent = find(w.parent);
    POINT o = parent ? client_origin(*parent) : POINT{0, 0};
    return make_rect(o.x + w.rect.left, o.y + w.rect.top, w.rect.right - w.rect.left,
                     w.rect.bottom - w.rect.top);
}

POINT client_origin(const Window& w) {
    RECT r = screen_rect(w);
    RECT nc = non_client(w);
    return POINT{clamp16(r.left + nc.left), clamp16(r.top + nc.top)};
}

// The origin is always (0, 0); only the size matters. A 480 by 360 window with a thick frame and a
// caption has a client area of 472 by 333.
RECT client_rect(const Window& w) {
    RECT nc = non_client(w);
    int width = w.rect.right - w.rect.left - nc.left - nc.right;
    int height = w.rect.bottom - w.rect.top - nc.top - nc.bottom;
    return make_rect(0, 0, width, height);
}

// Every window from this one up to its top-level window must have WS_VISIBLE. The walk stops
// there, so a hidden owner does not hide the windows it owns.
bool effectively_visible(const Window& w) {
    for (const Window* p = &w; p != nullptr; p = p->top_level() ? nullptr : find(p->parent)) {
        if ((p->style & WS_VISIBLE) == 0) {
            return false;
        }
    }
    return true;
}

void notify_display(HWND hwnd) {
    ui::display().window_changed(hwnd);
}

// Top-level windows given a child as owner are owned by that child's top-level window.
HWND top_level_ancestor(HWND hwnd) {
    Window* w = find(hwnd);
    while (w != nullptr && !w->top_level()) {
        hwnd = w->parent;
        w = find(hwnd);
    }
    return w ? hwnd : 0;
}

// The window and its descendants, each before its own children: the order of WM_DESTROY.
void collect_tree(HWND hwnd, std::vector<HWND>& out) {
    out.push_back(hwnd);
    std::vector<HWND> children;
    for (auto& w : g_windows) {
        if (!w->top_level() && w->parent == hwnd) {
            children.push_back(w->hwnd);
        }
    }
    for (HWND child : children) {
        collect_tree(child, out);
    }
}

// Cuts the text to fit and always terminates it when there is room for at least one byte. "abcdef"
// with max_count 4 writes "abc" and returns 3; the zero is not counted.
size_t copy_out(const std::string& s, LPSTR dest, INT16 max_count) {
    if (dest == nullptr || max_count <= 0) {
        return 0;
    }
    size_t n = std::min(s.size(), static_cast<size_t>(max_count - 1));
    std::memcpy(dest, s.data(), n);
    dest[n] = '\0';
    return n;
}

}  // namespace

namespace detail {

LowBlock::LowBlock(size_t bytes) {
    const size_t rounded = (bytes + 7) & ~size_t{7};  // keeps every block aligned
    unsigned char* base = low_arena();
    // g_low_used never exceeds the arena size, so the subtraction cannot wrap. When the block does
    // not fit, ordinary memory takes its place: data() still works, but the address cannot travel
    // in an lParam.
    if (base != nullptr && rounded <= kLowArenaSize - g_low_used) {
        data_ = base + g_low_used;
        // The arena is used again and again, so earlier contents must be wiped. GetWindowText
        // relies on this to read an empty string when a procedure writes nothing.
        std::memset(data_, 0, rounded);
        g_low_used += rounded;
        taken_ = rounded;
        low_ = true;
    } else {
        fallback_.assign(rounded == 0 ? 1 : rounded, 0);
        data_ = fallback_.data();
    }
}

LowBlock::~LowBlock() {
    g_low_used -= taken_;
}

LPARAM LowBlock::lparam() const {
    // The cast through DWORD keeps the address as an unsigned 32-bit pattern, which LParamPointer
    // turns back the same way. Without it an address above 2 GiB could be sign-extended. A block
    // outside the arena gives 0.
    return low_ ? static_cast<LPARAM>(static_cast<DWORD>(reinterpret_cast<uintptr_t>(data_))) : 0;
}

// When several children share an id, the one created first is returned. Children already being
// destroyed are passed over, though their procedures may still be running.
HWND child_by_id(HWND parent, INT16 id) {
    for (auto& w : g_windows) {
        if (!w->top_level() && w->parent == parent && w->id == id && !w->destroying) {
            return w->hwnd;
        }
    }
    return 0;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    for (auto& w : g_windows) {
        if (!w->top_level() && w->parent == parent && !w->destroying) {
            out.push_back(w->hwnd);
        }
    }
    return out;
}

HWND nth_child(HWND parent, int index) {
    const std::vector<HWND> all = children(parent);
    return index >= 0 && static_cast<size_t>(index) < all.size() ? all[static_cast<size_t>(index)]
                                                                 : 0;
}

// Returns an index that nth_child accepts, or -1 when the focus is elsewhere, including on a
// grandchild. The index holds only until a child is created or destroyed.
int focused_child(HWND parent) {
    const std::vector<HWND> all = children(parent);
    auto it = std::find(all.begin(), all.end(), g_focus);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

std::string raw_text(HWND hwnd) {
    const Window* w = find(hwnd);
    return w ? w->text : std::string();
}

// Stores the text without sending a message. DefWindowProc ends WM_SETTEXT here; calling
// SetWindowText there instead would send a child WM_SETTEXT again without end.
void set_raw_text(HWND hwnd, std::string text) {
    if (Window* w = find(hwnd)) {
        w->text = std::move(text);
        if (w->top_level()) {
            notify_display(hwnd);
        }
    }
}

// Windows are dropped without WM_DESTROY, and handles start again at 0x1000, so handles kept from
// before may later name other windows. g_low_used is left alone because each LowBlock gives back
// its own share.
void reset_windows() {
    g_classes.clear();
    g_next_atom = 0xC000;
    g_windows.clear();
    g_last_handle = 0;
    g_focus = 0;
    g_default_places = 0;
    g_create_failure = nullptr;
    g_default_commands = 0;
}
}  // namespace detail

void reset() {
    detail::reset_dialogs();
    detail::reset_modeless();
    detail::reset_windows();
    detail::reset_queue();
    detail::reset_icons();
    gdi::reset();
}

void set_create_failure(CreateFailure fails) {
    g_create_failure = std::move(fails);
}

namespace testing {
unsigned default_commands() {
    return g_default_commands;
}
}  // namespace testing

std::vector<WindowView> top_level_windows() {
    std::vector<WindowView> out;
    for (auto& w : g_windows) {
        if (w->top_level() && !w->destroying) {
            WindowView v;
            view(w->hwnd, v);
            out.push_back(std::move(v));
        }
    }
    return out;
}

// Leaves out untouched when the window is unknown. The rectangle is in screen coordinates even for
// a child, unlike Window::rect.
bool view(HWND hwnd, WindowView& out) {
    const Window* w = find(hwnd);
    if (w == nullptr) {
        return false;
    }
    out.hwnd = w->hwnd;
    out.class_name = w->class_name;
    out.text = w->text;
    out.rect = screen_rect(*w);
    out.style = w->style;
    out.ex_style = w->ex_style;
    out.visible = effectively_visible(*w);
    if (const WindowClass* c = find_class(w->class_name.c_str())) {
        out.class_icon = c->icon;
        out.class_cursor = c->cursor;
    }
    return true;
}

}  // namespace platform::user

using namespace platform::user;

ATOM RegisterClass(const WNDCLASS* wc) {
    // The order matters: is_text must reject null and atom numbers before the first character of
    // the name is read.
    if (wc == nullptr || !is_text(wc->lpszClassName) || wc->lpfnWndProc == nullptr ||
        wc->lpszClassName[0] == '\0' || find_class(wc->lpszClassName) != nullptr ||
        g_next_atom == 0xFFFF) {
        return 0;
    }
    WindowClass c;
    c.atom = g_next_atom++;
    c.name = wc->lpszClassName;
    c.proc = wc->lpfnWndProc;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    g_classes.push_back(std::move(c));
    return g_classes.back().atom;
}

BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE) {
    // One module per program here, so the class's name is enough to know it.
    WindowClass* c = find_class(lpClassName);
    if (c == nullptr) {
        return FALSE;
    }
    for (auto& w : g_windows) {
        // Windows in the middle of their destruction are still in the table and count as users of
        // the class.
        if (platform::text::equal_nocase(w->class_name, c->name)) {
            return FALSE;  // a class in use stays
        }
    }
    // Erasing shifts the later classes down, so c and any other WindowClass pointer must not be
    // used after this.
    g_classes.erase(g_classes.begin() + (c - g_classes.data()));
    return TRUE;
}

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                    INT16 x, INT16 y, INT16 nWidth, INT16 nHeight, HWND hWndParent, HMENU hMenu,
                    HINSTANCE hInstance, LPVOID lpParam) {
    if (g_create_failure && g_create_failure()) {
        return 0;
    }
    const WindowClass* cls = find_class(lpClassName);
    if (cls == nullptr || g_windows.size() >= kMaxWindows) {
        return 0;
    }
    bool child = (dwStyle & WS_CHILD) != 0;
    // A child needs a live parent, while a top-level window may have no owner; a handle that is
    // given must be live in both cases.
    if (child ? find(hWndParent) == nullptr : (hWndParent != 0 && find(hWndParent) == nullptr)) {
        return 0;
    }

    auto w = std::make_unique<Window>();
    w->hwnd = allocate_handle();
    w->class_name = cls->name;
    w->proc = cls->proc;
    w->parent = child ? hWndParent : top_level_ancestor(hWndParent);
    w->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);  // shown once WM_CREATE is done
    w->ex_style = dwExStyle;
    w->text = text_of(lpWindowName);
    w->id = child ? static_cast<INT16>(hMenu) : 0;

    // Only top-level windows get a default place; elsewhere CW_USEDEFAULT counts as 0.
    auto given = [](INT16 v) { return v == CW_USEDEFAULT ? 0 : static_cast<int>(v); };
    int left = given(x), top = given(y), width = given(nWidth), height = given(nHeight);
    // A default x replaces y as well, whatever y was. Successive windows go to 0, 24, 48, 72, 96
    // and 120, then back to 0. A default width likewise replaces the height.
    if (!child && x == CW_USEDEFAULT) {
        left = top = kCascadeStep * (g_default_places++ % kCascadePlaces);
    }
    if (!child && nWidth == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    w->rect = make_rect(left, top, width, height);

    HWND hwnd = w->hwnd;
    RECT r = w->rect;
    WNDPROC proc = w->proc;
    // The window enters the table before WM_CREATE, so its procedure can already use the handle
    // and create children. The copies above are needed because the move empties w and the callback
    // may change both tables.
    g_windows.push_back(std::move(w));

    detail::LowBlock params(sizeof(CREATESTRUCT));
    CREATESTRUCT& cs = *new (params.data()) CREATESTRUCT{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    // Position and size come from the finished rectangle, so the procedure sees real numbers: a
    // default width arrives as cx = 480, never as CW_USEDEFAULT.
    cs.x = r.left;
    cs.y = r.top;
    cs.cx = static_cast<INT16>(r.right - r.left);
    cs.cy = static_cast<INT16>(r.bottom - r.top);
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    LRESULT created = proc(hwnd, WM_CREATE, 0, params.lparam());
    if (created == -1) {
        // The procedure therefore also gets WM_DESTROY for a creation it refused. If it has
        // already destroyed the window itself, this call just returns FALSE.
        DestroyWindow(hwnd);
        return 0;
    }
    Window* made = find(hwnd);
    if (made == nullptr || made->destroying) {
        return 0;  // its procedure destroyed it while it was being created
    }
    if (dwStyle & WS_VISIBLE) {
        made->style |= WS_VISIBLE;
    }
    if (!child) {
        notify_display(hwnd);
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
    Window* w = find(hWnd);
    // This ends the recursion when a procedure calls DestroyWindow on its own window during
    // WM_DESTROY.
    if (w == nullptr || w->destroying) {
        return FALSE;
    }
    bool top_level = w->top_level();
    if (top_level) {
        // Owned windows go first, whole, as the owner's procedure may still rely on them
        // being gone by its WM_DESTROY.
        std::vector<HWND> owned;
        // Handles are collected first because each DestroyWindow below erases entries from
        // g_windows, which would break a loop over it.
        for (auto& o : g_windows) {
            if (o->top_level() && o->parent == hWnd) {
                owned.push_back(o->hwnd);
            }
        }
        for (HWND o : owned) {
            DestroyWindow(o);
        }
        w = find(hWnd);
        if (w == nullptr || w->destroying) {
            return TRUE;  // gone meanwhile, through one of the owned windows' procedures
        }
    }

    // WM_DESTROY goes to the window first, then to its descendants, so that each can
    // still reach its children. Children created meanwhile are destroyed too.
    std::vector<HWND> sent;
    // The tree is built anew after each message because a procedure may create or destroy windows.
    // If A has children B and C, and B's procedure adds D to A, the order is A, B, C, D.
    for (;;) {
        std::vector<HWND> tree;
        collect_tree(hWnd, tree);
        auto next = std::find_if(tree.begin(), tree.end(), [&](HWND h) {
            return std::find(sent.begin(), sent.end(), h) == sent.end();
        });
        if (next == tree.end()) {
            break;
        }
        Window* d = find(*next);
        d->destroying = true;
        sent.push_back(*next);
        d->proc(*next, WM_DESTROY, 0, 0);
    }

    // Nothing is erased until all the procedures have run, so texts, parents and children can
    // still be looked up during WM_DESTROY.
    std::erase_if(g_windows, [&](const std::unique_ptr<Window>& d) {
        return std::find(sent.begin(), sent.end(), d->hwnd) != sent.end();
    });
    // The focus is dropped without WM_KILLFOCUS, as the window that held it no longer exists.
    if (std::find(sent.begin(), sent.end(), g_focus) != sent.end()) {
        g_focus = 0;
    }
    if (top_level) {
        // Told only after the erasure, so a display that calls view() for this handle gets false.
        notify_display(hWnd);
    }
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    return find(hWnd) != nullptr;
}

// Returns the window's own earlier WS_VISIBLE bit, which can be set while a parent is hidden.
// Every command except SW_HIDE simply shows the window.
BOOL ShowWindow(HWND hWnd, INT16 nCmdShow) {
    Window* w = find(hWnd);
    if (w == nullptr) {
        return FALSE;
    }
    bool was_visible = (w->style & WS_VISIBLE) != 0;
    bool show = nCmdShow != SW_HIDE;
    if (show) {
        w->style |= WS_VISIBLE;
    } else {
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    if (show != was_visible && w->top_level()) {
        notify_display(hWnd);
    }
    return was_visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    const Window* w = find(hWnd);
    return w != nullptr && effectively_visible(*w);
}

void SetWindowText(HWND hWnd, LPCSTR lpString) {
    Window* w = find(hWnd);
    if (w == nullptr) {
        return;
    }
    if (!w->top_level()) {
        // A control keeps its text as its own procedure decides (an edit field bounds it),
        // so the text reaches it as WM_SETTEXT.
        const std::string text = text_of(lpString);
        detail::LowBlock block(text.size() + 1);
        std::memcpy(block.data(), text.c_str(), text.size() + 1);
        if (block.low()) {
            SendMessage(hWnd, WM_SETTEXT, 0, block.lparam());
        } else {
            // Without low memory the text cannot be sent, so it is stored directly and the
            // control's procedure has no say in it.
            w->text = text;
        }
        return;
    }
    w->text = text_of(lpString);
    platform::transcript::emit(
        platform::transcript::Event("settext").str("class", w->class_name).str("text", w->text));
    notify_display(hWnd);
}

INT16 GetWindowText(HWND hWnd, LPSTR lpString, INT16 nMaxCount) {
    const Window* w = find(hWnd);
    if (w == nullptr) {
        copy_out(std::string(), lpString, nMaxCount);
        return 0;
    }
    if (!w->top_level() && lpString != nullptr && nMaxCount > 0) {
        detail::LowBlock block(static_cast<size_t>(nMaxCount));
        if (block.low()) {
            LRESULT n =
                SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), block.lparam());
            const char* got = static_cast<const char*>(block.data());
            // Whatever the procedure answers, no more than the caller's buffer is copied.
            size_t len = std::clamp<LRESULT>(n, 0, nMaxCount - 1);
            // Stops at the first zero, in case the procedure claims more than it wrote: an answer
            // of 50 for a 10-byte buffer is cut to 9, then to the real length.
            len = strnlen(got, len);
            std::memcpy(lpString, got, len);
            lpString[len] = '\0';
            return static_cast<INT16>(len);
        }
    }
    // No message has been sent on this path, so w is still valid.
    return static_cast<INT16>(copy_out(w->text, lpString, nMaxCount));
}

INT16 GetClassName(HWND hWnd, LPSTR lpClassName, INT16 nMaxCount) {
    const Window* w = find(hWnd);
    if (w == nullptr) {
        copy_out(std::string(), lpClassName, nMaxCount);
        return 0;
    }
    return static_cast<INT16>(copy_out(w->class_name, lpClassName, nMaxCount));
}

void GetWindowRect(HWND hWnd, RECT* lpRect) {
    if (lpRect == nullptr) {
        return;
    }
    const Window* w = find(hWnd);
    *lpRect = w ? screen_rect(*w) : RECT{};
}

void GetClientRect(HWND hWnd, RECT* lpRect) {
    if (lpRect == nullptr) {
        return;
    }
    const Window* w = find(hWnd);
    *lpRect = w ? client_rect(*w) : RECT{};
}

void ClientToScreen(HWND hWnd, POINT* lpPoint) {
    const Window* w = find(hWnd);
    if (w == nullptr || lpPoint == nullptr) {
        return;
    }
    POINT o = client_origin(*w);
    lpPoint->x = clamp16(lpPoint->x + o.x);
    lpPoint->y = clamp16(lpPoint->y + o.y);
}

void MoveWindow(HWND hWnd, INT16 x, INT16 y, INT16 nWidth, INT16 nHeight, BOOL) {
    Window* w = find(hWnd);
    if (w == nullptr) {
        return;
    }
    w->rect = make_rect(x, y, nWidth, nHeight);
    if (w->top_level()) {
        notify_display(hWnd);
    }
}

INT16 GetDlgCtrlID(HWND hWnd) {
    const Window* w = find(hWnd);
    return w != nullptr && !w->top_level() ? w->id : 0;
}

INT16 GetSystemMetrics(INT16 nIndex) {
    switch (nIndex) {
        case SM_CXSCREEN:
            return kScreenWidth;
        case SM_CYSCREEN:
            return kScreenHeight;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return kBorder;
        case SM_CYCAPTION:
            return kCaption + kBorder;  // Windows counts the bar's top line in
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return kDialogFrame;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return kThickFrame;
        default:
            return 0;
    }
}

// For a top-level window this is its owner, which CreateWindowEx has already replaced by the
// owner's top-level window.
HWND GetParent(HWND hWnd) {
    const Window* w = find(hWnd);
    return w ? w->parent : 0;
}

HWND SetFocus(HWND hWnd) {
    if (hWnd != 0 && find(hWnd) == nullptr) {
        return 0;
    }
    HWND previous = g_focus;
    if (hWnd == previous) {
        return previous;
    }
    // Set before any message goes out, so GetFocus already gives the new window during
    // WM_KILLFOCUS.
    g_focus = hWnd;
    if (previous != 0 && find(previous) != nullptr) {
        SendMessage(previous, WM_KILLFOCUS, hWnd, 0);
    }
    // The procedure losing the focus may have moved it again or destroyed the new window;
    // WM_SETFOCUS is sent only if neither happened.
    if (hWnd != 0 && g_focus == hWnd && find(hWnd) != nullptr) {
        SendMessage(hWnd, WM_SETFOCUS, previous, 0);
    }
    return previous;
}

HWND GetFocus() {
    return g_focus;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_SETTEXT:
            if (find(hWnd) != nullptr) {
                const char* text = static_cast<const char*>(LParamPointer(lParam));
                platform::user::detail::set_raw_text(hWnd, text ? text : "");
            }
            return TRUE;
        // The size is capped at 0x7FFF before it becomes an INT16; 40000 would otherwise turn
        // negative and copy nothing.
        case WM_GETTEXT: {
            char* out = static_cast<char*>(LParamPointer(lParam));
            const Window* w = find(hWnd);
            return static_cast<LRESULT>(
                copy_out(w ? w->text : std::string(), out,
                         static_cast<INT16>(std::min<WPARAM>(wParam, 0x7FFF))));
        }
        case WM_GETTEXTLENGTH: {
            const Window* w = find(hWnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_COMMAND:
            platform::user::g_default_commands++;
            return 0;
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off before comparing, as Windows keeps them for its own
            // use. Sending WM_CLOSE rather than destroying the window lets its own procedure
            // decide.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                SendMessage(hWnd, WM_CLOSE, 0, 0);
            }
            return 0;
        default:
            return 0;
    }
}

// Runs the procedure directly, without the queue, and also reaches windows being destroyed. The
// window may be gone when the procedure returns, so w must not be used after the call.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    const Window* w = find(hWnd);
    if (w == nullptr) {
        return 0;
    }
    return w->proc(hWnd, Msg, wParam, lParam);
}
