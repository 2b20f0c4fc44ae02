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
#include "platform/ui/gui/gui.h"
#include "platform/ui/screen/layout.h"
#include "platform/ui/screen/render.h"
#include "platform/ui/tty/record.h"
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
    X(GetWindowSize) \
    X(Init) \
    X(PeepEvents) \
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

std::function<void()> g_end_task;
std::function<void()> g_before_wait;

// Drawing while the program is busy (a window changes, a file is copied) is held to
// this rate, so that the screen never slows the work down.
constexpr auto kBusyFrame = std::chrono::milliseconds(30);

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
    void window_changed(HWND) override;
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

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    gdi::FrameBuffer fb_;
    tty::RecordFile record_;
    std::string title_;
    std::chrono::steady_clock::time_point last_frame_{};
    bool close_asked_ = false;  // the window was closed while the program was busy
    bool ending_ = false;

    const BoxRequest* box_ = nullptr;
    size_t focus_ = 0;
    int held_ = -1;     // the box button the mouse went down on
    int pressed_ = -1;  // drawn pushed in: held, and the mouse still over it
};

bool GuiDisplay::open(const std::string& record_path, std::string& error) {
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
    if (!record_.open(record_path, error)) {
        sdl.Quit();
        return false;
    }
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
        // Letterboxed in whole steps when the window is resized, so pixels stay square.
        sdl.RenderSetLogicalSize(renderer_, gdi::kScreenWidth, gdi::kScreenHeight);
        sdl.RenderSetIntegerScale(renderer_, SDL_TRUE);
        texture_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     gdi::kScreenWidth, gdi::kScreenHeight);
    }
    if (!texture_) {
        error = std::string("cannot open a window on the desktop: ") + sdl.GetError();
        shut();
        return false;
    }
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
    const bool record_failed = record_.failed();
    const std::string record_path = record_.path();
    shut();
    if (record_failed) {
        std::fprintf(stderr, "clipsetup: the record file %s is incomplete: a write failed\n",
                     record_path.c_str());
    }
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
    screen::render(scene, fb_);

    // The host window is titled as the frame the user sees: the first visible window.
    std::string title = "clipsetup";
    for (const user::WindowView& w : scene.windows) {
        if (w.visible && !w.text.empty()) {
            title = w.text;
            break;
        }
    }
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
    throw ProcessExit{0};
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
    const size_t n = layout.buttons.size();
    auto has = [&](INT16 id) {
        return std::any_of(layout.buttons.begin(), layout.buttons.end(),
                           [&](const screen::BoxButton& b) { return b.id == id; });
    };
    // Esc is Cancel; a box with OK alone takes it as OK, as Windows does.
    const INT16 escape = has(IDCANCEL) ? IDCANCEL : (n == 1 && has(IDOK)) ? IDOK : 0;

    if (close_asked_) {
        end_the_task();
    }
    for (;;) {
        const SDL_Event e = next_event();
        INT16 chosen = 0;
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            end_the_task();
        }
        if (e.type == SDL_KEYDOWN) {
            const SDL_Keycode k = e.key.keysym.sym;
            const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            if (k == SDLK_TAB) {
                focus_ = shift ? (focus_ + n - 1) % n : (focus_ + 1) % n;
            } else if (k == SDLK_RIGHT || k == SDLK_DOWN) {
                focus_ = (focus_ + 1) % n;
            } else if (k == SDLK_LEFT || k == SDLK_UP) {
                focus_ = (focus_ + n - 1) % n;
            } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) {
                chosen = layout.buttons[focus_].id;
            } else if (k == SDLK_ESCAPE || (k == SDLK_F4 && alt)) {
                chosen = escape;
            } else if (k >= SDLK_a && k <= SDLK_z) {
                // With or without Alt: the underlined letter, or the first one.
                const char letter = static_cast<char>(k - SDLK_a + 'A');
                for (const screen::BoxButton& b : layout.buttons) {
                    char first = gdi::font::strip_prefix(b.label)[0];
                    if (first >= 'a' && first <= 'z') {
                        first = static_cast<char>(first - 'a' + 'A');
                    }
                    if (letter == (b.mnemonic ? b.mnemonic : first)) {
                        chosen = b.id;
                        break;
                    }
                }
            }
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
            held_ = screen::button_at(layout, e.button.x, e.button.y);
            if (held_ >= 0) {
                focus_ = static_cast<size_t>(held_);
            }
            pressed_ = held_;
        } else if (e.type == SDL_MOUSEMOTION && held_ >= 0) {
            pressed_ = screen::button_at(layout, e.motion.x, e.motion.y) == held_ ? held_ : -1;
        } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
            // A button is pressed when the mouse is let go over the one it went down on.
            if (held_ >= 0 && screen::button_at(layout, e.button.x, e.button.y) == held_) {
                chosen = layout.buttons[static_cast<size_t>(held_)].id;
            }
            held_ = pressed_ = -1;
        }
        if (chosen) {
            record_.write(tty::box_line(chosen));
            return chosen;
        }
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
