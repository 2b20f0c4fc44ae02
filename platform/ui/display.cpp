// The display back end in use. Until the launcher installs one, USER's stand-in answers:
// there is no one to ask, so anything that asks the user ends the run with a clear message.
#include "platform/ui/display.h"

#include <cstdio>

#include "platform/host/process_exit.h"
#include "platform/host/transcript.h"

namespace platform::ui {

namespace {

class NullDisplay final : public Display {
  public:
    INT16 message_box(const BoxRequest& box) override {
        no_answer("the message box " + transcript::quote(box.caption) + " " +
                  transcript::quote(box.text));
    }
    bool wait_input() override { return false; }
    bool dialog_input(DialogInput& dialog) override {
        no_answer("the dialog " + transcript::quote(dialog.template_name()));
    }
    void diagnostic(const std::string& utf8) override {
        std::fprintf(stderr, "clipsetup: %s\n", utf8.c_str());
    }

  private:
    [[noreturn]] static void no_answer(const std::string& asked) {
        host_fail(kExitAnswers, "there is no answers file to answer " + asked);
    }
};

std::unique_ptr<Display> g_display;

}  // namespace

Display& display() {
    if (!g_display) {
        g_display = std::make_unique<NullDisplay>();
    }
    return *g_display;
}

void install(std::unique_ptr<Display> d) {
    g_display = std::move(d);
}

std::vector<INT16> box_buttons(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

}  // namespace platform::ui
