// What the DOS layer keeps of the host folders it has read: per folder, every host name
// that folds to a DOS name, in the host's order, with a table from DOS name to the first
// of them, so that a lookup costs one stat of the folder and one table probe. A folder is
// read again when its identity or time stamps change, when it is named to
// forget_folder, and once more shortly after a read that lay within the time stamps'
// resolution of a change (a second change in that tick would leave them as they were).
// A change the installer made itself to one named entry is applied in place instead, so
// that writing many files into a large folder does not read it again for each; the
// folder is then read in full once the stamps' resolution has passed, which brings in
// whatever else changed meanwhile.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::dos::detail {

enum class HostKind : uint8_t { file, directory, symlink, other };

struct IndexedName {
    std::string dos;   // "SETUP.INF"
    std::string host;  // "Setup.inf", ".config": always short, a DOS name and a dot at most
    HostKind kind = HostKind::other;
    bool hidden = false;
    int32_t next_same = -1;  // the next host name in host order that folds to dos
    // An earlier name folds to dos too (this one is in its chain), so that a listing sees
    // at once which names stand alone; may stay set once the earlier one is gone.
    bool chained = false;
    bool gone = false;  // removed since the folder was read
};

struct FolderIndex {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    struct timespec read_at {};  // when it was read (the host's real-time clock)
    bool recheck = false;        // read within the stamps' resolution of a change
    bool order_known = true;     // names hold the host's order (not so after an edit)
    size_t gone = 0;
    // In host order; a deque, so that the names stay where they are as names are added.
    std::deque<IndexedName> names;
    // DOS name -> names[i]; the keys are views of names[i].dos.
    std::unordered_map<std::string_view, int32_t> first;

    // The first host name that folds to dos, or nullptr; follow next_same for the rest.
    const IndexedName* lookup(std::string_view dos) const;
};

// The index of host folder dir, up to date as far as its stamps tell; nullptr when dir
// is not a readable folder. The pointer stays valid while the caller holds it. With
// in_host_order its names are in the order the host yields them (a listing needs that).
std::shared_ptr<const FolderIndex> folder_index(const std::filesystem::path& dir,
                                                bool in_host_order = false);

// The installer created, replaced or removed entry name of host folder dir: its index
// learns that one change without reading the folder again.
void entry_changed(const std::filesystem::path& dir, const std::string& name);
// The same for several entries of one folder, whose stamps are then read once.
void entries_changed(const std::filesystem::path& dir, const std::string* names, size_t count);

// Tells the DOS layer that someone created, renamed or removed entries in host
// directory dir, so that what it knows of that directory is read anew.
void notify_changed(const std::filesystem::path& dir);
// The same for one entry someone created, removed or renamed (call it for both
// names of a rename): far cheaper in a large folder, which is then not read again in
// full for each file written into it.
void notify_changed(const std::filesystem::path& dir, const std::string& host_name);
// The same for several entries of one directory at once (a batch of files a copy put in
// place): the directory is looked at once for all of them.
void notify_changed(const std::filesystem::path& dir, const std::vector<std::string>& host_names);

// Drops what is kept of dir (by its path and by its identity on the host).
void forget_folder(const std::filesystem::path& dir);
void forget_all_folders();

// How much is kept at most; beyond either, the least recently used folders go.
constexpr size_t kMaxIndexedFolders = 256;
constexpr size_t kMaxIndexedNames = 131072;  // some 15 MB

// For tests: the folders kept now, and how many times any folder was read.
size_t indexed_folders();
uint64_t folder_reads();

}  // namespace platform::dos::detail
