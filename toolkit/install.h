// The install routines of the common, install and detect libraries: reading the INF file,
// the copy list its sections are added to, directories, and the disk cost of the list.
// The copy itself is in copier.h.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos/write_folder.h"
#include "platform/win16/types.h"

namespace toolkit::install {

// A folder of the copy list, by its canonical DOS path.
struct Folder {
    std::string dos_path;  // "C:\CLIPART\BUS01"
    char drive = 0;
};

// One destination file of the copy list.
struct Item {
    uint32_t source = 0;  // into CopyList::folders
    uint32_t dest = 0;
    char name[13] = {};  // canonical 8.3
    bool has_size = false;
    bool has_crc = false;
    uint32_t crc = 0;
    uint64_t size = 0;
};

// The items of a copy list by destination folder and name: a set of item numbers that
// hashes and compares the items they number, so that a large list keeps no second copy
// of its names.
struct ItemKey {
    const std::vector<Item>* items = nullptr;
    size_t operator()(uint32_t i) const;
    bool operator()(uint32_t a, uint32_t b) const;
};

struct CopyList {
    CopyList() = default;
    CopyList(const CopyList&) = delete;  // dest_names refers to its own items
    CopyList& operator=(const CopyList&) = delete;

    std::vector<Folder> folders;
    std::vector<Item> items;
    std::unordered_map<std::string, uint32_t> folder_index;  // dos_path -> folders
    std::unordered_set<uint32_t, ItemKey, ItemKey> dest_names{
        0, ItemKey{&items}, ItemKey{&items}};  // into items, one per destination file
};

const CopyList& copy_list();
void clear();  // the copy list and the INF: install library ended, session reset

INT16 read_inf(LPCSTR inf_path, INT16 check, INT16 merge);      // MSCOMSTF 133
INT16 add_section(LPCSTR section, LPCSTR source, LPCSTR dest);  // MSCOMSTF 140
INT16 create_dir(LPCSTR dir, INT16 parents);                    // MSINSSTF 8
INT16 dir_writable(LPCSTR dir);                                 // MSINSSTF 59
INT16 dir_exists(LPCSTR dir);                                   // MSDETSTF 6

// What the cost query writes into its three 32-byte areas (little-endian):
// area 1: bytes needed over all drives (u64), bytes free over them (u64), files (u32),
//         drives (u32), bytes of replaced files (u64);
// area 2: the drive that lacks most or, when none lacks, the first: letter (u8), 3 zero
//         bytes, cluster size (u32), bytes needed (u64), bytes free (u64), files (u32),
//         4 zero bytes;
// area 3: bytes the sources hold (u64), files whose size came from the INF (u32), files
//         whose size came from the source (u32), files whose source is missing (u32),
//         12 zero bytes.
struct CostArea {
    BYTE data[32];
};
// The area as a "call" event shows it: {"bytes": its 32 bytes as 64 hex digits}.
std::string transcript_json(const CostArea& area);
LONG copy_cost(CostArea* a, CostArea* b, CostArea* c);  // MSINSSTF 49

// The temporary files of the toolkit (the DOS layer writes them): "~clipsetup-" and more,
// never an 8.3 name, so that DOS never sees one and none can be taken for a file of the list.
inline constexpr const char* kTempPrefix = platform::dos::kTempPrefix;

}  // namespace toolkit::install
