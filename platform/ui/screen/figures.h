// What every gauge of the copy says, in the terminal, the window and the screenshots
// alike: one set of figures, formatted here once, so that no two of them disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/window_view.h"

namespace platform::ui::screen {

// The copy after elapsed_ms: the share done (by bytes, or by files when there are no
// bytes), the counts, and the rate and time left once enough has been copied to tell.
struct CopyFigures {
    int percent = 0;     // 0 to 100, rounded down: 100 only when everything is done
    std::string counts;  // "3 of 10 files, 12 of 40 KB"
    std::string rate;    // "256 KB/s", or "" while unknown
    std::string left;    // "1:05 left", or "" while unknown
    // The rate and the time left on one line: "256 KB/s, 1:05 left", or "".
    std::string pace() const;
};
CopyFigures copy_figures(uint32_t files_done, uint32_t files, uint64_t bytes_done, uint64_t bytes,
                         uint64_t elapsed_ms);

// A byte count alone, in the unit its size calls for: bytes below 1 KB, whole KB below
// 10 MB, else MB with one decimal; always rounded down.
std::string size_text(uint64_t bytes);
// A part of a whole in the unit the whole calls for, both rounded down alike:
// "12 of 40 KB", "1.5 of 41.3 MB".
std::string part_text(uint64_t part, uint64_t whole);

// The title the copy's gauge carries: the first visible top-level window's, which is the
// toolkit's frame ("Clipart Installation"); "clipsetup" when there is none.
std::string frame_title(const std::vector<user::WindowView>& windows);

}  // namespace platform::ui::screen
