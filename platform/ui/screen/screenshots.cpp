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

std::string g_dir;
unsigned g_count = 0;

}  // namespace

void set_screenshot_dir(const std::string& dir) {
    g_dir = dir;
    g_count = 0;
}

void screenshot(const char* kind, const BoxRequest* box) {
    Scene scene;
    scene.box = box;
    screenshot(kind, scene);
}

void screenshot_dialog(const DialogInput& dialog) {
    if (g_dir.empty()) {
        return;
    }
    const ControlsView controls = controls_view(dialog);
    Scene scene;
    scene.controls = &controls;
    screenshot("dialog", scene);
}

void screenshot_copy(uint32_t files_done, uint32_t files, uint64_t bytes_done, uint64_t bytes,
                     const std::string& current_file, uint64_t elapsed_ms) {
    if (g_dir.empty()) {
        return;
    }
    const GaugeView gauge = copy_gauge(frame_title(user::top_level_windows()), files_done, files,
                                       bytes_done, bytes, current_file, elapsed_ms);
    Scene scene;
    scene.gauge = &gauge;
    screenshot("copy", scene);
}

void screenshot(const char* kind, const Scene& extras) {
    if (g_dir.empty()) {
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

    ++g_count;
    char name[64];
    std::snprintf(name, sizeof name, "%04u-%.40s.png", g_count, kind);
    std::error_code ec;
    std::filesystem::create_directories(g_dir, ec);
    std::string error;
    if (!gdi::png::write_file((std::filesystem::path(g_dir) / name).string(), gdi::png::from(fb),
                              error)) {
        // The error names the folder CLIPSETUP_SCREENSHOTS gave: outside text.
        std::fprintf(stderr, "clipsetup: screenshot not written: %s\n",
                     text::message(error).c_str());
    }
}

}  // namespace platform::ui::screen
