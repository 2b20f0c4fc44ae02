// The copy's gauge: a modeless dialog of USER's that the copy opens, updates a few times a
// second and closes, holding the file being copied, a progress control, the figures (files
// and bytes done, the rate and the time left) and Cancel. What the gauge says is formatted
// here once, so that the terminal, the window and the screenshots, which only draw the
// dialog's controls, never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/window_view.h"
#include "platform/win16/types.h"

namespace toolkit::gauge {

// The control ids of the gauge's dialog, in its tab order; Cancel is IDCANCEL.
constexpr INT16 kFileText = 100;  // "Copying C:\CLIPART\BUS01A.WMF", or ""
constexpr INT16 kBar = 101;
constexpr INT16 kCountsText = 102;
constexpr INT16 kPaceText = 103;
// The class of the gauge's window.
constexpr const char* kClassName = "SetupGauge";

// A copy of so many files and bytes begins: the gauge appears over the frame. Returns the
// number of complete files after which the user cancels the copy when that is known
// beforehand (an answers file), else -1.
long open(uint32_t files, uint64_t bytes);
// The copy's progress: shows it and looks at the user's input without waiting; false
// when the user pressed Cancel (or closed the gauge) just now.
bool update(uint32_t files_done, uint64_t bytes_done, const std::string& current_file);
// The copy ended with the toolkit's result (0 done, 48 cancelled, others failed): the
// gauge goes.
void close(INT16 result);

// The gauge's dialog while it is open, 0 otherwise.
HWND window();

// The copy after elapsed_ms: the share done (by bytes, or by files when there are no
// bytes), the counts, and the rate and time left once enough has been copied to tell.
struct Figures {
    int percent = 0;     // 0 to 100, rounded down: 100 only when everything is done
    std::string counts;  // "3 of 10 files, 12 of 40 KB"
    std::string rate;    // "256 KB/s", or "" while unknown
    std::string left;    // "1:05 left", or "" while unknown
    // The rate and the time left on one line: "256 KB/s, 1:05 left", or "".
    std::string pace() const;
};
Figures figures(uint32_t files_done, uint32_t files, uint64_t bytes_done, uint64_t bytes,
                uint64_t elapsed_ms);

// A byte count alone, in the unit its size calls for: bytes below 1 KB, whole KB below
// 10 MB, else MB with one decimal; always rounded down.
std::string size_text(uint64_t bytes);
// A part of a whole in the unit the whole calls for, both rounded down alike:
// "12 of 40 KB", "1.5 of 41.3 MB".
std::string part_text(uint64_t part, uint64_t whole);

// The title the gauge carries: the first visible top-level window's with a title, which
// is the toolkit's frame ("Clipart Installation"); "clipsetup" when there is none.
std::string frame_title(const std::vector<platform::user::WindowView>& windows);

}  // namespace toolkit::gauge
