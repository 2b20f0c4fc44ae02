#include "toolkit/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/write_folder.h"
#include "platform/host/eintr.h"
#include "platform/win16/little_endian.h"
#include "toolkit/host_dir.h"
#include "toolkit/inf.h"
#include "toolkit/report.h"

namespace fs = std::filesystem;

namespace toolkit::install {

namespace {

CopyList g_list;
inf::Inf g_inf;
bool g_inf_read = false;

// The largest INF file read: far above any medium's, small enough to hold in memory.
constexpr off_t kMaxInfBytes = 256L * 1024 * 1024;

// Reads a file through its drive, whatever kind of medium holds it.
bool read_dos_file(const std::string& dos_path, std::string& out, std::string& why) {
    std::unique_ptr<platform::dos::File> file;
    WORD err = platform::dos::open_for_reading(dos_path, file);
    if (err) {
        why = err == DOSERR_ACCESS_DENIED ? "access denied (not a file, or not readable)"
              : err == DOSERR_READ_FAULT  ? std::strerror(EIO)
                                          : std::strerror(ENOENT);
        return false;
    }
    if (file->size() > static_cast<uint64_t>(kMaxInfBytes)) {
        why = "larger than 256 MB";
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        long n = platform::retry_eintr([&] { return file->read_at(out.size(), buf, sizeof buf); });
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > static_cast<size_t>(kMaxInfBytes)) {
            why = "larger than 256 MB";
            return false;
        }
    }
    return true;
}

// The canonical DOS path of an existing folder, or false.
// An empty text names no folder, although DOS would resolve it to the current one: a
// destination left empty must not pass for an existing directory.
bool existing_folder(LPCSTR dos_path, platform::dos::Resolved& r) {
    return dos_path && *dos_path && platform::dos::resolve(dos_path, r) == 0 && r.directory;
}

uint32_t intern_folder(const platform::dos::Resolved& r) {
    auto it = g_list.folder_index.find(r.dos_path);
    if (it != g_list.folder_index.end()) {
        return it->second;
    }
    uint32_t index = static_cast<uint32_t>(g_list.folders.size());
    g_list.folders.push_back({r.dos_path, r.drive});
    g_list.folder_index.emplace(r.dos_path, index);
    return index;
}

uint64_t round_up(uint64_t bytes, uint64_t cluster) {
    return cluster ? (bytes + cluster - 1) / cluster * cluster : bytes;
}

}  // namespace

size_t ItemKey::operator()(uint32_t i) const {
    const Item& it = (*items)[i];
    return std::hash<std::string_view>()(it.name) * 31 + it.dest;
}

bool ItemKey::operator()(uint32_t a, uint32_t b) const {
    const Item& x = (*items)[a];
    const Item& y = (*items)[b];
    return x.dest == y.dest && std::strcmp(x.name, y.name) == 0;
}

const CopyList& copy_list() {
    return g_list;
}

void clear() {
    g_list.dest_names.clear();
    g_list.folder_index.clear();
    std::vector<Folder>().swap(g_list.folders);
    std::vector<Item>().swap(g_list.items);
    g_inf = inf::Inf();
    g_inf_read = false;
}

// Both constant arguments are accepted as they come: the whole file is always read and
// checked, and a new INF always replaces the one before.
INT16 read_inf(LPCSTR inf_path, INT16 check, INT16 merge) {
    (void)check;
    (void)merge;
    g_inf = inf::Inf();
    g_inf_read = false;
    if (!inf_path) {
        return 0;
    }
    platform::dos::Resolved r;
    WORD err = platform::dos::resolve(inf_path, r);
    std::string shown = err ? std::string(inf_path) : r.dos_path;
    if (err || r.directory) {
        report(shown + ": the INF file cannot be opened: " +
                   (err == DOSERR_FILE_NOT_FOUND ? "no such file"
                    : err == DOSERR_READ_FAULT   ? std::strerror(EIO)
                    : err                        ? "no such folder"
                                                 : "it is a folder"),
               inf_search_in_host_terms(inf_path));
        return 0;
    }
    std::string text, why;
    if (!read_dos_file(r.dos_path, text, why)) {
        report(shown + ": the INF file cannot be read: " + why);
        return 0;
    }
    inf::Inf parsed;
    std::string error;
    if (!inf::parse(text, parsed, error)) {
        report(shown + ":" + error);
        return 0;
    }
    parsed.file = shown;
    g_inf = std::move(parsed);
    g_inf_read = true;
    return 1;
}

INT16 add_section(LPCSTR section, LPCSTR source, LPCSTR dest) {
    if (!g_inf_read) {
        report("no INF file has been read, so no section can be added");
        return 0;
    }
    const inf::Section* s = section ? g_inf.find(section) : nullptr;
    if (!s) {
        report(g_inf.file + ": there is no section [" + std::string(section ? section : "") + "]");
        return 0;
    }
    // The whole section is checked before any of it is added: a section goes in whole
    // or not at all.
    for (uint32_t i = 0; i < s->file_count; ++i) {
        const inf::FileLine& f = g_inf.files[s->first_file + i];
        if (!f.name_ok) {
            report(g_inf.file + ":" + std::to_string(f.line) + ": \"" +
                   std::string(g_inf.name_of(f)) + "\" in [" + s->name +
                   "] is not a bare 8.3 file name; the section cannot be installed");
            return 0;
        }
    }
    platform::dos::Resolved src, dst;
    if (!existing_folder(source, src)) {
        report(std::string(source ? source : "") + ": the source folder of [" + s->name +
               "] does not exist");
        return 0;
    }
    if (!existing_folder(dest, dst)) {
        report(std::string(dest ? dest : "") + ": the destination folder of [" + s->name +
               "] does not exist");
        return 0;
    }
    uint32_t src_index = intern_folder(src);
    uint32_t dst_index = intern_folder(dst);
    for (uint32_t i = 0; i < s->file_count; ++i) {
        const inf::FileLine& f = g_inf.files[s->first_file + i];
        std::string_view name = g_inf.name_of(f);
        Item item;
        item.source = src_index;
        item.dest = dst_index;
        name.copy(item.name, std::min(name.size(), sizeof item.name - 1));
        item.has_size = f.has_size;
        item.size = f.size;
        item.has_crc = f.has_crc;
        item.crc = f.crc;
        g_list.items.push_back(item);
        // A destination file is copied once, from where it was first listed.
        if (!g_list.dest_names.insert(static_cast<uint32_t>(g_list.items.size() - 1)).second) {
            g_list.items.pop_back();
        }
    }
    return 1;
}

// parents 0 creates the last folder only; any other value creates missing parents too.
INT16 create_dir(LPCSTR dir, INT16 parents) {
    if (!dir || !*dir) {
        return 0;
    }
    platform::dos::Resolved r;
    WORD err = platform::dos::resolve(dir, r);
    if (err == 0) {
        return r.directory ? 1 : 0;
    }
    // Each prefix of the path, as written, so that relative paths, "." and ".." fold the
    // way DOS folds them.
    std::string path = dir;
    std::vector<size_t> ends;
    size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
    for (size_t i = start; i <= path.size(); ++i) {
        bool sep = i == path.size() || path[i] == '\\' || path[i] == '/';
        if (sep && i > start && path[i - 1] != '\\' && path[i - 1] != '/') {
            ends.push_back(i);
        }
    }
    if (ends.empty()) {
        return 0;  // a drive alone ("Q:") that does not resolve: nothing to create
    }
    for (size_t k = 0; k < ends.size(); ++k) {
        std::string prefix = path.substr(0, ends[k]);
        bool last = k + 1 == ends.size();
        err = platform::dos::resolve(prefix, r);
        if (err == 0) {
            if (!r.directory) {
                return 0;  // a part of the path is a file
            }
            continue;
        }
        if (err != DOSERR_FILE_NOT_FOUND || (!last && parents == 0)) {
            return 0;
        }
        // Through the drive, which walks to the parent by descriptors; a folder another
        // installer made meanwhile is as good as one made here.
        if (DosMkDir(prefix.c_str()) != 0 &&
            (platform::dos::resolve(prefix, r) != 0 || !r.directory)) {
            return 0;
        }
        if (platform::dos::resolve(prefix, r) != 0 || !r.directory) {
            return 0;
        }
    }
    return 1;
}

INT16 dir_writable(LPCSTR dir) {
    platform::dos::Resolved r;
    if (!existing_folder(dir, r)) {
        return 0;
    }
    return platform::dos::probe_writable(r.dos_path) == 0 ? 1 : 0;
}

INT16 dir_exists(LPCSTR dir) {
    platform::dos::Resolved r;
    return existing_folder(dir, r) ? 1 : 0;
}

namespace {

// What a copy of the list needs and finds on one destination drive.
struct DriveCost {
    uint64_t need = 0;
    uint64_t free = 0;
    uint64_t replaced = 0;
    uint32_t cluster = 0;
    uint32_t files = 0;
    bool known = false;
};
using DriveCosts = std::map<char, DriveCost>;

// What one destination folder already holds, looked at folder by folder.
struct DestState {
    std::unique_ptr<platform::dos::WriteFolder> folder;
    uint32_t cluster = 0;
    std::vector<uint32_t> items;  // into g_list.items
    uint64_t replaced = 0;
    uint64_t free = 0;
    bool free_known = false;
};

// Where the sizes of the list's files came from, and what they add up to.
struct SourceTally {
    uint64_t bytes = 0;
    uint32_t from_inf = 0;
    uint32_t from_source = 0;
    uint32_t missing = 0;
};

// The cluster size and free space of every destination drive, each asked once.
void measure_drives(DriveCosts& drives) {
    for (const Item& item : g_list.items) {
        const Folder& f = g_list.folders[item.dest];
        DriveCost& d = drives[f.drive];
        if (d.known) {
            continue;
        }
        platform::dos::DriveSpace space;
        if (platform::dos::drive_space(f.drive, space)) {
            d.cluster = space.cluster_bytes;
            d.free = space.free_bytes;
        }
        d.known = true;
    }
}

// An item's size: the INF's, else the source folder's entry, else 0 (the file is missing).
uint64_t item_size(const Item& item, std::vector<host_dir::SourceFiles>& sources,
                   std::vector<bool>& listed, SourceTally& tally) {
    // A source folder is listed only when the INF leaves a size out, and then only once,
    // however many files it has.
    if (!item.has_size && !listed[item.source]) {
        sources[item.source] = host_dir::source_files(g_list.folders[item.source].dos_path);
        listed[item.source] = true;
    }
    if (item.has_size) {
        ++tally.from_inf;
        return item.size;
    }
    if (const platform::dos::Entry* e = sources[item.source].find(item.name)) {
        ++tally.from_source;
        return e->size;
    }
    ++tally.missing;
    return 0;
}

// Charges every item to its destination drive and groups the items by destination
// folder, the folders in the order the list first names them.
void tally_items(DriveCosts& drives, std::vector<DestState>& dests,
                 std::vector<uint32_t>& dest_order, SourceTally& tally) {
    std::vector<host_dir::SourceFiles> sources(g_list.folders.size());
    std::vector<bool> listed(g_list.folders.size(), false);
    for (size_t i = 0; i < g_list.items.size(); ++i) {
        const Item& item = g_list.items[i];
        uint64_t size = item_size(item, sources, listed, tally);
        tally.bytes += size;
        const Folder& df = g_list.folders[item.dest];
        DriveCost& d = drives[df.drive];
        d.need += round_up(size, d.cluster);
        ++d.files;
        DestState& ds = dests[item.dest];
        if (ds.items.empty()) {
            dest_order.push_back(item.dest);
            platform::dos::open_write_folder(df.dos_path, ds.folder);
            ds.cluster = d.cluster;
        }
        ds.items.push_back(static_cast<uint32_t>(i));
    }
}

// The files of one destination folder a copy would replace, by their sizes on disk now,
// and the free space of the folder's own file system.
void look_at(DestState& ds) {
    if (!ds.folder) {
        return;
    }
    std::unordered_map<std::string, platform::dos::HeldName> names = ds.folder->names();
    ds.free_known = ds.folder->free_bytes(ds.free);
    if (names.empty()) {
        return;
    }
    for (uint32_t i : ds.items) {
        auto taken = names.find(g_list.items[i].name);
        struct stat st;
        if (taken != names.end() && taken->second.plain_file &&
            ds.folder->stat_file(taken->second.host_name.c_str(), st) == 0) {
            ds.replaced += round_up(static_cast<uint64_t>(st.st_size), ds.cluster);
        }
    }
}

// Looks at every destination folder, a stat for each file, the folders spread over
// threads, since a large collection is most of this query's time.
void look_at_all(std::vector<DestState>& dests, const std::vector<uint32_t>& order) {
    unsigned threads = static_cast<unsigned>(
        std::min<size_t>({order.size(), std::thread::hardware_concurrency(), 16}));
    if (threads <= 1) {
        for (uint32_t k : order) {
            look_at(dests[k]);
        }
        return;
    }
    std::atomic<size_t> next{0};
    std::mutex failed_mutex;
    std::exception_ptr failed;
    auto run = [&] {
        try {
            for (size_t n; (n = next++) < order.size();) {
                look_at(dests[order[n]]);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(failed_mutex);
            failed = std::current_exception();
            next = order.size();
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(run);
        }
    } catch (const std::system_error&) {
        // Fewer threads: the ones there are, and this one, do all the folders.
    }
    run();
    for (std::thread& t : pool) {
        t.join();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// Adds what the folders hold to their drives: the space replaced files take, and the
// least free space any of the drive's folders reports.
void add_dests_to_drives(std::vector<DestState>& dests, const std::vector<uint32_t>& order,
                         DriveCosts& drives) {
    for (uint32_t k : order) {
        DestState& ds = dests[k];
        DriveCost& d = drives[g_list.folders[k].drive];
        if (ds.free_known) {
            d.free = std::min(d.free, ds.free);
        }
        d.replaced += ds.replaced;
        ds.folder.reset();
    }
}

// The sums over every drive, and the drive that lacks the most space (the first drive
// when none lacks any).
struct CostTotals {
    uint64_t need = 0;
    uint64_t free = 0;
    uint64_t replaced = 0;
    uint32_t files = 0;
    char worst = 0;
    uint64_t worst_short = 0;
};

CostTotals sum_drives(const DriveCosts& drives) {
    CostTotals t;
    for (const auto& [letter, d] : drives) {
        // The space a replaced file frees comes back only as its replacement is written.
        uint64_t net = d.need > d.replaced ? d.need - d.replaced : 0;
        t.need += d.need;
        t.free += d.free;
        t.replaced += d.replaced;
        t.files += d.files;
        if (!t.worst) {
            t.worst = letter;
        }
        if (net > d.free) {
            uint64_t lack = net - d.free;
            if (lack > t.worst_short) {
                t.worst_short = lack;
                t.worst = letter;
            }
        }
    }
    return t;
}

// The shortfall in kilobytes, at least 1 when there is any; 0 when everything fits.
LONG shortfall_kb(uint64_t short_bytes) {
    if (short_bytes == 0) {
        return 0;
    }
    uint64_t kb = (short_bytes + 1023) / 1024;
    return static_cast<LONG>(std::min<uint64_t>(kb, 0x7FFFFFFF));
}

void fill_totals(CostArea& a, const CostTotals& t, size_t drive_count) {
    std::memset(a.data, 0, sizeof a.data);
    platform::le::put64(a.data, t.need);
    platform::le::put64(a.data + 8, t.free);
    platform::le::put32(a.data + 16, t.files);
    platform::le::put32(a.data + 20, static_cast<uint32_t>(drive_count));
    platform::le::put64(a.data + 24, t.replaced);
}

void fill_worst_drive(CostArea& b, const CostTotals& t, const DriveCosts& drives) {
    std::memset(b.data, 0, sizeof b.data);
    if (!t.worst) {
        return;
    }
    const DriveCost& d = drives.at(t.worst);
    b.data[0] = static_cast<BYTE>(t.worst);
    platform::le::put32(b.data + 4, d.cluster);
    platform::le::put64(b.data + 8, d.need);
    platform::le::put64(b.data + 16, d.free);
    platform::le::put32(b.data + 24, d.files);
}

void fill_sources(CostArea& c, const SourceTally& tally) {
    std::memset(c.data, 0, sizeof c.data);
    platform::le::put64(c.data, tally.bytes);
    platform::le::put32(c.data + 8, tally.from_inf);
    platform::le::put32(c.data + 12, tally.from_source);
    platform::le::put32(c.data + 16, tally.missing);
}

}  // namespace

LONG copy_cost(CostArea* a, CostArea* b, CostArea* c) {
    DriveCosts drives;
    measure_drives(drives);
    std::vector<DestState> dests(g_list.folders.size());
    std::vector<uint32_t> dest_order;
    SourceTally tally;
    tally_items(drives, dests, dest_order, tally);
    look_at_all(dests, dest_order);
    add_dests_to_drives(dests, dest_order, drives);
    const CostTotals totals = sum_drives(drives);
    if (a) {
        fill_totals(*a, totals, drives.size());
    }
    if (b) {
        fill_worst_drive(*b, totals, drives);
    }
    if (c) {
        fill_sources(*c, tally);
    }
    return shortfall_kb(totals.worst_short);
}

}  // namespace toolkit::install
