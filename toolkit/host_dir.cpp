#include "toolkit/host_dir.h"

#include <algorithm>

#include "platform/dos/host_paths.h"

namespace toolkit::host_dir {

SourceFiles::SourceFiles(std::vector<platform::dos::Entry> entries) : entries_(std::move(entries)) {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [](const platform::dos::Entry& e) { return e.directory || e.hidden; }),
        entries_.end());
    entries_.shrink_to_fit();
    // Of two entries of one name, the first listed is the one found.
    by_name_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        by_name_.try_emplace(entries_[i].name, static_cast<uint32_t>(i));
    }
}

const platform::dos::Entry* SourceFiles::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &entries_[it->second];
}

SourceFiles source_files(std::string_view dos_path) {
    std::vector<platform::dos::Entry> entries;
    if (platform::dos::list_folder(dos_path, entries) != 0) {
        entries.clear();
    }
    return SourceFiles(std::move(entries));
}

SourceFiles source_files(std::string_view dos_path,
                         std::unique_ptr<platform::dos::FolderFiles>& opener) {
    std::vector<platform::dos::Entry> entries;
    platform::dos::open_folder_files(dos_path, entries, opener);
    return SourceFiles(std::move(entries));
}

}  // namespace toolkit::host_dir
