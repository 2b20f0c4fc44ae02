// The drives DOS boots with: the table the launcher hands over once the machine file has
// been read and checked, so that DOS never reads the machine's configuration itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::dos {

struct DriveSetup {
    char letter = 0;                   // 'A'..'Z'
    std::filesystem::path host;        // a host directory or disk image, absolute
    bool readonly = false;             // every write fails (an image always is)
    std::optional<uint64_t> free_cap;  // the most free space it reports, bytes
    std::string cwd = "\\";            // its current directory at start: "\WORK"
};

// Boots DOS on these drives: each at its current directory, current_drive current (C:
// when it is no letter), no search and no file open. A drive whose host folder or image
// cannot be used now stays mapped with nothing on it.
void boot(const std::vector<DriveSetup>& drives, char current_drive);

}  // namespace platform::dos
