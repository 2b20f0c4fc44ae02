// The source folders of the copy list: listed once through their drives, so that a copy
// of many files resolves each folder and not each file. (Destinations are the DOS layer's
// write folders, platform/dos/write_folder.h.)
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/win16/types.h"

namespace toolkit::host_dir {

// The files DOS sees in a source folder, by canonical 8.3 name: the listing as it came and
// a hash table of its names, so that a folder of many files costs little more than its
// entries. Moved, never copied: the table's keys are the entries' own names.
class SourceFiles {
  public:
    SourceFiles() = default;
    explicit SourceFiles(std::vector<platform::dos::Entry> entries);
    SourceFiles(SourceFiles&&) = default;
    SourceFiles& operator=(SourceFiles&&) = default;
    SourceFiles(const SourceFiles&) = delete;
    SourceFiles& operator=(const SourceFiles&) = delete;
    // The file of that name, or null.
    const platform::dos::Entry* find(std::string_view name) const;
    size_t size() const { return entries_.size(); }

  private:
    std::vector<platform::dos::Entry> entries_;
    std::unordered_map<std::string_view, uint32_t> by_name_;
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
