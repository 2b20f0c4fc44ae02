// The desktop back end: the emulated 640x480 screen in a window of the host's desktop
// (SDL2), scaled by a whole factor, answered with the mouse and the keys of Windows 3.1.
// Built only when SDL2 is found (CLIPSETUP_HAVE_SDL2).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/display.h"
#include "platform/user/window_view.h"

namespace platform::ui::gui {

// Opens the window on the desktop that DISPLAY or WAYLAND_DISPLAY names. With a
// record_path, that file is created anew and receives the answers, as in the terminal
// back end. Null and an error when there is no desktop to open a window on.
std::unique_ptr<Display> make_gui_display(const std::string& record_path, std::string& error);

// The whole factor the screen is scaled by on a desktop of this size: 2 where twice the
// screen fits with room for the desktop's own bars, else 1.
int scale_for(int desktop_width, int desktop_height);

namespace testing {
// Stand-ins for the parts of USER the display calls; an empty function restores USER's.
void set_end_task(std::function<void()> end_task);
// Called each time the display has drawn the screen and is about to wait for an event.
void set_before_wait(std::function<void()> hook);
// The host window's title and its size in host pixels, for tests.
std::string window_title();
void window_size(int& width, int& height);
}  // namespace testing

}  // namespace platform::ui::gui
