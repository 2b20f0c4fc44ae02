#include "toolkit/report.h"

#include <cstdio>

#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/ui/script/script.h"

namespace toolkit {

void report(const std::string& text) {
    platform::transcript::emit(platform::transcript::Event("toolkit").str("text", text));
    if (dynamic_cast<platform::ui::script::ScriptDisplay*>(&platform::ui::display())) {
        std::fprintf(stderr, "clipsetup: %s\n", text.c_str());
    }
}

}  // namespace toolkit
