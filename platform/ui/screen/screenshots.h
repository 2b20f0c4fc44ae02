// CLIPSETUP_SCREENSHOTS: a PNG of the emulated screen at every message box (and every
// other moment a back end names), whatever back end answers it, so that an unattended
// run leaves pictures of what a person would have seen. Files are numbered in the order
// they are taken: 0001-msgbox.png, 0002-...
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/display.h"

namespace platform::ui::screen {

// The folder the pictures go to (made when missing); empty: none are taken. Numbering
// starts again at 1.
void set_screenshot_dir(const std::string& dir);

// The screen as it is now, the task's windows and the box if one is given, written as
// the next picture with the kind in its name ("msgbox", "dialog", "copy"). A picture that
// cannot be written is reported on standard error and the run goes on.
void screenshot(const char* kind, const BoxRequest* box = nullptr);

// The same with a dialog or the copy's gauge on the screen (the scene's windows are taken
// from USER).
struct Scene;
void screenshot(const char* kind, const Scene& extras);

// The hook the dialog manager calls as a dialog appears.
void screenshot_dialog(const DialogInput& dialog);

// The hook the toolkit's copy calls as it ends, elapsed_ms after it began: the gauge as
// it stands then.
void screenshot_copy(uint32_t files_done, uint32_t files, uint64_t bytes_done, uint64_t bytes,
                     const std::string& current_file, uint64_t elapsed_ms = 0);

// The hook USER calls as it hands a message box to the back end.
inline void screenshot_box(const BoxRequest& box) {
    screenshot("msgbox", &box);
}

}  // namespace platform::ui::screen
