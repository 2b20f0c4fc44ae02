// Floppy images in the formats of sector-level and flux tools (ImageDisk, TeleDisk,
// CopyQM and the others Debian's libdsk reads), decoded by libdsk into the plain run of
// sectors our FAT reader reads. A sector the image marks unreadable, or leaves out, stays
// unreadable: what lies there reads as damaged.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/images/image_source.h"
#include "platform/dos/images/medium_kind.h"

namespace platform::dos::images {

// The most a decoded floppy may hold: a 2.88 MB disk, with room for the odd oversized
// format; more is no floppy. The image file itself may be at most twice that.
inline constexpr uint64_t max_floppy_bytes = 4 * 1024 * 1024;

// The sectors of the floppy image of that kind at path; nothing, with the reason, when it
// cannot be read. The formats whose structure we check (floppy_formats.h) are checked
// first; libdsk then decodes the image in a child process of its own, given a few
// seconds, as some of its drivers read past their buffers on a damaged image.
std::shared_ptr<ImageSource> decode_floppy(const std::filesystem::path& path, MediumKind kind,
                                           std::string& reason);

}  // namespace platform::dos::images
