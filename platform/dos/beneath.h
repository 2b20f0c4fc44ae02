// Opening below a drive's root by descriptors, so that nothing the host resolves on the
// way can lead out of the drive: the kernel's own walk restricted to stay beneath the
// folder and to refuse every link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS)
// where the kernel has it, else one component at a time, each opened with O_NOFOLLOW.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::dos::detail {

enum class Walk { kernel, by_component };

// The walk this host allows, found out once by trying the kernel's.
Walk walk_in_use();
// Tests: use this walk from now on; nullopt finds out again.
void force_walk(std::optional<Walk> walk);

// Opens the entry that host names names[0 .. count-1] reach from folder dir_fd (dir_fd
// itself for none) with flags (O_CLOEXEC is added; O_NOFOLLOW too, so that a link as the
// last name is refused as well). Every name but the last must be a real folder: a link,
// a name that is "", "." or "..", or one holding '/' is refused. The descriptor, or
// -errno: ELOOP or ENOTDIR for a link on the way, ENOENT for a missing name.
int open_beneath(int dir_fd, const std::vector<std::string>& names, size_t count, int flags,
                 mode_t mode = 0);

}  // namespace platform::dos::detail
