// Opening whatever file a user names as the medium: told by its content (images/
// medium_kind.h) and opened by the reader of its kind, as one read-only drive.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/drive.h"

namespace platform::dos {

// The drive the medium file at path holds: a FAT or ISO 9660 image, a CD image (.cue,
// .toc, .nrg), a floppy image libdsk reads, or a zip or 7z archive. Nothing, with the
// reason, for a file that is none of these ("it looks like a PDF document") or is
// damaged past reading. floppy tells whether the medium is a floppy's (for A: or B:).
std::unique_ptr<Drive> open_medium_drive(const std::filesystem::path& path, std::string& reason,
                                         bool& floppy);
// The same for a medium in an open host file (which stays the caller's), such as an image
// unpacked from an archive; its description files, if it has any, cannot be found.
std::unique_ptr<Drive> open_medium_fd(int fd, std::string& reason, bool& floppy);

// What the medium file at path is, in words ("an ImageDisk floppy image"), or "" when it
// is none; for messages.
std::string medium_kind_of(const std::filesystem::path& path);

// Whether the file's name ends as a medium's file does (.iso, .img, .cue, .bin, .zip,
// ...): only a hint of what the user meant, never what decides how it is read.
bool named_like_medium(const std::filesystem::path& path);

}  // namespace platform::dos
