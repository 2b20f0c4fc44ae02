// The host folders behind the copy list's DOS folders: opened once, listed once, so that
// a copy of many files resolves each folder and not each file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dos/host_paths.h"
#include "platform/win16/types.h"

namespace toolkit::host_dir {

// Opens the host directory behind an existing DOS folder (O_DIRECTORY, no link followed
// at the last step). -1 with a DOS error in err when it is missing or not a folder.
int open_folder(std::string_view dos_path, std::filesystem::path& host, WORD& err);

// The files DOS sees in an existing source folder, on whatever medium holds it: canonical
// 8.3 name -> its entry, with its size. Empty when the folder is missing.
std::unordered_map<std::string, platform::dos::Entry> source_files(std::string_view dos_path);
// The same, and opener, which opens them from any thread (null when the folder is missing).
std::unordered_map<std::string, platform::dos::Entry> source_files(
    std::string_view dos_path, std::unique_ptr<platform::dos::FolderFiles>& opener);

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
