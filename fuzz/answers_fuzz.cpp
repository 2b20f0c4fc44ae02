// The answers file of the script back end: any text is either a list of actions or one
// message naming the file and the line.
#include <string>
#include <vector>

#include "fuzz/fixture.h"
#include "platform/ui/script/script.h"
#include "platform/win16/types.h"

using namespace platform::ui::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Action> actions;
    std::string error;
    bool ok = parse_answers("answers.txt", text, actions, error);
    if (!ok) {
        FUZZ_CHECK(actions.empty(), "a failed parse leaves actions behind");
        FUZZ_CHECK(error.rfind("answers.txt:", 0) == 0, error);
        return 0;
    }
    FUZZ_CHECK(error.empty(), error);
    int previous = 0;
    for (const Action& a : actions) {
        FUZZ_CHECK(a.line > previous, "lines out of order at " + a.source);
        previous = a.line;
        FUZZ_CHECK(!a.source.empty() && a.source[0] != '#', a.source);
        switch (a.kind) {
            case ActionKind::box:
                FUZZ_CHECK(a.button >= IDOK && a.button <= IDNO, a.source);
                FUZZ_CHECK(a.has_prefix || a.prefix.empty(), a.source);
                FUZZ_CHECK(a.prefix.find('\0') == std::string::npos, a.source);
                break;
            case ActionKind::dialog:
                FUZZ_CHECK(a.has_text || a.text.empty(), a.source);
                FUZZ_CHECK(a.text.find('\0') == std::string::npos, a.source);
                break;
            case ActionKind::copy:
                FUZZ_CHECK(a.after_files >= 0 && a.after_files <= 999999999, a.source);
                break;
        }
    }
    // Lines are counted from 1 over the whole text, so no action can lie past its end.
    size_t lines = 1;
    for (char c : text) {
        lines += c == '\n';
    }
    FUZZ_CHECK(static_cast<size_t>(previous) <= lines, "an action past the last line");
    return 0;
}
