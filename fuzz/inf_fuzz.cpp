// The INF reader on any text. An error names a line the text has; a text that reads holds
// sections of sound names whose files lie end to end in the file list, each name within
// the name pool, canonical when it is a DOS name and never twice in one section. Written
// back out in the core form, what was read reads again to the same lists.
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz/fixture.h"
#include "platform/dos/host_paths.h"
#include "toolkit/inf.h"

using namespace toolkit::inf;

namespace {

std::string render(const Inf& inf) {
    std::string out;
    for (const Section& s : inf.sections) {
        out += "[";
        out += s.name;
        out += "]\r\n";
        for (uint32_t i = 0; i < s.file_count; ++i) {
            const FileLine& f = inf.files[s.first_file + i];
            out += inf.name_of(f);
            if (f.has_size) {
                out += ", " + std::to_string(f.size);
            }
            if (f.has_crc) {
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08X", f.crc);
                out += std::string(",") + hex;
            }
            out += "\n";
        }
    }
    return out;
}

size_t line_count(std::string_view text) {
    size_t n = 0;
    for (char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // One Inf for every input, as the toolkit keeps one: a read must forget the one before.
    static Inf inf;
    std::string error;
    if (!parse(text, inf, error)) {
        size_t digits = error.find_first_not_of("0123456789");
        FUZZ_CHECK(
            digits != 0 && digits != std::string::npos && error.compare(digits, 2, ": ") == 0,
            error);
        FUZZ_CHECK(std::stoul(error.substr(0, digits)) <= line_count(text), error);
        FUZZ_CHECK(error.size() > digits + 2, "an error without a text");
        return 0;
    }
    FUZZ_CHECK(inf.by_name.size() == inf.sections.size(), "a section lost from the index");
    uint32_t next_file = 0;
    uint32_t last_line = 0;
    for (const Section& s : inf.sections) {
        std::string_view name(s.name);
        FUZZ_CHECK(!name.empty() && name.size() <= kMaxSectionName, std::string(name));
        FUZZ_CHECK(name.find_first_of("[];\n") == std::string_view::npos, std::string(name));
        FUZZ_CHECK(inf.find(name) == &s, std::string(name) + " is not found by its name");
        FUZZ_CHECK(s.first_file == next_file, std::string(name) + ": files not end to end");
        FUZZ_CHECK(s.line > last_line, std::string(name) + ": lines out of order");
        last_line = s.line;
        next_file += s.file_count;
        std::unordered_set<std::string> seen;
        for (uint32_t i = 0; i < s.file_count; ++i) {
            FUZZ_CHECK(s.first_file + i < inf.files.size(), "a file beyond the list");
            const FileLine& f = inf.files[s.first_file + i];
            FUZZ_CHECK(uint64_t{f.name_offset} + f.name_length <= inf.names.size(),
                       "a name beyond the pool");
            std::string file(inf.name_of(f));
            FUZZ_CHECK(!file.empty() && file.size() <= kMaxLine, file);
            FUZZ_CHECK(f.line > last_line, file + ": lines out of order");
            last_line = f.line;
            FUZZ_CHECK(seen.insert(upper_ascii(file)).second, file + " twice in one section");
            if (f.name_ok) {
                std::string canon;
                bool hidden = true;
                FUZZ_CHECK(platform::dos::dos_name_of(file, canon, hidden) && canon == file &&
                               !hidden && file.size() <= 12,
                           file + " is no canonical DOS name");
            }
            FUZZ_CHECK(!f.has_size || f.size <= 0xFFFFFFFFull, file);
        }
    }
    FUZZ_CHECK(next_file == inf.files.size(), "files that belong to no section");

    std::string again = render(inf);
    Inf second;
    FUZZ_CHECK(parse(again, second, error), "the written-back form does not read: " + error);
    FUZZ_CHECK(render(second) == again, "the written-back form reads differently");
    return 0;
}
