// The other forms people keep the media in, made at test time from a real image: raw CD
// sectors in a .bin with its cue sheet, a Nero .nrg, a cdrdao .toc (converters of our
// own: no Debian tool writes these from an ISO), floppy images of sector-level tools
// (libdsk's dsktrans), and zip and 7z archives (zip, 7z).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace media_tools {

enum class Raw { mode1, mode2_form1, mode2_2336, cooked };

// The ISO image's sectors as a CD track of that kind: 2352-byte sectors with the sync
// pattern, the header (address and mode) and, for Mode 2, the Form 1 subheader, the
// EDC over what it covers; 2336-byte Mode 2 sectors without sync and header; or the
// 2048-byte sectors as they are.
bool write_track(const std::filesystem::path& iso, const std::filesystem::path& out, Raw kind);
// A cue sheet naming bin (as written) with one data track of the mode ("MODE1/2352").
void write_cue(const std::filesystem::path& cue, const std::string& bin, const std::string& mode);
// A cdrdao table of contents with one track of the mode ("MODE1_RAW") in data file bin.
void write_toc(const std::filesystem::path& toc, const std::string& bin, const std::string& mode);
// A Nero image (ETN2 footer, 64-bit offsets) of the ISO's sectors: 2048-byte ones, or
// 2336-byte Mode 2 ones.
bool write_nrg(const std::filesystem::path& iso, const std::filesystem::path& nrg, bool mode2);

// dsktrans -otype type: "imd", "copyqm", "tele".
bool dsktrans(const std::filesystem::path& img, const std::filesystem::path& out,
              const std::string& type);

// zip -r (-0 when stored) or 7z a of the entries of dir (names relative to dir).
bool zip_dir(const std::filesystem::path& dir, const std::filesystem::path& zip, bool stored,
             const std::vector<std::string>& entries = {"."});
bool sevenzip_dir(const std::filesystem::path& dir, const std::filesystem::path& archive);

// The tools these need that are missing, or empty.
std::string missing();

}  // namespace media_tools
