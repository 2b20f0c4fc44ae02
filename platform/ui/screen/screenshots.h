// CLIPSETUP_SCREENSHOTS: a display that wraps any back end, forwards it everything and
// takes a PNG of the emulated screen at every message box, every dialog as it appears and
// every end of a modeless dialog (the copy's gauge), so that an unattended run leaves
// pictures of what a person would have seen. Files are numbered in the order they are
// taken: 0001-msgbox.png, 0002-...
#pragma once

#include <memory>
#include <string>

#include "platform/ui/display.h"

namespace platform::ui::screen {

// inner with the pictures written to dir (made when missing), numbered from 1: the
// folder is set_screenshot_dir's.
std::unique_ptr<Display> with_screenshots(std::unique_ptr<Display> inner, const std::string& dir);

// The folder the pictures go to; empty: none are taken. Numbering starts again at 1.
void set_screenshot_dir(const std::string& dir);

// The screen as it is now, the task's windows and the box if one is given, written as
// the next picture with the kind in its name ("msgbox", "dialog", "copy"). A picture that
// cannot be written is reported on standard error and the run goes on.
void screenshot(const char* kind, const BoxRequest* box = nullptr);

// The same with a dialog or a gauge on the screen (the scene's windows are taken from
// USER).
struct Scene;
void screenshot(const char* kind, const Scene& extras);

}  // namespace platform::ui::screen
