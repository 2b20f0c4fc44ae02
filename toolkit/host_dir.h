// The source folders of the copy list: listed once through their drives, so that a copy
// of many files resolves each folder and not each file. (Destinations are the DOS layer's
// write folders, platform/dos/write_folder.h.)
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/win16/types.h"

namespace toolkit::host_dir {

// The files DOS sees in a source folder, by canonical 8.3 name: the listing as it came and
// a hash table of its names, so that a folder of many files costs little more than its
// entries. The table is open addressing over the entries' numbers, one array and no
// allocation per name: the copy's workers look up every file in it.
class SourceFiles {
  public:
    SourceFiles() = default;
    explicit SourceFiles(std::vector<platform::dos::Entry> entries);
    // The file of that name, or null.
    const platform::dos::Entry* find(std::string_view name) const;
    size_t size() const { return entries_.size(); }

  private:
    // The slot that holds name, or the empty one that ends its search.
    size_t slot_of(std::string_view name) const;

    std::vector<platform::dos::Entry> entries_;
    // A power of two of slots, at least twice the entries: 0 is empty, else the number of
    // an entry plus one, found from its name's hash onwards.
    std::vector<uint32_t> slots_;
};

// The files of an existing source folder, on whatever medium holds it, with their sizes.
// Empty when the folder is missing.
SourceFiles source_files(std::string_view dos_path);
// The same, and opener, which opens them from any thread (null when the folder is
// missing). An entry's host may be only its host name in the folder, and its size may be
// left out: opener->size_of has it.
SourceFiles source_files(std::string_view dos_path,
                         std::unique_ptr<platform::dos::FolderFiles>& opener);

}  // namespace toolkit::host_dir
