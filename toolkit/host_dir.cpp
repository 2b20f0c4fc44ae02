#include "toolkit/host_dir.h"

#include <algorithm>

#include "platform/dos/host_paths.h"

namespace toolkit::host_dir {

SourceFiles::SourceFiles(std::vector<platform::dos::Entry> entries) : entries_(std::move(entries)) {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [](const platform::dos::Entry& e) { return e.directory || e.hidden; }),
        entries_.end());
    // Stable, so that of two entries of one name the first listed is the one found.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const platform::dos::Entry& a, const platform::dos::Entry& b) {
                         return a.name < b.name;
                     });
    entries_.shrink_to_fit();
}

const platform::dos::Entry* SourceFiles::find(std::string_view name) const {
    auto it = std::lower_bound(
        entries_.begin(), entries_.end(), name,
        [](const platform::dos::Entry& e, std::string_view n) { return e.name < n; });
    return it != entries_.end() && it->name == name ? &*it : nullptr;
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
