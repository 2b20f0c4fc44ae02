// Zip and 7z archives as read-only drives, read in place through libarchive: an archive
// holding a medium's folder (an INF file at its top or one folder down) shows that folder;
// one holding a single disk image shows the image's medium. Nothing is unpacked to disk.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/drive.h"

namespace platform::dos {

enum class ArchiveKind { zip, sevenzip };

// The drive the archive at path holds; nothing, with the reason, for an archive that
// cannot be read, holds links or names that would leave its root, or holds neither a
// medium's folder nor one disk image. floppy tells whether the medium is a floppy's.
std::unique_ptr<Drive> open_archive_drive(const std::filesystem::path& path, ArchiveKind kind,
                                          std::string& reason, bool& floppy);

// The most entries an archive may have, and the most bytes of names: more is refused, so
// that no archive makes the index grow without bound.
inline constexpr size_t max_archive_entries = 1 << 18;
inline constexpr size_t max_archive_name_bytes = 32 << 20;
// The most bytes a disk image inside an archive may have: it is unpacked into memory (an
// anonymous file), which a CD's 900 MB fits.
inline constexpr uint64_t max_archived_image_bytes = uint64_t{900} << 20;

}  // namespace platform::dos
