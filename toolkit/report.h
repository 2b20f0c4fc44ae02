// The toolkit's diagnostics: a "toolkit" transcript event, and a line on standard error
// when the answers file drives the run (a terminal back end owns the screen). Also the
// figures of the last copy, which the launcher's closing line reports.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

// Outside text in it (names and lines of an INF file) reaches standard error only as a
// bounded, escaped excerpt.
void report(const std::string& text);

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
