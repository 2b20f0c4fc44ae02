// The host folders behind the copy list's DOS folders: opened once, listed once, so that
// a copy of many files resolves each folder and not each file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/win16/types.h"

namespace toolkit::host_dir {

// Opens the host directory behind an existing DOS folder (O_DIRECTORY, no link followed
// at the last step). -1 with a DOS error in err when it is missing or not a folder.
int open_folder(std::string_view dos_path, std::filesystem::path& host, WORD& err);

// The files DOS sees in a source folder, by canonical 8.3 name: one sorted array, so that
// a folder of many files costs little more than its entries.
class SourceFiles {
  public:
    SourceFiles() = default;
    explicit SourceFiles(std::vector<platform::dos::Entry> entries);
    // The file of that name, or null.
    const platform::dos::Entry* find(std::string_view name) const;
    size_t size() const { return entries_.size(); }

  private:
    std::vector<platform::dos::Entry> entries_;
};

// The files of an existing source folder, on whatever medium holds it, with their sizes.
// Empty when the folder is missing.
SourceFiles source_files(std::string_view dos_path);
// The same, and opener, which opens them from any thread (null when the folder is
// missing). An entry's host may be only its host name in the folder.
SourceFiles source_files(std::string_view dos_path,
                         std::unique_ptr<platform::dos::FolderFiles>& opener);

// What a destination folder's host directory holds under each DOS name (the host name
// folded to upper case, a leading dot dropped), whatever its kind.
struct Taken {
    std::string host_name;
    bool plain_file = false;  // a regular file DOS sees: the one a copy replaces
};
std::unordered_map<std::string, Taken> dest_names(int dir_fd);

// The name of a temporary file of the toolkit: "~clipsetup-PID-N" or "~clipsetup-probe-PID".
bool is_leftover(const char* name);
// Removes the temporary files a killed copy left in a folder; true when any went.
bool remove_leftovers(int dir_fd);

}  // namespace toolkit::host_dir
