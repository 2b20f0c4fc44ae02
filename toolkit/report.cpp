#include "toolkit/report.h"

#include <cstdio>

#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/ui/script/script.h"

namespace toolkit {

namespace {

CopyFigures g_last_copy;

// A diagnostic quotes an INF file's names and lines, which may hold anything: the whole
// line is one excerpt, room for a path, a quoted line and what is wrong with it.
constexpr size_t kReportBytes = 2 * platform::text::kExcerptBytes;

}  // namespace

void report(const std::string& text) {
    platform::transcript::emit(platform::transcript::Event("toolkit").str("text", text));
    if (dynamic_cast<platform::ui::script::ScriptDisplay*>(&platform::ui::display())) {
        const std::string shown =
            platform::text::excerpt(platform::text::cp1252_to_utf8(text), kReportBytes);
        std::fprintf(stderr, "clipsetup: %s\n", shown.c_str());
    }
}

void note_copy_end(uint32_t files_whole, uint32_t files_total, uint64_t bytes_whole) {
    g_last_copy = CopyFigures{true, files_whole, files_total, bytes_whole};
}

const CopyFigures& last_copy() {
    return g_last_copy;
}

}  // namespace toolkit
