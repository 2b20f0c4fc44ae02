// Dialogs as the screen shows them: modal ones, and the modeless dialog with a progress
// control (a gauge) that the program keeps up while it works. The renderer paints them
// over the windows, and the screenshots take them as they take a message box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"
#include "platform/kernel/resources.h"
#include "platform/ui/display.h"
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

// active: false while a box over it has the input, which draws its caption inactive.
void paint_dialog(gdi::FrameBuffer& fb, const DialogView& dialog, bool active = true);

// A dialog as USER runs it: its window is one of the task's windows (drawn with them),
// and its controls are where USER has them. The edit field being typed in is shown with
// the text, caret and selection the user has made so far.
struct ControlsView {
    std::vector<DialogControl> controls;  // in tab order
    int focus = -1;                       // index into controls
    int edit = -1;                        // the field being typed in, -1: none
    std::string edit_text;
    size_t caret = 0;
    size_t selection_from = 0, selection_to = 0;
    int pressed = -1;  // a push button held down with the mouse
};
// The dialog as it appears: the field with the focus has its whole text selected, as a
// dialog selects a field that gains the focus.
ControlsView controls_view(const DialogInput& dialog);
void paint_controls(gdi::FrameBuffer& fb, const ControlsView& view);
// The place between two characters of an edit field nearest to x on the screen, with the
// field scrolled as it is painted with the caret at caret.
size_t edit_position_at(const Rect& field, const std::string& text, size_t caret, int x);

// A dialog's system menu, dropped down from its box: Move (not offered) and Close.
struct SystemMenu {
    Rect rect;
    Rect move, close;
    Rect box;  // the system-menu box it drops from, drawn pressed while it is open
};
SystemMenu layout_system_menu(const Rect& sysmenu_box);
// highlighted: 1 for Close, else none.
void paint_system_menu(gdi::FrameBuffer& fb, const SystemMenu& menu, int highlighted);

// A box with a gauge: the modeless dialog a program shows while it works.
struct GaugeView {
    std::string caption;  // the box's title
    std::string text;     // what is being done, such as the file being copied
    int percent = 0;      // 0 to 100, anything else cut to that
    bool cancel = true;   // the box offers Cancel
    std::string detail;   // a second line, such as how many files and bytes are done
    // A third line, such as the rate and the time left; the box keeps its room while it
    // is empty, so that the gauge does not jump when the figures come.
    std::string pace;
    bool has_pace = false;
};

// A modeless dialog with a gauge as the box shows it: its caption; its texts in tab order,
// the first above the others (what is being done), the second and third under it (the
// third's room kept while it is empty); the gauge's share; Cancel when it has a button.
GaugeView gauge_view(const DialogInput& dialog);

struct GaugeLayout {
    Rect window, client, text, detail, pace, bar, cancel;
};
// The gauge's box centred in the given area (the frame's body).
GaugeLayout layout_gauge(const GaugeView& gauge, const Rect& area);
void paint_gauge(gdi::FrameBuffer& fb, const GaugeView& gauge, const Rect& area,
                 bool active = true);

}  // namespace platform::ui::screen
