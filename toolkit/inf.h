// The INF reader: a medium's list of sections and their files, read whole and kept in
// memory compactly (one name pool, small fixed records), so that a list of 100,000 files
// or sections costs a few megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace toolkit::inf {

inline constexpr size_t kMaxLine = 512;  // bytes of a line, its end not counted
inline constexpr size_t kMaxSectionName = 13;

struct FileLine {
    uint32_t name_offset = 0;  // into Inf::names
    uint16_t name_length = 0;
    bool name_ok = false;  // a bare 8.3 name, then held canonical: upper case
    bool has_size = false;
    bool has_crc = false;
    uint32_t crc = 0;
    uint32_t line = 0;
    uint64_t size = 0;
};

struct Section {
    char name[kMaxSectionName + 1] = {};  // as written
    uint32_t line = 0;
    uint32_t first_file = 0;  // into Inf::files
    uint32_t file_count = 0;
};

struct Inf {
    std::string file;  // the DOS path it was read from, for messages
    std::string names;
    std::vector<FileLine> files;
    std::vector<Section> sections;
    std::unordered_map<std::string, uint32_t> by_name;  // upper-case section name -> index

    std::string_view name_of(const FileLine& f) const {
        return std::string_view(names).substr(f.name_offset, f.name_length);
    }
    // The section of that name, compared without regard to case; null when there is none.
    const Section* find(std::string_view section) const;
};

// Folds the letters A to Z only: the rest of Windows-1252 keeps its case.
std::string upper_ascii(std::string_view text);

// Parses an INF text. On an error of form returns false with error "LINE: what is wrong".
bool parse(std::string_view text, Inf& out, std::string& error);

}  // namespace toolkit::inf
