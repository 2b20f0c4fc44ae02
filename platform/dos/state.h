// The emulated DOS's own state, shared by its parts: the current drive and the current
// directory of every mapped drive, as canonical components.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"

namespace platform::dos::detail {

struct DriveState {
    std::filesystem::path root;  // canonical host directory; empty when it is gone
    bool readonly = false;
    std::vector<std::string> cwd;  // "WORK", "SUB"
};

// The state of a mapped drive, or nullptr.
DriveState* drive(char letter);
char current_drive();  // 'A'..'Z'
void set_current_drive(char letter);

// The canonical form of a drive letter: 'A'..'Z', or 0 for anything else.
char drive_letter(char c);

// Walks components from a drive's root. With for_create the last one may be missing.
WORD walk(const std::filesystem::path& root, const std::vector<std::string>& components,
          bool for_create, Resolved& out);

// The longest current directory DOS keeps, without drive and leading backslash.
constexpr size_t kMaxCwd = 63;

}  // namespace platform::dos::detail
