/*
 * Carries out a back end's actions on the waiting dialog while keeping a working copy of the
 * focused edit field in field_. A dialog must be attached first: the focus, button and answer
 * methods use dialog_ unchecked, whereas the caret and typing methods touch only the copy and do
 * nothing while its index is -1. Edits reach the dialog through commit, which runs before the
 * focus moves or a button is sent; afterwards the copy is loaded again or cleared. edited_
 * outlives single waits and decides whether a recorded OK carries text.
 */
#include "platform/ui/dialog/controller.h"

#include <algorithm>

#include "platform/host/text.h"
#include "platform/user/dialog.h"

namespace platform::ui::dialog {

using Kind = DialogControl::Kind;

bool is_button(const DialogControl& c) {
    return c.kind == Kind::push_button || c.kind == Kind::default_button;
}

bool takes_focus(const DialogControl& c) {
    return (c.style & WS_VISIBLE) && !(c.style & WS_DISABLED);
}

char mnemonic(const DialogControl& c) {
    if (c.kind == Kind::text && (c.style & SS_NOPREFIX)) {
        return 0;
    }
    const std::string& t = c.text;
    // Stopping one short of the end means a lone & in last place marks nothing.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == '&') {
            if (t[i + 1] != '&') {
                return t[i + 1];
            }
            // Skips the second & of a pair, which would otherwise mark the character after it: "A
            // && &B" gives B, not a blank.
            ++i;
        }
    }
    return 0;
}

int answer_field(const std::vector<DialogControl>& controls, int focus) {
    if (focus >= 0 && static_cast<size_t>(focus) < controls.size() &&
        controls[focus].kind == Kind::edit) {
        return focus;
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].kind == Kind::edit) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Controller::attach(DialogInput& dialog) {
    dialog_ = &dialog;
    const std::vector<DialogControl> controls = dialog.controls();
    const int f = dialog.focus();
    // The copy survives only if it equals what the dialog holds. Typing not yet committed differs,
    // so it is replaced by the dialog's text here; press and close leave the index at -1, which
    // forces a reload too.
    const bool kept = field_.index >= 0 && f == field_.index &&
                      static_cast<size_t>(f) < controls.size() && controls[f].kind == Kind::edit &&
                      controls[f].text == field_.text;
    if (!kept) {
        load_field();
    }
}

void Controller::forget_field() {
    if (!dialog_) {
        field_ = Field{};
    }
}

void Controller::load_field() {
    field_ = Field{};
    const std::vector<DialogControl> controls = dialog_->controls();
    const int f = dialog_->focus();
    if (f >= 0 && static_cast<size_t>(f) < controls.size() && controls[f].kind == Kind::edit) {
        field_.index = f;
        field_.text = controls[f].text;
        // The anchor stays at 0 from the fresh Field, so moving the caret to the end selects
        // everything: "abc" is selected from 0 to 3.
        field_.caret = field_.text.size();
    }
}

void Controller::commit() {
    if (field_.index < 0) {
        return;
    }
    const std::vector<DialogControl> controls = dialog_->controls();
    const auto i = static_cast<size_t>(field_.index);
    // Equal text sends nothing and leaves edited_ alone, so typing a character and erasing it
    // again still records a bare OK.
    if (i >= controls.size() || controls[i].text == field_.text) {
        return;
    }
    dialog_->replace_text(field_.index, field_.text);
    edited_ = true;
}

void Controller::move_focus(int step) {
    commit();
    const std::vector<DialogControl> controls = dialog_->controls();
    const int n = static_cast<int>(controls.size());
    int i = dialog_->focus();
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative: with 4 controls, -1 from control 0
        // gives 3. Without a focus, Tab starts at 0 and Shift+Tab at 3. After n tries every
        // control has been seen once, and if none qualifies the focus stays.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if ((controls[i].style & WS_TABSTOP) && takes_focus(controls[i])) {
            dialog_->set_focus(i);
            break;
        }
    }
    load_field();
}

void Controller::focus(int index) {
    commit();
    dialog_->set_focus(index);
    // Reads the focus back from the dialog instead of relying on index. The commit has to come
    // earlier, since this overwrites the copy.
    load_field();
}

bool Controller::accelerator(char letter) {
    // Only printable ASCII other than the blank passes; bytes from 0x80 up fail one of the two
    // tests whether char is signed or not.
    if (letter <= 0x20 || letter >= 0x7F) {
        return false;
    }
    const std::vector<DialogControl> controls = dialog_->controls();
    const size_t n = controls.size();
    for (size_t i = 0; i < n; ++i) {
        const DialogControl& c = controls[i];
        const bool button = is_button(c);
        if ((!button && c.kind != Kind::text) || !takes_focus(c)) {
            continue;
        }
        const char marked = mnemonic(c);
        if (marked == 0 || text::fold(marked) != text::fold(letter)) {
            continue;
        }
        if (button) {
            press(c.id);
            return true;
        }
        // The label names the field it goes with, wherever the template put it: the
        // first edit field after it, round the end, else the first control after it that
        // is neither a label nor a frame.
        int target = -1;
        for (size_t k = 1; k < n && target < 0; ++k) {
            const DialogControl& t = controls[(i + k) % n];
            if (t.kind == Kind::edit && takes_focus(t)) {
                target = static_cast<int>((i + k) % n);
            }
        }
        // Runs only when no edit field was found. A button can be the target here, and it then
        // gets the focus without being pressed.
        for (size_t k = 1; k < n && target < 0; ++k) {
            const DialogControl& t = controls[(i + k) % n];
            if (t.kind != Kind::text && t.kind != Kind::frame && takes_focus(t)) {
                target = static_cast<int>((i + k) % n);
            }
        }
        // The first reachable control with the letter decides; later ones are not tried.
        if (target < 0) {
            return false;
        }
        focus(target);
        return true;
    }
    return false;
}

void Controller::move_caret(Caret where, bool extend) {
    Field& f = field_;
    if (f.index < 0) {
        return;
    }
    switch (where) {
        case Caret::left:
            f.caret -= f.caret > 0 ? 1 : 0;
            break;
        case Caret::right:
            f.caret += f.caret < f.text.size() ? 1 : 0;
            break;
        case Caret::home:
            f.caret = 0;
            break;
        case Caret::end:
            f.caret = f.text.size();
            break;
    }
    // Without extend the selection collapses onto the moved caret: anchor 0 and caret 3 become 2
    // and 2 after a step left.
    if (!extend) {
        f.anchor = f.caret;
    }
}

void Controller::place_caret(size_t at, bool extend) {
    if (field_.index < 0) {
        return;
    }
    field_.caret = std::min(at, field_.text.size());
    if (!extend) {
        field_.anchor = field_.caret;
    }
}

void Controller::select_all() {
    if (field_.index >= 0) {
        field_.anchor = 0;
        field_.caret = field_.text.size();
    }
}

namespace {

// Removes the selection; false when there is none.
bool erase_selection(Field& f) {
    // Both ends are taken before the caret and anchor change, since they are computed from them.
    // In "hello" with anchor 4 and caret 1, this removes 1 to 4 and leaves "ho".
    const size_t from = f.from(), to = f.to();
    if (from == to) {
        return false;
    }
    f.text.erase(from, to - from);
    f.caret = f.anchor = from;
    return true;
}

}  // namespace

void Controller::erase_back() {
    Field& f = field_;
    // Erasing the selection is part of the test, so a key press that removed one takes no further
    // character.
    if (f.index >= 0 && !erase_selection(f) && f.caret > 0) {
        f.text.erase(--f.caret, 1);
        f.anchor = f.caret;
    }
}

void Controller::erase_forward() {
    Field& f = field_;
    if (f.index >= 0 && !erase_selection(f) && f.caret < f.text.size()) {
        f.text.erase(f.caret, 1);
    }
}

void Controller::type(char cp1252) {
    Field& f = field_;
    if (f.index < 0) {
        return;
    }
    erase_selection(f);  // typing replaces the selection
    // Overwriting keeps the length, so only insertion checks the limit, and a character typed into
    // a full field is dropped. At the end of the text overwrite mode inserts as well.
    if (overwrite_ && f.caret < f.text.size()) {
        f.text[f.caret++] = cp1252;
    } else if (f.text.size() < static_cast<size_t>(user::kEditMaxText)) {
        f.text.insert(f.caret++, 1, cp1252);
    }
    f.anchor = f.caret;
}

void Controller::toggle_overwrite() {
    overwrite_ = !overwrite_;
}

void Controller::record(const std::string& line) {
    if (record_) {
        record_->write(line);
    }
}

void Controller::press(INT16 id) {
    if (id == 0) {
        return;
    }
    // Must precede the record: it may set edited_, and the OK line is built from the text the
    // dialog holds afterwards.
    commit();
    if (id == IDOK) {
        const std::vector<DialogControl> controls = dialog_->controls();
        const int f = answer_field(controls, dialog_->focus());
        // An OK with the text as the dialog gave it is replayed as a bare OK, which leaves
        // the field alone.
        record(f >= 0 && edited_ ? dialog_ok_line(controls[f].text) : "dialog ok");
        edited_ = false;
    } else if (id == IDCANCEL) {
        record("dialog cancel");
        edited_ = false;
    } else {
        // parse_answers skips lines that begin with #, so a replay ignores this one. edited_ is
        // kept, and a later OK still carries the text.
        record("# dialog command " + std::to_string(id));
    }
    // The dialog comes back with its field selected whole, when it does.
    field_ = Field{};
    dialog_->press(id);
}

void Controller::key(UINT vk) {
    // When the dialog names no button the id is 0, and press returns before committing anything.
    press(dialog_->key_command(vk));
}

bool Controller::press_focused_button() {
    const std::vector<DialogControl> controls = dialog_->controls();
    const int f = dialog_->focus();
    if (f < 0 || static_cast<size_t>(f) >= controls.size() || !is_button(controls[f])) {
        return false;
    }
    press(controls[f].id);
    return true;
}

void Controller::close() {
    commit();
    // The line carries no text, and edited_ is not reset as it is for OK and Cancel.
    record("dialog close");
    field_ = Field{};
    dialog_->close();
}

bool Controller::answer_text(std::string_view cp1252) {
    const int f = answer_field(dialog_->controls(), dialog_->focus());
    if (f < 0) {
        return false;
    }
    dialog_->replace_text(f, cp1252);
    // Set even when the new text equals the old, unlike in commit. Uncommitted typing is not sent
    // first; the reload below discards it.
    edited_ = true;
    load_field();  // as the dialog holds it now, cut to its limit
    return true;
}

}  // namespace platform::ui::dialog
