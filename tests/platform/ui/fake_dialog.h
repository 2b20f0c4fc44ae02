// The destination dialog as USER would describe it to a display back end, for the tests
// of the back ends and of the dialog controller: its client area at (100,100) on the
// emulated screen, the controls where their dialog units put them. Every action is logged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/display.h"

namespace ui_test {

using platform::ui::DialogControl;

class FakeDialog : public platform::ui::DialogInput {
  public:
    FakeDialog() {
        using K = DialogControl::Kind;
        auto at = [](int l, int t, int r, int b) {
            return RECT{static_cast<INT16>(100 + l), static_cast<INT16>(100 + t),
                        static_cast<INT16>(100 + r), static_cast<INT16>(100 + b)};
        };
        items = {
            {1, K::default_button, "OK", at(108, 238, 156, 266),
             WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
            {2, K::push_button, "Cancel", at(246, 238, 304, 266), WS_VISIBLE | WS_TABSTOP},
            {-1, K::frame, "Ondrix Installation", at(34, 24, 394, 216), WS_VISIBLE | SS_BLACKFRAME},
            {-1, K::text, " Enter the Path: ", at(42, 14, 146, 30), WS_VISIBLE | WS_GROUP},
            {156, K::edit, "C:\\CLIPART", at(48, 106, 376, 130),
             WS_VISIBLE | WS_TABSTOP | WS_BORDER},
            {-1, K::text, "&Path Name", at(52, 82, 122, 98), WS_VISIBLE | WS_GROUP},
        };
    }
    std::string template_name() const override { return "ASKPATH"; }
    std::string caption() const override { return "Clipart Installation"; }
    RECT rect() const override { return RECT{96, 77, 528, 384}; }
    RECT client_rect() const override { return RECT{100, 100, 524, 380}; }
    std::vector<DialogControl> controls() const override { return items; }
    int focus() const override { return focus_; }
    INT16 key_command(UINT vk) const override {
        if (vk == VK_ESCAPE) {
            return IDCANCEL;
        }
        const bool button =
            focus_ >= 0 && (items[focus_].kind == DialogControl::Kind::push_button ||
                            items[focus_].kind == DialogControl::Kind::default_button);
        return button ? items[focus_].id : IDOK;
    }
    // Cut to the field's limit, as USER cuts it.
    void replace_text(int index, std::string_view text) override {
        calls.push_back("replace " + std::to_string(index) + " " + std::string(text));
        items[index].text = text.substr(0, limit);
    }
    // A dialog may keep the focus where it is: refused indices are logged but not taken.
    void set_focus(int index) override {
        calls.push_back("focus " + std::to_string(index));
        if (index != refuse_focus) {
            focus_ = index;
        }
    }
    void press(INT16 id) override { calls.push_back("press " + std::to_string(id)); }
    void close() override { calls.push_back("close"); }

    // A smaller dialog: its edit field first, then OK.
    static FakeDialog field_first() {
        FakeDialog d;
        d.items = {d.items[4], d.items[0]};
        d.focus_ = 0;
        return d;
    }

    std::vector<std::string> calls;
    int focus_ = 4;
    size_t limit = 30000;
    int refuse_focus = -2;
    std::vector<DialogControl> items;  // what controls() gives
};

}  // namespace ui_test
