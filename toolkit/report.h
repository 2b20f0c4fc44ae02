// The toolkit's diagnostics: a "toolkit" transcript event, and the display's diagnostic,
// which the answers file's back end writes to standard error (a terminal or a window
// owns the screen and leaves it out). Also the
// figures of the last copy, which the launcher's closing line reports.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

// Outside text in it (names and lines of an INF file) reaches standard error only as a
// bounded, escaped excerpt; where, bounded already, follows it whole (a host path).
void report(const std::string& text, const std::string& where = "");

// Where the search for an INF file at inf_path (a DOS path) looked, in host terms, to
// follow a message that it cannot be opened: "; looked in the host folder /m/medium
// for a *.INF file, then for CLIPART.INF". A folder that does not exist is said to be
// missing, under the nearest one that does.
std::string inf_search_in_host_terms(const char* inf_path);

struct CopyFigures {
    bool ran = false;          // a copy got as far as counting its files
    uint32_t files_whole = 0;  // files of the list whole in their destination at its end
    uint32_t files_total = 0;
    uint64_t bytes_whole = 0;
};

// Kept by the copy when it ends, for as long as the process runs.
void note_copy_end(uint32_t files_whole, uint32_t files_total, uint64_t bytes_whole);
const CopyFigures& last_copy();

}  // namespace toolkit
