// The dialog controller: what the user's actions do to a dialog that waits, written once
// for every back end. It moves the focus, edits the field with the focus and gives its
// text to the dialog when the field is left or a button is pressed, finds the control an
// accelerator names, presses buttons, and writes what a replay needs into the record. A
// back end only translates its keys and clicks into these actions and paints the dialog
// with the field as the controller holds it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog/answers.h"
#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::dialog {

bool is_button(const DialogControl& c);
// A control the user can reach: visible and not disabled.
bool takes_focus(const DialogControl& c);
// The letter a control's text marks with & (&& is a plain &), or 0 for none; a label
// with SS_NOPREFIX marks none.
char mnemonic(const DialogControl& c);
// The edit field an answer's text goes to ("dialog ok TEXT"): the focused control if it
// is an edit field, else the first edit field; -1 when the dialog has none.
int answer_field(const std::vector<DialogControl>& controls, int focus);

// The edit field with the focus as the user is changing it.
struct Field {
    int index = -1;    // among the dialog's controls; -1: the focus is on no edit field
    std::string text;  // code page 1252
    size_t caret = 0;
    size_t anchor = 0;  // the other end of the selection, which runs between it and caret
    size_t from() const { return caret < anchor ? caret : anchor; }
    size_t to() const { return caret < anchor ? anchor : caret; }
};

class Controller {
  public:
    // record: where the answers go; null for none (the script back end).
    explicit Controller(RecordFile* record = nullptr) : record_(record) {}

    // The dialog now waiting, at each wait. The field keeps its caret and selection from
    // the last wait while the focus stayed on it and no button was pressed since; a field
    // the focus comes to shows its whole text selected, as a dialog selects it.
    void attach(DialogInput& dialog);
    void detach() { dialog_ = nullptr; }
    bool attached() const { return dialog_ != nullptr; }
    DialogInput& dialog() const { return *dialog_; }
    // A window came or went while no dialog waited: the field starts afresh.
    void forget_field();

    const Field& field() const { return field_; }
    bool overwrite() const { return overwrite_; }

    // The focus. Each gives the field's text to the dialog first.
    void move_focus(int step);  // Tab (1) and Shift+Tab (-1), to the next tab stop
    void focus(int index);      // a click on a control
    // A control whose marked letter is this one: a button is pressed, a label gives the
    // focus to the field it names. False when no control has it.
    bool accelerator(char letter);

    // The field; nothing happens when the focus is on none.
    enum class Caret { left, right, home, end };
    void move_caret(Caret where, bool extend = false);
    void place_caret(size_t at, bool extend = false);  // where a click put it
    void select_all();
    void erase_back();     // Backspace: the selection, else the character before the caret
    void erase_forward();  // Delete: the selection, else the character at the caret
    void type(char cp1252);
    void toggle_overwrite();  // Insert
    // The field's text reaches the dialog, as one replacement, if it changed.
    void commit();

    // Buttons. Each gives the field's text to the dialog, records the answer and sends it.
    void press(INT16 id);  // 0 does nothing
    void key(UINT vk);     // Enter or Esc: the button the dialog says it presses
    // Space: the focused button is pressed; false when the focus is on none.
    bool press_focused_button();
    void close();  // the system menu's Close, Alt+F4
    // An answer's text replaces the answer field's; false when the dialog has none.
    bool answer_text(std::string_view cp1252);

  private:
    void load_field();
    void record(const std::string& line);

    RecordFile* record_;
    DialogInput* dialog_ = nullptr;
    Field field_;
    bool overwrite_ = false;
    // A replacement has reached the dialog since the last OK or Cancel recorded: OK then
    // needs the text in its line, and only then, so that a replay sends the dialog what
    // this run sent it.
    bool edited_ = false;
};

}  // namespace platform::ui::dialog
