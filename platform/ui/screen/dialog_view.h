// A dialog and the copy's gauge as the screen shows them. The dialog manager and the
// toolkit's copy describe their state in these records; the renderer paints them over
// the windows, and the screenshots take them as they take a message box.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"
#include "platform/kernel/resources.h"
#include "platform/win16/types.h"

namespace platform::ui::screen {

using gdi::Rect;

// Dialog base units of the system font (platform/gdi/font.h): a dialog unit is a quarter
// of the average character width across and an eighth of the character height down.
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;
inline int dlu_x(int units) {
    return units * kBaseUnitX / 4;
}
inline int dlu_y(int units) {
    return units * kBaseUnitY / 8;
}

struct DialogView {
    resources::DialogTemplate tmpl;
    Rect window;                     // on the screen, as USER has it (after CenterDialog)
    std::string caption;             // code page 1252
    std::vector<std::string> texts;  // each item's text now, by template index
    int focus = -1;                  // the item with the focus, by template index
    // In the edit field with the focus: the caret and the selected characters [from, to).
    size_t caret = 0;
    size_t selection_from = 0, selection_to = 0;
};

// The size of a dialog's window made from its template: the client area in dialog
// units, with the frame and caption its style asks for.
Rect dialog_window_size(const resources::DialogTemplate& tmpl);
// An item's rectangle on the screen, from its dialog units and the dialog's client area.
Rect dialog_item_rect(const DialogView& dialog, size_t item);
Rect dialog_client(const DialogView& dialog);

void paint_dialog(gdi::FrameBuffer& fb, const DialogView& dialog);

struct GaugeView {
    std::string caption;  // the box's title
    std::string text;     // what is being done, such as the file being copied
    int percent = 0;      // 0 to 100, anything else cut to that
    bool cancel = true;   // the box offers Cancel
};

struct GaugeLayout {
    Rect window, client, text, bar, cancel;
};
// The gauge's box centred in the given area (the frame's body).
GaugeLayout layout_gauge(const GaugeView& gauge, const Rect& area);
void paint_gauge(gdi::FrameBuffer& fb, const GaugeView& gauge, const Rect& area);

}  // namespace platform::ui::screen
