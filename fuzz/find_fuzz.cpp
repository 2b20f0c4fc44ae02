// Directory searches with a pattern from outside: the input is an attribute mask (its
// first byte) and a search path. Every match is a DOS name of the directory searched that
// the mask allows, each one once, and the search ends.
#include <cstring>
#include <set>
#include <string>

#include "fuzz/fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"

using namespace platform::dos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::install_machine();
    if (size == 0) {
        return 0;
    }
    WORD mask = data[0];
    // DOS sees the path up to its first NUL.
    const char* text = reinterpret_cast<const char*>(data + 1);
    std::string pattern(text, strnlen(text, size - 1));

    DOSFINDREC rec;
    std::memset(&rec, 0xEE, sizeof rec);
    DosSetDTA(&rec);
    // Without wildcards a search finds the one name it spells.
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') {
        cut = 1;
    }
    std::string last = pattern.substr(cut == std::string::npos ? 0 : cut + 1);
    std::string exact;
    bool plain = last.find_first_of("?*") == std::string::npos && canonical_component(last, exact);
    std::set<std::string> seen;
    WORD err = DosFindFirst(pattern.c_str(), mask);
    for (int n = 0; err == 0; ++n) {
        FUZZ_CHECK(n < 64, pattern + ": the search does not end");
        FUZZ_CHECK(std::memchr(rec.name, 0, sizeof rec.name) != nullptr, "an unterminated name");
        std::string name = rec.name;
        std::string canon;
        FUZZ_CHECK(canonical_component(name, canon) && canon == name, name);
        FUZZ_CHECK(!plain || name == exact, pattern + " found " + name);
        FUZZ_CHECK(seen.insert(name).second, pattern + ": " + name + " twice");
        FUZZ_CHECK(!(rec.attrib & DOSATTR_DIRECTORY) || (mask & DOSATTR_DIRECTORY), name);
        FUZZ_CHECK(!(rec.attrib & DOSATTR_HIDDEN) || (mask & DOSATTR_HIDDEN), name);
        err = DosFindNext();
    }
    DosSetDTA(nullptr);
    return 0;
}
