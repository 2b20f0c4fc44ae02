// The descriptions CD images come with, parsed by us before any library sees them: a cue
// sheet (.cue), a cdrdao table of contents (.toc) and the footer of a Nero image (.nrg).
// Each gives where the first data track's sectors lie in which file, so that the image's
// files can be checked to be where the description says and read from there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos::images {

// The sector formats a data track can have in its file.
enum class SectorFormat {
    cooked,      // 2048 bytes of user data a sector (Mode 1, or Mode 2 Form 1 without headers)
    mode1_raw,   // 2352: sync, header, 2048 bytes, EDC and ECC
    mode2_raw,   // 2352: sync, header, subheader, 2048 bytes (Form 1), EDC and ECC
    mode2_2336,  // 2336: subheader, 2048 bytes, EDC and ECC (a Mode 2 sector without sync)
};
uint32_t sector_bytes(SectorFormat f);
// Where the 2048 bytes of user data start in a sector of that format.
uint32_t data_offset(SectorFormat f);

// The first data track of a CD image.
struct DataTrack {
    std::string file;     // the file holding it, as the description names it ("" for .nrg)
    uint64_t offset = 0;  // bytes from the start of that file to the track's first sector
    uint64_t length = 0;  // bytes of the track in that file; 0 when it runs to the end
    SectorFormat format = SectorFormat::cooked;
};

// The most a description may be: a cue sheet or table of contents of 99 tracks is a few KB.
inline constexpr size_t max_sheet_bytes = 64 * 1024;

// A cue sheet: FILE, TRACK nn MODE, INDEX nn mm:ss:ff and the commands that carry only
// names and flags. False, with the reason in words, for text that is no cue sheet, names
// no data track, or names files other than plain names in the sheet's own folder.
bool parse_cue(std::string_view text, DataTrack& out, std::string& reason);

// A cdrdao table of contents whose first track is a data track (MODE1, MODE1_RAW,
// MODE2_FORM1, MODE2, MODE2_RAW) in a DATAFILE or FILE.
bool parse_toc(std::string_view text, DataTrack& out, std::string& reason);

// The footer of a Nero image: tail is the image's last bytes (up to max_sheet_bytes, or
// all of a smaller image) and image_bytes the image's size. Reads the ETNF, ETN2, DAOI and
// DAOX chunks.
bool parse_nrg(std::string_view tail, uint64_t image_bytes, DataTrack& out, std::string& reason);

// Whether text reads as a cue sheet or a table of contents at all (a first look, for
// telling what a file is; the parsers decide whether it can be used).
bool looks_like_cue(std::string_view text);
bool looks_like_toc(std::string_view text);
bool looks_like_nrg(std::string_view tail);

}  // namespace platform::dos::images
