/*
 * Turns a folder listing into a table that finds a file by its exact name. Both source_files()
 * functions fetch the entries and hand them to the SourceFiles constructor, which drops folders
 * and hidden files and then hashes the rest. Building and lookup share slot_of(), so a name is
 * sought along the same path on which it was placed.
 */
#include "toolkit/host_dir.h"

#include <algorithm>
#include <functional>

#include "platform/dos/host_paths.h"

namespace toolkit::host_dir {

SourceFiles::SourceFiles(std::vector<platform::dos::Entry> entries) : entries_(std::move(entries)) {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [](const platform::dos::Entry& e) { return e.directory || e.hidden; }),
        entries_.end());
    entries_.shrink_to_fit();
    size_t slots = 16;
    // Keeping at least half the slots empty guarantees that slot_of() ends: 20 entries get 64
    // slots.
    while (slots < 2 * entries_.size()) {
        slots *= 2;
    }
    slots_.assign(slots, 0);
    // Of two entries of one name, the first listed is the one found.
    for (size_t i = 0; i < entries_.size(); ++i) {
        uint32_t& slot = slots_[slot_of(entries_[i].name)];
        if (slot == 0) {
            slot = static_cast<uint32_t>(i + 1);
        }
    }
}

// The pointer leads into entries_, so it must not outlive this object.
const platform::dos::Entry* SourceFiles::find(std::string_view name) const {
    if (slots_.empty()) {
        return nullptr;  // moved from
    }
    uint32_t slot = slots_[slot_of(name)];
    return slot == 0 ? nullptr : &entries_[slot - 1];
}

size_t SourceFiles::slot_of(std::string_view name) const {
    // Masking replaces a modulo only because the slot count is a power of two.
    const size_t mask = slots_.size() - 1;
    size_t at = std::hash<std::string_view>()(name) & mask;
    while (slots_[at] != 0 && entries_[slots_[at] - 1].name != name) {
        at = (at + 1) & mask;
    }
    return at;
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
