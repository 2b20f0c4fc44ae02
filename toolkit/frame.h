// The toolkit's frame window: the full-screen backdrop of the installation, titled by the
// program, on which the toolkit shows its progress.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win16/types.h"

namespace toolkit::frame {

inline constexpr const char* kClassName = "SetupFrame";

// Creates and shows the frame; false when its class or window cannot be made.
bool open(const char* text);
void close();
HWND window();  // 0 when there is none

// The progress of the copy the frame shows, kept here for any back end to draw.
struct Progress {
    bool active = false;
    uint32_t files_done = 0;
    uint32_t files_total = 0;
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;
    std::string current;  // the DOS path of the file being copied
};
void set_progress(const Progress& progress);
const Progress& progress();

}  // namespace toolkit::frame
