/*
 * Shows a collection in an SDL2 desktop window; a build without SDL2 only returns a result that
 * says so. SDL's functions are looked up at run time into a table of pointers, through which the
 * window, its renderer and its texture are made and released. The loop tells the thumbnail workers
 * what the view wants, paints the view into a frame buffer, shows that frame and sleeps until an
 * event comes. Input goes to the view, which may ask to quit; a finished thumbnail wakes the loop
 * through an event type registered for it, and two atomic flags decide when a worker may send one.
 */
#include "browser/window.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "browser/thumbnails.h"
#include "browser/view.h"
#include "platform/gdi/png.h"
#include "platform/host/text.h"

#ifdef CLIPSETUP_HAVE_SDL2
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>

#include "platform/ui/gui/gui.h"
#include "platform/ui/screen/render.h"
#endif

namespace fs = std::filesystem;
namespace gdi = platform::gdi;

namespace browser {

#ifndef CLIPSETUP_HAVE_SDL2

WindowResult run_window(const Collection&, const WindowOptions&) {
    return {false, 0, "this build has no desktop window (it was built without SDL2)"};
}

#else

namespace {

// SDL2 is loaded when the window opens, as the installer's window does, so that the
// gallery never loads it.
struct Sdl {
    // clang-format off
#define BROWSER_SDL_FUNCTIONS(X) \
    X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) X(DestroyTexture) \
    X(DestroyWindow) X(GetCurrentVideoDriver) X(GetDesktopDisplayMode) X(GetError) X(Init) \
    X(PushEvent) X(Quit) X(RegisterEvents) X(RenderClear) X(RenderCopy) X(RenderPresent) \
    X(RenderSetIntegerScale) X(RenderSetLogicalSize) X(SetHint) X(SetRenderDrawColor) \
    X(StartTextInput) X(UpdateTexture) X(WaitEvent) X(WaitEventTimeout)
    // clang-format on
#define BROWSER_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    // One pointer for each listed function, typed from SDL's own header, so calls are checked as
    // usual while nothing links to the library. All are null until load succeeds.
    BROWSER_SDL_FUNCTIONS(BROWSER_SDL_POINTER)
#undef BROWSER_SDL_POINTER

    bool load(std::string& error) {
        // RTLD_NOW makes unresolved symbols fail here rather than at some later call.
        void* lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            // dlerror may return null, which std::string must not be given.
            const char* why = ::dlerror();
            error = std::string("cannot load SDL2: ") + (why ? why : "not found");
            return false;
        }
        bool all = true;
// The lookup goes on after a missing name, so error ends up naming the last one missing. A single
// gap refuses the whole library.
#define BROWSER_SDL_LOOKUP(name)                                         \
    name = reinterpret_cast<decltype(name)>(::dlsym(lib, "SDL_" #name)); \
    if (!name) {                                                         \
        error = "cannot load SDL2: it has no SDL_" #name;                \
        all = false;                                                     \
    }
        BROWSER_SDL_FUNCTIONS(BROWSER_SDL_LOOKUP)
#undef BROWSER_SDL_LOOKUP
        if (!all) {
            ::dlclose(lib);
            *this = Sdl{};  // nothing of it may be called once it is unloaded
        }
        // On success the library is left loaded, since the pointers lead into it.
        return all;
    }
};
#undef BROWSER_SDL_FUNCTIONS

// Owns the SDL objects, so it must not be copied: each copy would destroy them again.
struct Window {
    Sdl sdl;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 ready_event = 0;

    // Releases in the reverse order of creation, as the texture belongs to the renderer and the
    // renderer to the window. The tests cover an open that stopped half way; Quit is null only if
    // the library was not loaded.
    ~Window() {
        if (texture) {
            sdl.DestroyTexture(texture);
        }
        if (renderer) {
            sdl.DestroyRenderer(renderer);
        }
        if (window) {
            sdl.DestroyWindow(window);
        }
        if (sdl.Quit) {
            sdl.Quit();
        }
    }

    // On failure error holds the reason, and whatever was already made is left to the destructor.
    bool open(std::string& error) {
        if (!sdl.load(error)) {
            return false;
        }
        // With "0" SDL keeps its handlers for SIGINT and SIGTERM, which turn them into SDL_QUIT,
        // so an interrupt leaves through the event loop.
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // An empty variable counts as unset. Without Wayland X11 is asked for, with Wayland alone
        // Wayland, and with both SDL chooses.
        if (!(wayland && *wayland)) {
            sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");
        } else if (!(x11 && *x11)) {
            sdl.SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        }
        if (sdl.Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot open a window on the desktop: ") + sdl.GetError();
            return false;
        }
        const char* driver = sdl.GetCurrentVideoDriver();
        // SDL also has drivers that show nothing, such as "dummy", and Init can succeed with one
        // chosen by the environment.
        if (!driver || (std::string(driver) != "x11" && std::string(driver) != "wayland")) {
            error = "cannot open a window on the desktop (no X11 or Wayland display)";
            return false;
        }
        SDL_DisplayMode mode;
        int scale = 1;
        if (sdl.GetDesktopDisplayMode(0, &mode) == 0) {
            scale = platform::ui::gui::scale_for(mode.w, mode.h);
        }
        window = sdl.CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  gdi::kScreenWidth * scale, gdi::kScreenHeight * scale,
                                  SDL_WINDOW_RESIZABLE);
        if (window) {
            renderer = sdl.CreateRenderer(window, -1, 0);
        }
        if (renderer) {
            // The frame keeps its own coordinates and is enlarged by whole factors only. SDL
            // converts mouse positions to them too, so clicks reach the view without scaling.
            sdl.RenderSetLogicalSize(renderer, gdi::kScreenWidth, gdi::kScreenHeight);
            sdl.RenderSetIntegerScale(renderer, SDL_TRUE);
            texture =
                sdl.CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  gdi::kScreenWidth, gdi::kScreenHeight);
        }
        ready_event = sdl.RegisterEvents(1);
        // A failed window or renderer leaves the texture null as well, so one test covers all
        // three. RegisterEvents returns -1 when no event numbers are left.
        if (!texture || ready_event == static_cast<Uint32>(-1)) {
            error = std::string("cannot open a window on the desktop: ") + sdl.GetError();
            return false;
        }
        sdl.StartTextInput();
        return true;
    }

    void present(const gdi::FrameBuffer& fb) {
        // The last argument is the length of a row in bytes, not pixels. The pixels are copied as
        // they are, so Colour must match the texture's 32-bit format.
        sdl.UpdateTexture(texture, nullptr, fb.pixels().data(),
                          gdi::kScreenWidth * static_cast<int>(sizeof(gdi::Colour)));
        // Black fills the borders left when the window is no exact multiple of the frame.
        sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
        sdl.RenderClear(renderer);
        sdl.RenderCopy(renderer, texture, nullptr, nullptr);
        sdl.RenderPresent(renderer);
    }
};

// Returns false and leaves out alone for a key without a meaning here, so the caller can try it as
// a letter. F4 counts only together with Alt.
bool translate(const SDL_Keysym& k, Key& out) {
    switch (k.sym) {
        case SDLK_UP:
            out = Key::up;
            return true;
        case SDLK_DOWN:
            out = Key::down;
            return true;
        case SDLK_LEFT:
            out = Key::left;
            return true;
        case SDLK_RIGHT:
            out = Key::right;
            return true;
        case SDLK_PAGEUP:
            out = Key::page_up;
            return true;
        case SDLK_PAGEDOWN:
            out = Key::page_down;
            return true;
        case SDLK_HOME:
            out = Key::home;
            return true;
        case SDLK_END:
            out = Key::end;
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            out = Key::enter;
            return true;
        case SDLK_ESCAPE:
            out = Key::escape;
            return true;
        case SDLK_TAB:
            out = Key::tab;
            return true;
        case SDLK_BACKSPACE:
            out = Key::backspace;
            return true;
        case SDLK_F4:
            if (k.mod & KMOD_ALT) {
                out = Key::quit;
                return true;
            }
            return false;
        default:
            return false;
    }
}

// How long the window waits for its first screen's thumbnails before it shows what it
// has.
constexpr auto kFirstScreenWait = std::chrono::milliseconds(250);

// The folder an export goes to first: the user's pictures, else home, else here.
fs::path first_export_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::error_code ec;
        const fs::path pictures = fs::path(home) / "Pictures";
        // The error_code form gives false instead of throwing when the folder cannot be examined.
        return fs::is_directory(pictures, ec) ? pictures : fs::path(home);
    }
    return fs::current_path();
}

}  // namespace

WindowResult run_window(const Collection& collection, const WindowOptions& options) {
    // The first screen's thumbnails are drawn while the window opens. Once it is open a
    // worker's thumbnail wakes it; one wake queued is enough.
    Window w;
    // The workers' callback uses these flags and w, so all three are declared before thumbs and
    // outlive it.
    std::atomic<bool> open{false};
    std::atomic<bool> wake_queued{false};
    Thumbnails thumbs(
        collection, layout::kThumbWidth, layout::kThumbHeight,
        [&] {
            // Before open is set, the event number and SDL's pointers may not be there yet.
            // exchange returns the old value: if five thumbnails finish before the loop wakes, the
            // first finds false and pushes, the other four find true.
            if (open && !wake_queued.exchange(true)) {
                SDL_Event e{};
                e.type = w.ready_event;
                w.sdl.PushEvent(&e);
            }
        },
        options.threads);
    View view(
        collection, [&](size_t i) { return thumbs.get(i); }, first_export_folder());
    // Until the first screen is shown only its thumbnails are drawn: the next screens'
    // would take the processor from them and from the window's start.
    thumbs.want(view.in_view());
    WindowResult result;
    if (!w.open(result.error)) {
        return result;
    }
    result.opened = true;
    open = true;
    Sdl& sdl = w.sdl;
    const Uint32 ready_event = w.ready_event;
    gdi::FrameBuffer fb;
    bool first_shown = false;
    bool swallow_text = false;
    const char* shots = std::getenv("CLIPSETUP_SCREENSHOTS");
    const auto opened = std::chrono::steady_clock::now();
    bool holding = true;
    for (;;) {
        thumbs.want(first_shown || !holding ? view.wanted() : view.in_view());
        // Asked before painting: a thumbnail that comes in between shows next time.
        const bool complete = view.screen_complete();
        // The window opens with its thumbnails rather than with grey boxes first, unless
        // they are slow to come: each frame shown before them only delays them.
        const auto waited = std::chrono::steady_clock::now() - opened;
        if (holding && !complete && waited < kFirstScreenWait) {
            // The cast drops fractions: with 0.4 ms left it gives 0, and the added 1 makes that a
            // real wait instead of a busy loop.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(kFirstScreenWait - waited);
            SDL_Event e;
            if (sdl.WaitEventTimeout(&e, static_cast<int>(left.count()) + 1)) {
                if (e.type == ready_event) {
                    // Cleared before the view is asked again, so a thumbnail that finishes after
                    // that look can queue a new wake.
                    wake_queued = false;
                } else {
                    // The user or the desktop wants something: show what there is.
                    holding = false;
                    // Put back for the event handling below, which gets it once the unfinished
                    // screen is painted.
                    sdl.PushEvent(&e);
                }
            }
            continue;
        }
        holding = false;
        view.paint(fb);
        w.present(fb);
        // If the wait ran out, incomplete frames come first; the callback, the screenshot and the
        // early exit stay pending until a complete one.
        if (!first_shown && complete) {
            first_shown = true;
            if (options.on_first_screen) {
                options.on_first_screen(fb);
            }
            if (shots && *shots) {
                std::error_code ec;
                fs::create_directories(shots, ec);
                std::string why;
                gdi::png::write_file((fs::path(shots) / "browser.png").string(), gdi::png::from(fb),
                                     why);
            }
            if (options.quit_after_first_screen) {
                break;
            }
        }
        // Tested before waiting, or a quit asked for by the last key would take effect only at the
        // next event.
        if (view.quit()) {
            break;
        }
        SDL_Event e;
        // Zero means that waiting itself failed; going on could spin without end.
        if (sdl.WaitEvent(&e) == 0) {
            break;
        }
        if (e.type == ready_event) {
            wake_queued = false;
        } else if (e.type == SDL_QUIT ||
                   (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            break;
        } else if (e.type == SDL_KEYDOWN) {
            // The letter that opens the export dialog comes again as typed text: it is
            // a command, not the start of the folder's name.
            const bool was_exporting = view.exporting();
            Key k;
            if (translate(e.key.keysym, k)) {
                view.key(k);
            } else if (!view.exporting() && e.key.keysym.sym == SDLK_s) {
                view.key(Key::save_svg);
            } else if (!view.exporting() && e.key.keysym.sym == SDLK_p) {
                view.key(Key::save_png);
            }
            // Pressing s sets this, the typed "s" that follows is dropped and clears it, and the
            // next letter reaches the dialog. Each key press sets it anew, so a key that types
            // nothing leaves no stale flag.
            swallow_text = !was_exporting && view.exporting();
        } else if (e.type == SDL_TEXTINPUT) {
            if (!swallow_text) {
                view.text(e.text.text);
            }
            swallow_text = false;
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
            view.click(e.button.x, e.button.y, e.button.clicks >= 2);
        } else if (e.type == SDL_MOUSEWHEEL) {
            // SDL counts turning the wheel away from the user as positive; the view gets the
            // opposite sign.
            view.wheel(-e.wheel.y);
        }
    }
    return result;
}

#endif

}  // namespace browser
