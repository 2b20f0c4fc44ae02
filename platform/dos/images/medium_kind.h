// What a file holding a medium is, told from its bytes rather than its name: a FAT or
// ISO 9660 image, a CD image's description (cue sheet, cdrdao table of contents) or a
// Nero image, a floppy image of a sector-level tool, a zip or 7z archive; and for a file
// that is none of these, what it looks like instead, for the message that refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dos::images {

enum class MediumKind {
    none,
    disk_image,  // FAT12/FAT16 or ISO 9660: the image readers decide which
    cue,
    toc,
    nrg,
    imd,
    teledisk,
    copyqm,
    cpc_dsk,
    apridisk,
    ldbs,
    qrst,
    zip,
    sevenzip,
    raw_cd,  // raw CD sectors with no description: a .bin whose cue sheet is missing
};

// The kind of a file from its first bytes (head: up to 64 KB) and its last (tail: up
// to 64 KB), and size its size. For none, looks_like tells in words what it seems to be:
// "an empty file", "a gzip archive", "text", ...
MediumKind medium_kind(std::string_view head, std::string_view tail, uint64_t size,
                       std::string& looks_like);

// "a cue sheet", "an ImageDisk floppy image", ...
const char* medium_kind_name(MediumKind kind);
// The libdsk driver that reads a floppy image of that kind ("" to let libdsk tell by the
// file's own magic), or nullptr for a kind libdsk does not read.
const char* libdsk_driver(MediumKind kind);

// The bytes medium_kind looks at of each end.
inline constexpr size_t medium_probe_bytes = 64 * 1024;

}  // namespace platform::dos::images
