#include "toolkit/report.h"

#include "platform/host/transcript.h"
#include "platform/ui/display.h"

namespace toolkit {

void report(const std::string& text) {
    platform::transcript::emit(platform::transcript::Event("toolkit").str("text", text));
    platform::ui::display().diagnostic(text);
}

}  // namespace toolkit
