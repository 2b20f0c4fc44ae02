// The host-folder drive's own helpers, shared with the rest of the DOS layer: listing a
// host folder as DOS sees it, and opening below a drive's folder so that nothing swapped
// in after a lookup (a link, a pipe, a device) is followed or waited on.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"

namespace platform::dos::detail {

// Whether canonical path p lies in (or is) canonical directory root.
bool inside(const std::filesystem::path& root, const std::filesystem::path& p);

// The entries DOS sees in host folder dir of the drive whose canonical folder is root,
// in the host's order; with details, their sizes, times and read-only attributes. With
// bare, an entry's host is only its name within dir: a large folder's listing then holds
// no full path per entry.
std::vector<Entry> list_host_folder(const std::filesystem::path& root,
                                    const std::filesystem::path& dir, bool details,
                                    bool bare = false);

// A descriptor of the folder that holds host path host, reached from root one real
// directory at a time, never through a link; name is host's last component. -errno on
// failure (EACCES when the folder lies outside root).
int open_parent_below(const std::filesystem::path& root, const std::filesystem::path& host,
                      std::string& name);
// Opens host path host below root with flags (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are
// added; O_NONBLOCK is cleared again on success). A last component that is a link is
// followed only without O_CREAT and only to a target inside root, opened the same way.
// The descriptor, or -errno.
int open_below(const std::filesystem::path& root, const std::filesystem::path& host, int flags,
               mode_t mode);

}  // namespace platform::dos::detail
