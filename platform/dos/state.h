// The emulated DOS's own state, shared by its parts: the current drive and the current
// directory of every mapped drive, as canonical components.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/host_paths.h"

namespace platform::dos::detail {

struct DriveState {
    std::filesystem::path root;  // canonical host directory; empty when it is gone
    bool readonly = false;
    std::optional<uint64_t> free_cap;  // the most free space it reports
    std::vector<std::string> cwd;      // "WORK", "SUB"
    std::unique_ptr<Drive> media;      // never null once mapped
};

// The state of a mapped drive, or nullptr.
DriveState* drive(char letter);
char current_drive();  // 'A'..'Z'
void set_current_drive(char letter);

// The canonical form of a drive letter: 'A'..'Z', or 0 for anything else.
char drive_letter(char c);

// Where a DOS path lies: its mapped drive and its canonical components from that drive's
// root (a relative path starts at the drive's current directory).
struct Located {
    char letter = 0;
    DriveState* drive = nullptr;  // never null once located
    DosPath comps;
    Drive& media() const { return *drive->media; }
};
// The first step of every DOS service that takes a path: 0 or a DOS error.
WORD locate(std::string_view dos_path, Located& out);

// The longest current directory DOS keeps, without drive and leading backslash.
constexpr size_t kMaxCwd = 63;

}  // namespace platform::dos::detail
