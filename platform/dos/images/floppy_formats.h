// Our own walk over the structure of the floppy image formats whose libdsk drivers trust
// their input (ImageDisk, CopyQM): every table and data block checked to lie in the file
// and to decode to no more than its disk holds, before libdsk is given the file.
#pragma once

#include <string>
#include <string_view>

namespace platform::dos::images {

// ImageDisk: the text header to its 1Ah, then tracks of a mode, cylinder, head, sector
// count and size, the sector numbering map (and cylinder, head and size maps when flagged)
// and each sector's status and data. False, with the reason, for one that runs past the
// file or holds values the format does not have.
bool check_imd(std::string_view bytes, std::string& reason);

// CopyQM: the 133-byte header with its checksum and geometry, the comment, and the
// run-length blocks of the data, which must lie in the file and decode to no more than
// the disk's sectors.
bool check_copyqm(std::string_view bytes, std::string& reason);

}  // namespace platform::dos::images
