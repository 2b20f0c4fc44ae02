/*
 * Tells a file's kind by matching its first and last bytes in a fixed order: exact magics, then a
 * boot sector or ISO 9660 mark, then the Nero footer, then the two text sheets. The first match
 * wins, so the exact tests stand before the loose ones. When they all fail, a second table of
 * common other formats supplies the words for the refusal. Two lookups then turn a kind into a
 * phrase for messages and into a libdsk driver name.
 */
#include "platform/dos/images/medium_kind.h"

#include <algorithm>

#include "platform/dos/images/cd_sheets.h"

namespace platform::dos::images {

namespace {

bool starts(std::string_view s, std::string_view magic, size_t at = 0) {
    return s.size() >= at + magic.size() && s.substr(at, magic.size()) == magic;
}

// A FAT boot sector or an MBR: a jump or the 55AAh mark where a PC's BIOS looks for it.
bool looks_like_boot_sector(std::string_view head) {
    if (head.size() < 512) {
        return false;
    }
    // Where char is signed, a raw 0xEB would compare as -21 and never equal 0xEB, hence the cast.
    auto b = [&](size_t i) { return static_cast<uint8_t>(head[i]); };
    bool jump = b(0) == 0xEB || b(0) == 0xE9;
    bool mark = b(510) == 0x55 && b(511) == 0xAA;
    return jump || mark;
}

bool printable_text(std::string_view s) {
    size_t n = std::min<size_t>(s.size(), 4096);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // 0x1A is the Ctrl-Z that ends many DOS text files. Bytes from 0x80 up pass, so accented
        // text in a code page or UTF-8 still counts.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x1A) {
            return false;
        }
    }
    return n > 0;
}

// What a file that is no medium looks like: the common kinds a user may name by mistake.
std::string looks_like_of(std::string_view head, uint64_t size) {
    struct Magic {
        std::string_view bytes;
        size_t at;
        const char* name;
    };
    // The split literals stop a hex escape from swallowing the next character, as 7 and E are hex
    // digits too. The tar mark ends at byte 262, so a shorter head cannot match it.
    static const Magic magics[] = {
        {"\x1f\x8b", 0, "a gzip-compressed file"},
        {"BZh", 0, "a bzip2-compressed file"},
        {"\xfd"
         "7zXZ",
         0, "an xz-compressed file"},
        {"\x28\xb5\x2f\xfd", 0, "a zstd-compressed file"},
        {"Rar!", 0, "a RAR archive"},
        {"MSCF", 0, "a cabinet archive"},
        {"ustar", 257, "a tar archive"},
        {"%PDF", 0, "a PDF document"},
        {"\x89PNG", 0, "a PNG picture"},
        {"\xff\xd8\xff", 0, "a JPEG picture"},
        {"GIF8", 0, "a GIF picture"},
        {"\x7f"
         "ELF",
         0, "a Linux program"},
        {"MZ", 0, "a DOS or Windows program"},
        {"\xd7\xcd\xc6\x9a", 0, "a Windows metafile"},
    };
    // open_kind in medium.cpp compares against this exact text, so the two must change together.
    if (size == 0) {
        return "an empty file";
    }
    for (const Magic& m : magics) {
        if (starts(head, m.bytes, m.at)) {
            return m.name;
        }
    }
    if (printable_text(head)) {
        return "text";
    }
    return "data of no kind known here";
}

}  // namespace

MediumKind medium_kind(std::string_view head, std::string_view tail, uint64_t size,
                       std::string& looks_like) {
    looks_like.clear();
    struct Magic {
        std::string_view bytes;
        MediumKind kind;
    };
    // Entries holding a zero byte need their length given: built from a plain literal, "TD\0"
    // would shrink to "TD", and the raw CD mark to an empty string, which starts() finds in every
    // file.
    static const Magic magics[] = {
        {"PK\x03\x04", MediumKind::zip},
        {"PK\x05\x06", MediumKind::zip},  // an empty zip: refused later, as holding nothing
        {"7z\xbc\xaf\x27\x1c", MediumKind::sevenzip},
        {"IMD ", MediumKind::imd},
        {std::string_view("TD\0", 3), MediumKind::teledisk},
        {std::string_view("td\0", 3), MediumKind::teledisk},  // advanced compression
        {"CQ\x14", MediumKind::copyqm},
        {"MV - CPC", MediumKind::cpc_dsk},
        {"EXTENDED CPC DSK", MediumKind::cpc_dsk},
        {"ACT Apricot disk image\x1a\x04", MediumKind::apridisk},
        {"LBS\x01", MediumKind::ldbs},
        {"QRST", MediumKind::qrst},
        {std::string_view("\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00", 12),
         MediumKind::raw_cd},
    };
    for (const Magic& m : magics) {
        if (starts(head, m.bytes)) {
            return m.kind;
        }
    }
    // Must stay below the table, since a first byte of E9h in 512 bytes is already enough here.
    // The ISO 9660 mark lies one byte into sector 16, at 32769, so head must reach 32774 bytes;
    // the 64 KB probe covers that.
    if (looks_like_boot_sector(head) || starts(head, "CD001", 16 * 2048 + 1)) {
        return MediumKind::disk_image;
    }
    // A Nero image ends with its footer; its start is the disc's first sector.
    if (tail.size() <= size && looks_like_nrg(tail)) {
        return MediumKind::nrg;
    }
    if (looks_like_cue(head)) {
        return MediumKind::cue;
    }
    if (looks_like_toc(head)) {
        return MediumKind::toc;
    }
    looks_like = looks_like_of(head, size);
    return MediumKind::none;
}

const char* medium_kind_name(MediumKind kind) {
    switch (kind) {
        case MediumKind::none:
            return "no medium";
        case MediumKind::disk_image:
            return "a disk image";
        case MediumKind::cue:
            return "a cue sheet";
        case MediumKind::toc:
            return "a cdrdao table of contents";
        case MediumKind::nrg:
            return "a Nero CD image";
        case MediumKind::imd:
            return "an ImageDisk floppy image";
        case MediumKind::teledisk:
            return "a TeleDisk floppy image";
        case MediumKind::copyqm:
            return "a CopyQM floppy image";
        case MediumKind::cpc_dsk:
            return "a CPCEMU floppy image";
        case MediumKind::apridisk:
            return "an ApriDisk floppy image";
        case MediumKind::ldbs:
            return "a LibDsk block store";
        case MediumKind::qrst:
            return "a Quick Release Sector Transfer image";
        case MediumKind::zip:
            return "a zip archive";
        case MediumKind::sevenzip:
            return "a 7z archive";
        case MediumKind::raw_cd:
            return "raw CD sectors";
    }
    // Reached only by a value outside the enumerators; without a default above, a compiler can
    // warn of a kind lacking its phrase.
    return "?";
}

const char* libdsk_driver(MediumKind kind) {
    switch (kind) {
        case MediumKind::cpc_dsk:
            return "";  // the plain and the extended form: libdsk tells them apart
        case MediumKind::imd:
            return "imd";
        case MediumKind::teledisk:
            return "tele";
        case MediumKind::copyqm:
            return "copyqm";
        case MediumKind::apridisk:
            return "apridisk";
        case MediumKind::ldbs:
            return "ldbs";
        case MediumKind::qrst:
            return "qrst";
        // Disk images, CD kinds, archives and none end here, so test the pointer before using it
        // as a string. A new floppy kind needs its own case above.
        default:
            return nullptr;
    }
}

}  // namespace platform::dos::images
