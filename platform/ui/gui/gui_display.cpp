#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/font.h"
#include "platform/host/process_exit.h"
#include "platform/host/text.h"
#include "platform/ui/dialog/controller.h"
#include "platform/ui/gui/gui.h"
#include "platform/ui/screen/layout.h"
#include "platform/ui/screen/render.h"
#include "platform/ui/screen/typed_char.h"
#include "platform/user/dialog.h"
#include "platform/user/task.h"

namespace {

// SDL2 is loaded when a window is first opened, not when the program starts: linking it
// would load it and the dozens of libraries it needs into every run, whatever its back end.
struct Sdl {
    // The functions the window calls.
    // clang-format off
#define CLIPSETUP_SDL_FUNCTIONS(X) \
    X(CreateRGBSurfaceWithFormat) \
    X(CreateRenderer) \
    X(CreateTexture) \
    X(CreateWindow) \
    X(DestroyRenderer) \
    X(DestroyTexture) \
    X(DestroyWindow) \
    X(FlushEvents) \
    X(FreeSurface) \
    X(GetCurrentVideoDriver) \
    X(GetDesktopDisplayMode) \
    X(GetError) \
    X(GetModState) \
    X(GetWindowSize) \
    X(Init) \
    X(PeepEvents) \
    X(PollEvent) \
    X(PumpEvents) \
    X(Quit) \
    X(RenderClear) \
    X(RenderCopy) \
    X(RenderPresent) \
    X(RenderSetIntegerScale) \
    X(RenderSetLogicalSize) \
    X(SetHint) \
    X(SetRenderDrawColor) \
    X(SetWindowIcon) \
    X(SetWindowMinimumSize) \
    X(SetWindowTitle) \
    X(UpdateTexture) \
    X(WaitEvent)
    // clang-format on
#define CLIPSETUP_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    CLIPSETUP_SDL_FUNCTIONS(CLIPSETUP_SDL_POINTER)
#undef CLIPSETUP_SDL_POINTER
    bool loaded = false;

    // True once every function is there; else false with the loader's reason.
    bool load(std::string& error) {
        if (loaded) {
            return true;
        }
        void* lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            error = std::string("cannot load SDL2: ") + (why ? why : "not found");
            return false;
        }
        bool all = true;
#define CLIPSETUP_SDL_LOOKUP(name)                                       \
    name = reinterpret_cast<decltype(name)>(::dlsym(lib, "SDL_" #name)); \
    if (!name) {                                                         \
        error = "cannot load SDL2: it has no SDL_" #name;                \
        all = false;                                                     \
    }
        CLIPSETUP_SDL_FUNCTIONS(CLIPSETUP_SDL_LOOKUP)
#undef CLIPSETUP_SDL_LOOKUP
        if (!all) {
            ::dlclose(lib);
            return false;
        }
        loaded = true;  // kept loaded for the rest of the run
        return true;
    }
};
#undef CLIPSETUP_SDL_FUNCTIONS

Sdl sdl;

}  // namespace

namespace platform::ui::gui {

namespace {

using gdi::Rect;

std::function<void()> g_end_task;
std::function<void()> g_before_wait;

// Drawing while the program is busy (a window changes, a file is copied) is held to
// this rate, so that the screen never slows the work down.
constexpr auto kBusyFrame = std::chrono::milliseconds(30);
constexpr auto kGaugeFrame = std::chrono::milliseconds(50);

void end_task() {
    if (g_end_task) {
        g_end_task();
    } else {
        user::end_task();
    }
}

class GuiDisplay;
GuiDisplay* g_active = nullptr;

class GuiDisplay final : public Display {
  public:
    ~GuiDisplay() override { shut(); }

    bool open(const std::string& record_path, std::string& error);
    INT16 message_box(const BoxRequest& box) override;
    bool wait_input() override;
    bool dialog_input(DialogInput& dialog) override;
    void window_changed(HWND) override;
    long modeless_begin(const DialogInput& dialog) override;
    void modeless_input(DialogInput& dialog) override;
    void modeless_end(const DialogInput& dialog, INT16 result) override;
    void finish(int) override;

    std::string title() const { return title_; }
    void size(int& w, int& h) const {
        w = h = 0;
        if (window_) {
            sdl.GetWindowSize(window_, &w, &h);
        }
    }

  private:
    void present();
    SDL_Event next_event();
    [[noreturn]] void end_the_task();
    bool closing(const SDL_Event& e) const;
    void shut();

    // The edit field the user types in is the controller's: it reaches the dialog (one
    // "dialog-input") when the user leaves it or presses a button.
    void close_dialog();
    bool edit_key(const SDL_Keysym& key);
    void type_text(const char* utf8);
    int control_at(int x, int y) const;
    Rect dialog_sysmenu() const;
    bool start_video(std::string& error);
    static INT16 escape_button(const screen::BoxLayout& layout);
    INT16 box_key(const screen::BoxLayout& layout, const SDL_Keysym& key, INT16 escape);
    INT16 box_mouse(const screen::BoxLayout& layout, const SDL_Event& e);
    bool make_window();
    void set_window_icon();
    // What one event did to a dialog waiting for input: nothing to return on yet, an
    // action taken, or the window closed (End Task).
    enum class Step { wait, done, end_task };
    // The dialog's controls and its focus, as an event finds them.
    struct DialogState {
        std::vector<DialogControl> controls;
        int focus = -1;
        bool on_field = false;
        bool on_button = false;
    };
    DialogState dialog_state(const DialogInput& dialog) const;
    Step dialog_event(DialogInput& dialog, const SDL_Event& e);
    Step system_menu_event(const SDL_Event& e, bool alt);
    Step dialog_key(const SDL_Keysym& key, bool alt, const DialogState& s);
    Step dialog_mouse_down(const SDL_MouseButtonEvent& b, const DialogState& s);
    Step click_edit(int i, const DialogControl& c, const SDL_MouseButtonEvent& b, int focus);
    Step dialog_mouse_up(const SDL_MouseButtonEvent& b, const DialogState& s);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    gdi::FrameBuffer fb_;
    dialog::RecordFile record_;
    dialog::Controller controller_{&record_};
    std::string title_;
    std::chrono::steady_clock::time_point last_frame_{};
    bool close_asked_ = false;  // the window was closed while the program was busy
    bool ending_ = false;

    const BoxRequest* box_ = nullptr;
    size_t focus_ = 0;
    int held_ = -1;     // the box button the mouse went down on
    int pressed_ = -1;  // drawn pushed in: held, and the mouse still over it

    DialogInput* dialog_ = nullptr;
    int held_control_ = -1;     // the dialog's push button the mouse went down on
    int pressed_control_ = -1;  // drawn pushed in
    bool menu_open_ = false;    // the dialog's system menu is dropped down
    bool alt_down_ = false;     // an Alt key is held, as the events so far tell

    bool gauge_up_ = false;
    screen::GaugeView gauge_;       // the modeless dialog's, as it was last looked at
    bool cancel_held_ = false;      // the mouse went down on the gauge's Cancel
    bool end_after_gauge_ = false;  // the window was closed during the copy
    long cancel_after_ = -1;        // the user cancelled after so many of the gauge's steps
};

// Loads SDL and starts its video on the desktop the environment names, X11 or Wayland;
// false with error when there is none to draw on.
bool GuiDisplay::start_video(std::string& error) {
    std::string why;
    if (!sdl.load(why)) {
        error = "cannot open a window on the desktop: " + why;
        return false;
    }
    // The launcher's own handlers end the run on a signal; SDL must not take them over.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        error = "no desktop to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    // Only the kinds of desktop named in the environment are tried, so that a missing X
    // server is reported as that rather than as the failure of another kind.
    if (!(wayland && *wayland)) {
        sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");
    } else if (!(x11 && *x11)) {
        sdl.SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
    if (sdl.Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window on the desktop: ") + sdl.GetError();
        return false;
    }
    // SDL falls back to drivers that draw nowhere a person could see; those do not count.
    const char* driver = sdl.GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        error = std::string(
                    "cannot open a window on the desktop (no X11 or Wayland display; "
                    "SDL offers ") +
                (driver ? driver : "nothing") + ")";
        sdl.Quit();
        return false;
    }
    return true;
}

// The window, scaled to the desktop in whole steps, with its renderer and the texture the
// emulated screen is copied into; false when SDL could not make one of them.
bool GuiDisplay::make_window() {
    SDL_DisplayMode mode;
    int scale = 1;
    if (sdl.GetDesktopDisplayMode(0, &mode) == 0) {
        scale = scale_for(mode.w, mode.h);
    }
    title_ = "clipsetup";
    window_ = sdl.CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               gdi::kScreenWidth * scale, gdi::kScreenHeight * scale,
                               SDL_WINDOW_RESIZABLE);
    if (window_) {
        renderer_ = sdl.CreateRenderer(window_, -1, 0);
    }
    if (renderer_) {
        // Never smaller than the screen it shows: a smaller window would crop the picture,
        // and whole steps of scale cannot go below one. Told once the renderer is made,
        // which may make the desktop's window anew.
        sdl.SetWindowMinimumSize(window_, gdi::kScreenWidth, gdi::kScreenHeight);
    }
    if (renderer_) {
        // Letterboxed in whole steps when the window is resized, so pixels stay square.
        sdl.RenderSetLogicalSize(renderer_, gdi::kScreenWidth, gdi::kScreenHeight);
        sdl.RenderSetIntegerScale(renderer_, SDL_TRUE);
        texture_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     gdi::kScreenWidth, gdi::kScreenHeight);
    }
    return texture_ != nullptr;
}

// The program's icon, as the desktop shows it beside the window's title.
void GuiDisplay::set_window_icon() {
    const gdi::Icon& icon = screen::program_icon();
    if (!icon.empty()) {
        SDL_Surface* s = sdl.CreateRGBSurfaceWithFormat(0, icon.width, icon.height, 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            for (int y = 0; y < icon.height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(s->pixels) +
                                                        y * s->pitch);
                for (int x = 0; x < icon.width; ++x) {
                    const size_t i = size_t(y) * icon.width + x;
                    row[x] = (icon.opaque[i] ? 0xFF000000u : 0) | icon.pixels[i];
                }
            }
            sdl.SetWindowIcon(window_, s);
            sdl.FreeSurface(s);
        }
    }
}

bool GuiDisplay::open(const std::string& record_path, std::string& error) {
    if (!start_video(error)) {
        return false;
    }
    if (!record_.open(record_path, error)) {
        sdl.Quit();
        return false;
    }
    if (!make_window()) {
        error = std::string("cannot open a window on the desktop: ") + sdl.GetError();
        shut();
        return false;
    }
    set_window_icon();
    g_active = this;
    present();
    return true;
}

void GuiDisplay::shut() {
    if (texture_) {
        sdl.DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_) {
        sdl.DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_) {
        // SDL itself stays up until the process ends: quitting it unloads the desktop's
        // libraries, and what they still hold would be lost rather than released.
        sdl.DestroyWindow(window_);
        window_ = nullptr;
    }
    record_.close();
    if (g_active == this) {
        g_active = nullptr;
    }
}

void GuiDisplay::finish(int) {
    shut();
    record_.report_failure();
}

void GuiDisplay::present() {
    if (!renderer_) {
        return;
    }
    screen::Scene scene;
    scene.windows = user::top_level_windows();
    scene.box = box_;
    scene.focus = focus_;
    scene.pressed = pressed_;
    screen::ControlsView controls;
    screen::SystemMenu menu;
    if (dialog_) {
        controls.controls = dialog_->controls();
        controls.focus = dialog_->focus();
        const dialog::Field& field = controller_.field();
        if (field.index >= 0 && static_cast<size_t>(field.index) < controls.controls.size()) {
            controls.edit = field.index;
            controls.edit_text = field.text;
            controls.caret = field.caret;
            controls.selection_from = field.from();
            controls.selection_to = field.to();
        }
        controls.pressed = pressed_control_;
        scene.controls = &controls;
        if (menu_open_) {
            menu = screen::layout_system_menu(dialog_sysmenu());
            scene.menu = &menu;
            scene.menu_item = 1;
        }
    }
    if (gauge_up_) {
        scene.gauge = &gauge_;
    }
    screen::render(scene, fb_);

    // The host window is titled as the frame the user sees: the first visible window.
    const std::string title = screen::frame_title(scene.windows);
    if (title != title_) {
        title_ = title;
        sdl.SetWindowTitle(window_, text::cp1252_to_utf8(title_).c_str());
    }
    sdl.UpdateTexture(texture_, nullptr, fb_.pixels().data(),
                      gdi::kScreenWidth * static_cast<int>(sizeof(gdi::Colour)));
    sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl.RenderClear(renderer_);
    sdl.RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl.RenderPresent(renderer_);
    last_frame_ = std::chrono::steady_clock::now();
}

void GuiDisplay::window_changed(HWND) {
    // A dialog that comes or goes starts its fields afresh.
    controller_.forget_field();
    // Busy: keep the window alive and note a close for the next time the program asks.
    // Keys stay queued as type-ahead, as Windows keeps them; clicks made while nothing
    // could take them are dropped, so that they do not land on a box that comes later.
    sdl.PumpEvents();
    SDL_Event e;
    while (sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        close_asked_ = true;
    }
    while (sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
        if (closing(e)) {
            close_asked_ = true;
        }
    }
    sdl.FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
    if (std::chrono::steady_clock::now() - last_frame_ >= kBusyFrame) {
        present();
    }
}

bool GuiDisplay::closing(const SDL_Event& e) const {
    if (e.type == SDL_QUIT) {
        return true;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        return true;
    }
    // Alt+F4 closes the window the user sees, as the system menu's Close does.
    return e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F4 && (e.key.keysym.mod & KMOD_ALT);
}

SDL_Event GuiDisplay::next_event() {
    present();
    if (g_before_wait) {
        g_before_wait();
    }
    SDL_Event e;
    if (sdl.WaitEvent(&e) == 0) {
        host_fail(kExitNoDisplay, std::string("the desktop window is gone: ") + sdl.GetError());
    }
    return e;
}

void GuiDisplay::end_the_task() {
    // Closing the windows may bring up a box; a second close there must not start the
    // ending again.
    if (!ending_) {
        ending_ = true;
        end_task();
    }
    throw ProcessExit{0, true};
}

INT16 GuiDisplay::message_box(const BoxRequest& box) {
    struct Scope {
        GuiDisplay& d;
        const BoxRequest* box;
        size_t focus;
        int held, pressed;
        ~Scope() {
            d.box_ = box;
            d.focus_ = focus;
            d.held_ = held;
            d.pressed_ = pressed;
        }
    } scope{*this, box_, focus_, held_, pressed_};

    const screen::BoxLayout layout = screen::layout_box(box);
    box_ = &box;
    focus_ = layout.default_button;
    held_ = pressed_ = -1;
    const INT16 escape = escape_button(layout);
    if (close_asked_) {
        end_the_task();
    }
    for (;;) {
        const SDL_Event e = next_event();
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            end_the_task();
        }
        const INT16 chosen =
            e.type == SDL_KEYDOWN ? box_key(layout, e.key.keysym, escape) : box_mouse(layout, e);
        if (chosen) {
            record_.write(dialog::box_line(box, chosen));
            return chosen;
        }
    }
}

// Esc is Cancel; a box with OK alone takes it as OK, as Windows does.
INT16 GuiDisplay::escape_button(const screen::BoxLayout& layout) {
    auto has = [&](INT16 id) {
        return std::any_of(layout.buttons.begin(), layout.buttons.end(),
                           [&](const screen::BoxButton& b) { return b.id == id; });
    };
    return has(IDCANCEL) ? IDCANCEL : (layout.buttons.size() == 1 && has(IDOK)) ? IDOK : 0;
}

// A key at a message box: the button it chooses, or 0 when it only moves the focus or
// means nothing here.
INT16 GuiDisplay::box_key(const screen::BoxLayout& layout, const SDL_Keysym& key, INT16 escape) {
    const size_t n = layout.buttons.size();
    const SDL_Keycode k = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const bool alt = (key.mod & KMOD_ALT) != 0;
    if (k == SDLK_TAB) {
        focus_ = shift ? (focus_ + n - 1) % n : (focus_ + 1) % n;
    } else if (k == SDLK_RIGHT || k == SDLK_DOWN) {
        focus_ = (focus_ + 1) % n;
    } else if (k == SDLK_LEFT || k == SDLK_UP) {
        focus_ = (focus_ + n - 1) % n;
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) {
        return layout.buttons[focus_].id;
    } else if (k == SDLK_ESCAPE || (k == SDLK_F4 && alt)) {
        return escape;
    } else if (k >= SDLK_a && k <= SDLK_z) {
        // With or without Alt: the underlined letter, or the first one.
        const char letter = static_cast<char>(k - SDLK_a + 'A');
        for (const screen::BoxButton& b : layout.buttons) {
            char first = gdi::font::strip_prefix(b.label)[0];
            if (first >= 'a' && first <= 'z') {
                first = static_cast<char>(first - 'a' + 'A');
            }
            if (letter == (b.mnemonic ? b.mnemonic : first)) {
                return b.id;
            }
        }
    }
    return 0;
}

// The mouse at a message box: the button let go over the one it went down on, else 0.
INT16 GuiDisplay::box_mouse(const screen::BoxLayout& layout, const SDL_Event& e) {
    INT16 chosen = 0;
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        held_ = screen::button_at(layout, e.button.x, e.button.y);
        if (held_ >= 0) {
            focus_ = static_cast<size_t>(held_);
        }
        pressed_ = held_;
    } else if (e.type == SDL_MOUSEMOTION && held_ >= 0) {
        pressed_ = screen::button_at(layout, e.motion.x, e.motion.y) == held_ ? held_ : -1;
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        if (held_ >= 0 && screen::button_at(layout, e.button.x, e.button.y) == held_) {
            chosen = layout.buttons[static_cast<size_t>(held_)].id;
        }
        held_ = pressed_ = -1;
    }
    return chosen;
}

namespace {

using dialog::is_button;
using dialog::takes_focus;

bool inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

void GuiDisplay::close_dialog() {
    menu_open_ = false;
    controller_.close();
}

// An editing key in the field, as the controller's edit; false for other keys.
bool GuiDisplay::edit_key(const SDL_Keysym& key) {
    using Caret = dialog::Controller::Caret;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    switch (key.sym) {
        case SDLK_LEFT:
            controller_.move_caret(Caret::left, shift);
            return true;
        case SDLK_RIGHT:
            controller_.move_caret(Caret::right, shift);
            return true;
        case SDLK_HOME:
            controller_.move_caret(Caret::home, shift);
            return true;
        case SDLK_END:
            controller_.move_caret(Caret::end, shift);
            return true;
        case SDLK_BACKSPACE:
            controller_.erase_back();
            return true;
        case SDLK_DELETE:
            controller_.erase_forward();
            return true;
        default:
            return false;
    }
}

// Typed characters replace the selection; those the program's code page has no form
// for, and control characters, are not taken.
void GuiDisplay::type_text(const char* utf8) {
    std::string_view in(utf8);
    while (!in.empty()) {
        const size_t len = std::min(
            std::max<size_t>(1, screen::utf8_sequence_length(static_cast<unsigned char>(in[0]))),
            in.size());
        const std::string_view one = in.substr(0, len);
        in.remove_prefix(len);
        char c;
        if (screen::typed_cp1252(one, c)) {
            controller_.type(c);
        }
    }
}

int GuiDisplay::control_at(int x, int y) const {
    const std::vector<DialogControl> controls = dialog_->controls();
    // The last one painted is on top: a label over a frame's edge.
    for (int i = static_cast<int>(controls.size()) - 1; i >= 0; --i) {
        if (takes_focus(controls[i]) && inside(controls[i].rect, x, y) &&
            controls[i].kind != DialogControl::Kind::frame) {
            return i;
        }
    }
    return -1;
}

Rect GuiDisplay::dialog_sysmenu() const {
    const RECT r = dialog_->rect();
    for (const user::WindowView& w : user::top_level_windows()) {
        if (w.visible && w.rect.left == r.left && w.rect.top == r.top && w.rect.right == r.right &&
            w.rect.bottom == r.bottom) {
            return screen::window_parts({r.left, r.top, r.right, r.bottom}, w.style).sysmenu;
        }
    }
    return {};
}

bool GuiDisplay::dialog_input(DialogInput& dialog) {
    struct Scope {
        GuiDisplay& d;
        DialogInput* dialog;
        ~Scope() {
            d.dialog_ = dialog;
            d.controller_.detach();
            if (dialog) {
                d.controller_.attach(*dialog);
            }
            d.held_control_ = d.pressed_control_ = -1;
            d.menu_open_ = false;
        }
    } scope{*this, dialog_};
    dialog_ = &dialog;
    if (close_asked_) {
        return false;  // the window was closed while the program was busy
    }
    controller_.attach(dialog);
    for (;;) {
        const Step step = dialog_event(dialog, next_event());
        if (step != Step::wait) {
            return step == Step::done;
        }
    }
}

GuiDisplay::DialogState GuiDisplay::dialog_state(const DialogInput& dialog) const {
    DialogState s;
    s.controls = dialog.controls();
    s.focus = dialog.focus();
    s.on_field = s.focus >= 0 && s.focus == controller_.field().index;
    s.on_button = s.focus >= 0 && static_cast<size_t>(s.focus) < s.controls.size() &&
                  is_button(s.controls[s.focus]);
    return s;
}

GuiDisplay::Step GuiDisplay::dialog_event(DialogInput& dialog, const SDL_Event& e) {
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        return Step::end_task;
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_LALT || k == SDLK_RALT) {
            alt_down_ = e.type == SDL_KEYDOWN;
        }
    }
    const bool alt = e.type == SDL_KEYDOWN && (e.key.keysym.mod & KMOD_ALT) != 0;
    if (menu_open_) {
        return system_menu_event(e, alt);
    }
    const DialogState s = dialog_state(dialog);
    if (e.type == SDL_KEYDOWN) {
        return dialog_key(e.key.keysym, alt, s);
    }
    if (e.type == SDL_TEXTINPUT) {
        if (s.on_field && !alt_down_) {
            type_text(e.text.text);
        }
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        return dialog_mouse_down(e.button, s);
    } else if (e.type == SDL_MOUSEMOTION && held_control_ >= 0) {
        pressed_control_ = control_at(e.motion.x, e.motion.y) == held_control_ ? held_control_ : -1;
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        return dialog_mouse_up(e.button, s);
    }
    return Step::wait;
}

// The dropped system menu takes the keys and clicks: Close is the one item offered.
GuiDisplay::Step GuiDisplay::system_menu_event(const SDL_Event& e, bool alt) {
    if (e.type == SDL_KEYDOWN) {
        const SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_c || (k == SDLK_F4 && alt)) {
            close_dialog();
            return Step::done;
        }
        if (k == SDLK_ESCAPE || k == SDLK_LALT || k == SDLK_RALT) {
            menu_open_ = false;
        }
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        const screen::SystemMenu m = screen::layout_system_menu(dialog_sysmenu());
        if (m.close.contains(e.button.x, e.button.y)) {
            close_dialog();
            return Step::done;
        }
        if (!dialog_sysmenu().contains(e.button.x, e.button.y) &&
            !m.rect.contains(e.button.x, e.button.y)) {
            menu_open_ = false;
        }
    }
    return Step::wait;
}

GuiDisplay::Step GuiDisplay::dialog_key(const SDL_Keysym& key, bool alt, const DialogState& s) {
    const SDL_Keycode k = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (k == SDLK_TAB) {
        controller_.move_focus(shift ? -1 : 1);
        return Step::done;
    }
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        controller_.key(VK_RETURN);
        return Step::done;
    }
    if (k == SDLK_ESCAPE) {
        controller_.key(VK_ESCAPE);
        return Step::done;
    }
    if (k == SDLK_F4 && alt) {
        close_dialog();  // the dialog's own system menu, as the active window's
        return Step::done;
    }
    if (k == SDLK_SPACE && alt) {
        menu_open_ = true;
        return Step::wait;
    }
    if (k == SDLK_SPACE && s.on_button && controller_.press_focused_button()) {
        return Step::done;
    }
    // A letter with Alt, or alone where no field takes it, is a mnemonic.
    if (k >= SDLK_a && k <= SDLK_z && (alt || !s.on_field) &&
        controller_.accelerator(static_cast<char>(k))) {
        return Step::done;
    }
    if (s.on_field && !alt) {
        edit_key(key);
    }
    return Step::wait;
}

GuiDisplay::Step GuiDisplay::dialog_mouse_down(const SDL_MouseButtonEvent& b,
                                               const DialogState& s) {
    if (dialog_sysmenu().contains(b.x, b.y)) {
        // A double click on the box closes, as it chooses Close.
        if (b.clicks >= 2) {
            close_dialog();
            return Step::done;
        }
        menu_open_ = true;
        return Step::wait;
    }
    const int i = control_at(b.x, b.y);
    if (i < 0) {
        return Step::wait;
    }
    const DialogControl& c = s.controls[i];
    if (is_button(c)) {
        held_control_ = pressed_control_ = i;
    } else if (c.kind == DialogControl::Kind::edit) {
        return click_edit(i, c, b, s.focus);
    }
    return Step::wait;
}

// A click in an edit field: within the focused one it moves the caret (with Shift, or
// twice, it selects); another field takes the focus with the caret where the click lands.
GuiDisplay::Step GuiDisplay::click_edit(int i, const DialogControl& c,
                                        const SDL_MouseButtonEvent& b, int focus) {
    const Rect r{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom};
    const dialog::Field& field = controller_.field();
    if (i == field.index && i == focus) {
        const size_t at = screen::edit_position_at(r, field.text, field.caret, b.x);
        controller_.place_caret(at, b.clicks >= 2 || (sdl.GetModState() & KMOD_SHIFT));
        if (b.clicks >= 2) {
            controller_.select_all();
        }
        return Step::wait;
    }
    controller_.focus(i);
    // A click puts the caret where it lands, with nothing selected.
    if (controller_.field().index == i) {
        controller_.place_caret(screen::edit_position_at(r, c.text, 0, b.x));
    }
    return Step::done;
}

GuiDisplay::Step GuiDisplay::dialog_mouse_up(const SDL_MouseButtonEvent& b, const DialogState& s) {
    const int held = held_control_;
    held_control_ = pressed_control_ = -1;
    // A button is pressed when the mouse is let go over the one it went down on.
    if (held >= 0 && control_at(b.x, b.y) == held &&
        static_cast<size_t>(held) < s.controls.size()) {
        if (s.focus != held) {
            controller_.focus(held);
        }
        controller_.press(s.controls[held].id);
        return Step::done;
    }
    return Step::wait;
}

long GuiDisplay::modeless_begin(const DialogInput& dialog) {
    gauge_up_ = true;
    cancel_held_ = end_after_gauge_ = false;
    cancel_after_ = -1;
    gauge_ = screen::gauge_view(dialog);
    present();
    return -1;
}

void GuiDisplay::modeless_input(DialogInput& dialog) {
    gauge_ = screen::gauge_view(dialog);
    // The program works on: events are looked at, never waited for. Keys and clicks land
    // on the gauge, whose only button is Cancel: Esc, Enter, Space and C press it.
    bool cancel = false;
    const screen::GaugeLayout l =
        screen::layout_gauge(gauge_, screen::gauge_area(user::top_level_windows()));
    SDL_Event e;
    while (sdl.PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN) {
            // Alt+F4 (or F4) closes the active box, the gauge, as its Cancel does.
            const SDL_Keycode k = e.key.keysym.sym;
            cancel = cancel || k == SDLK_ESCAPE || k == SDLK_RETURN || k == SDLK_KP_ENTER ||
                     k == SDLK_SPACE || k == SDLK_c || k == SDLK_F4;
        } else if (closing(e)) {
            end_after_gauge_ = true;
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
            cancel_held_ = l.cancel.contains(e.button.x, e.button.y);
        } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
            // Pressed when the mouse is let go over the button it went down on.
            cancel = cancel || (cancel_held_ && l.cancel.contains(e.button.x, e.button.y));
            cancel_held_ = false;
        }
    }
    // About twenty pictures a second: smooth enough, and next to nothing for the work.
    if (std::chrono::steady_clock::now() - last_frame_ >= kGaugeFrame) {
        present();
    }
    if (end_after_gauge_) {
        dialog.press(IDCANCEL);  // the work stops and cleans up; the task ends when it has
        return;
    }
    if (cancel) {
        // Recorded once the program says it took the cancel: one that comes when every
        // file is in place is too late, and a replay must not cancel.
        for (const DialogControl& c : dialog.controls()) {
            if (c.kind == DialogControl::Kind::gauge) {
                cancel_after_ = c.steps;
            }
        }
        dialog.press(IDCANCEL);
    }
}

void GuiDisplay::modeless_end(const DialogInput&, INT16 result) {
    if (cancel_after_ >= 0 && result == IDCANCEL) {
        record_.write(dialog::copy_cancel_line(static_cast<uint32_t>(cancel_after_)));
    }
    cancel_after_ = -1;
    gauge_up_ = false;
    cancel_held_ = false;
    present();
    if (end_after_gauge_) {
        end_after_gauge_ = false;
        end_the_task();
    }
}

bool GuiDisplay::wait_input() {
    if (close_asked_) {
        return false;
    }
    for (;;) {
        if (closing(next_event())) {
            return false;
        }
    }
}

}  // namespace

int scale_for(int desktop_width, int desktop_height) {
    // Room for a title bar and a panel beside the doubled screen.
    constexpr int kDesktopChrome = 64;
    return desktop_width >= 2 * gdi::kScreenWidth &&
                   desktop_height >= 2 * gdi::kScreenHeight + kDesktopChrome
               ? 2
               : 1;
}

std::unique_ptr<Display> make_gui_display(const std::string& record_path, std::string& error) {
    auto d = std::make_unique<GuiDisplay>();
    if (!d->open(record_path, error)) {
        return nullptr;
    }
    return d;
}

namespace testing {

void set_end_task(std::function<void()> f) {
    g_end_task = std::move(f);
}

void set_before_wait(std::function<void()> hook) {
    g_before_wait = std::move(hook);
}

std::string window_title() {
    return g_active ? g_active->title() : std::string();
}

void window_size(int& width, int& height) {
    width = height = 0;
    if (g_active) {
        g_active->size(width, height);
    }
}

}  // namespace testing

}  // namespace platform::ui::gui

#if defined(__SANITIZE_ADDRESS__)
// The system's D-Bus library, which SDL starts, keeps a buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
// A run's standard error is part of what it shows its user: no report of that one.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif
