// Paints the emulated screen as Windows 3.1 showed it: the task's visible top-level
// windows in creation order, then the message box on top of them. Every back end that
// shows pictures (the desktop window, the screenshots) paints through here, so they all
// show the same pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"
#include "platform/gdi/icons.h"
#include "platform/ui/display.h"
#include "platform/ui/screen/dialog_view.h"
#include "platform/ui/screen/layout.h"
#include "platform/user/window_view.h"

namespace platform::ui::screen {

struct Scene {
    std::vector<user::WindowView> windows;
    const BoxRequest* box = nullptr;
    // The box's button with the focus (and so the default border); kDefault: the one the
    // box's flags make the default, as when it appears.
    static constexpr size_t kDefault = static_cast<size_t>(-1);
    size_t focus = kDefault;
    int pressed = -1;  // a box button held down with the mouse
    // Over the windows and under the box: the dialog, and a gauge, which sits in the
    // middle of the backdrop's body. Without one, USER's modeless dialog is the gauge
    // while it is up; as a window of its own it is never drawn.
    const DialogView* dialog = nullptr;
    const GaugeView* gauge = nullptr;
    // The controls of a dialog that USER runs (its window is among the windows), and its
    // system menu when dropped down.
    const ControlsView* controls = nullptr;
    const SystemMenu* menu = nullptr;
    int menu_item = -1;
};

void render(const Scene& scene, gdi::FrameBuffer& fb);

// The title of the screen as a whole (the desktop window takes it): the first visible
// top-level window's with a title, the program's frame; "clipsetup" when there is none.
std::string frame_title(const std::vector<user::WindowView>& windows);

// Where the gauge is centred: the body of the maximized frame, else the whole screen.
Rect gauge_area(const std::vector<user::WindowView>& windows);

// Pieces, for the back ends that draw more than the scene holds.
// active: whether the window has the input; one under a dialog or box that has it is
// drawn with the inactive caption (white, black text) and frame.
// above: the windows over it, which the backdrop's icon is not drawn under.
void paint_window(gdi::FrameBuffer& fb, const user::WindowView& w, bool active = true,
                  const std::vector<Rect>& above = {});
// A window's frame, caption bar and its boxes, without the body.
void paint_chrome(gdi::FrameBuffer& fb, const WindowParts& parts, DWORD style,
                  const std::string& caption, bool active = true);
void paint_box(gdi::FrameBuffer& fb, const BoxRequest& box, size_t focus, int pressed);
void paint_button(gdi::FrameBuffer& fb, const Rect& r, const std::string& label, bool is_default,
                  bool focused, bool pressed);

// The program's icon, which the backdrop shows at the top left of its body and the
// desktop window takes as its own: the first icon of the program's resources (a .res
// image that outlives the run). None until set.
void set_program_resources(const unsigned char* res, size_t size);
const gdi::Icon& program_icon();

}  // namespace platform::ui::screen
