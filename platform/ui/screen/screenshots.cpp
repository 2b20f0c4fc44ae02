#include "platform/ui/screen/screenshots.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/gdi/png.h"
#include "platform/host/text.h"
#include "platform/ui/screen/render.h"
#include "platform/user/dialog.h"

namespace platform::ui::screen {

namespace {

// The folder and the number of the last picture taken: one sequence, whether the wrapper
// or a call of screenshot() takes the next.
struct Pictures {
    std::string dir;
    unsigned count = 0;
};
Pictures g_pictures;

void take(Pictures& to, const char* kind, const Scene& extras) {
    if (to.dir.empty()) {
        return;
    }
    Scene scene = extras;
    scene.windows = user::top_level_windows();
    // A box a dialog brings up is drawn over the dialog as it stands, controls and all.
    ControlsView under;
    if (!scene.controls && !scene.dialog) {
        if (const DialogInput* shown = user::shown_dialog()) {
            under = controls_view(*shown);
            scene.controls = &under;
        }
    }
    gdi::FrameBuffer fb;
    render(scene, fb);

    ++to.count;
    char name[64];
    std::snprintf(name, sizeof name, "%04u-%.40s.png", to.count, kind);
    std::error_code ec;
    std::filesystem::create_directories(to.dir, ec);
    std::string error;
    if (!gdi::png::write_file((std::filesystem::path(to.dir) / name).string(), gdi::png::from(fb),
                              error)) {
        // The error names the folder CLIPSETUP_SCREENSHOTS gave: outside text.
        std::fprintf(stderr, "clipsetup: screenshot not written: %s\n",
                     text::message(error).c_str());
    }
}

// Every call goes on to the back end; the pictures are taken before it, of the screen
// as the user is about to see it.
class ScreenshotDisplay final : public Display {
  public:
    explicit ScreenshotDisplay(std::unique_ptr<Display> inner) : inner_(std::move(inner)) {}

    INT16 message_box(const BoxRequest& box) override {
        Scene scene;
        scene.box = &box;
        take(g_pictures, "msgbox", scene);
        return inner_->message_box(box);
    }
    bool wait_input() override { return inner_->wait_input(); }
    bool dialog_input(DialogInput& dialog) override { return inner_->dialog_input(dialog); }
    void window_changed(HWND hwnd) override { inner_->window_changed(hwnd); }
    void dialog_shown(const DialogInput& dialog) override {
        const ControlsView controls = controls_view(dialog);
        Scene scene;
        scene.controls = &controls;
        take(g_pictures, "dialog", scene);
        inner_->dialog_shown(dialog);
    }
    long modeless_begin(const DialogInput& dialog) override {
        return inner_->modeless_begin(dialog);
    }
    void modeless_input(DialogInput& dialog) override { inner_->modeless_input(dialog); }
    void modeless_end(const DialogInput& dialog, INT16 result) override {
        // The gauge as it stands at the end (the copy's: the only modeless dialog).
        const GaugeView gauge = gauge_view(dialog);
        Scene scene;
        scene.gauge = &gauge;
        take(g_pictures, "copy", scene);
        inner_->modeless_end(dialog, result);
    }
    void diagnostic(const std::string& utf8) override { inner_->diagnostic(utf8); }
    void finish(int exit_code) override { inner_->finish(exit_code); }

  private:
    std::unique_ptr<Display> inner_;
};

}  // namespace

std::unique_ptr<Display> with_screenshots(std::unique_ptr<Display> inner, const std::string& dir) {
    set_screenshot_dir(dir);
    return std::make_unique<ScreenshotDisplay>(std::move(inner));
}

void set_screenshot_dir(const std::string& dir) {
    g_pictures = Pictures{dir, 0};
}

void screenshot(const char* kind, const BoxRequest* box) {
    Scene scene;
    scene.box = box;
    screenshot(kind, scene);
}

void screenshot(const char* kind, const Scene& extras) {
    take(g_pictures, kind, extras);
}

}  // namespace platform::ui::screen
