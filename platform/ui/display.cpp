// The display back end in use. Until the launcher installs one, a script back end with
// no answers stands in: anything that asks the user ends the run with a clear message.
#include "platform/ui/display.h"

#include "platform/ui/script/script.h"

namespace platform::ui {

namespace {
std::unique_ptr<Display> g_display;
}

Display& display() {
    if (!g_display) {
        g_display =
            std::make_unique<script::ScriptDisplay>(std::string(), std::vector<script::Action>());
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
