#include "platform/dos/folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos/host_paths.h"

namespace platform::dos::detail {

namespace {

// The coarsest time stamps a host folder may have (2 s on FAT); a folder read within this
// of its last change is read once more when this has passed.
constexpr time_t kStampResolution = 2;

struct Kept {
    std::shared_ptr<FolderIndex> index;
    uint64_t used = 0;
};

std::unordered_map<std::string, Kept> g_kept;
size_t g_kept_names = 0;
uint64_t g_clock = 0;
uint64_t g_reads = 0;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_stamps(const FolderIndex& f, const struct stat& st) {
    return f.dev == st.st_dev && f.ino == st.st_ino && same_time(f.mtime, st.st_mtim) &&
           same_time(f.ctime, st.st_ctim);
}

struct timespec now() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

HostKind kind_of_mode(mode_t m) {
    if (S_ISREG(m)) {
        return HostKind::file;
    }
    if (S_ISDIR(m)) {
        return HostKind::directory;
    }
    if (S_ISLNK(m)) {
        return HostKind::symlink;
    }
    return HostKind::other;
}

std::shared_ptr<FolderIndex> read_folder(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    auto index = std::make_shared<FolderIndex>();
    struct stat st {};
    // The stamps are taken before the entries, so a change while they are read shows as
    // a change at the next lookup.
    index->read_at = now();
    DIR* d = ::fstat(fd, &st) == 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        ::close(fd);
        return nullptr;
    }
    ++g_reads;
    index->dev = st.st_dev;
    index->ino = st.st_ino;
    index->mtime = st.st_mtim;
    index->ctime = st.st_ctim;
    time_t changed = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    index->recheck = changed + kStampResolution > index->read_at.tv_sec;
    while (struct dirent* e = ::readdir(d)) {
        IndexedName n;
        if (!dos_name_of(e->d_name, n.dos, n.hidden)) {
            continue;  // also "." and "..", which have no DOS name
        }
        switch (e->d_type) {
            case DT_REG:
                n.kind = HostKind::file;
                break;
            case DT_DIR:
                n.kind = HostKind::directory;
                break;
            case DT_LNK:
                n.kind = HostKind::symlink;
                break;
            case DT_UNKNOWN: {
                struct stat es {};
                n.kind = ::fstatat(::dirfd(d), e->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0
                             ? kind_of_mode(es.st_mode)
                             : HostKind::other;
                break;
            }
            default:
                n.kind = HostKind::other;
                break;
        }
        n.host = e->d_name;
        index->names.push_back(std::move(n));
    }
    ::closedir(d);
    // The table is made once the names no longer move, and chains each later name that
    // folds alike behind the first.
    std::vector<int32_t> last(index->names.size());  // of a chain's first name: its last
    index->first.reserve(index->names.size());
    for (size_t i = 0; i < index->names.size(); ++i) {
        auto at = static_cast<int32_t>(i);
        auto [it, fresh] = index->first.try_emplace(index->names[i].dos, at);
        int32_t& tail = last[static_cast<size_t>(it->second)];
        if (!fresh) {
            index->names[static_cast<size_t>(tail)].next_same = at;
            index->names[i].chained = true;
        }
        tail = at;
    }
    return index;
}

void evict_beyond_limits(const std::string& keep) {
    while (g_kept.size() > kMaxIndexedFolders ||
           (g_kept_names > kMaxIndexedNames && g_kept.size() > 1)) {
        auto oldest = g_kept.end();
        for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
            if (it->first != keep &&
                (oldest == g_kept.end() || it->second.used < oldest->second.used)) {
                oldest = it;
            }
        }
        if (oldest == g_kept.end()) {
            return;
        }
        g_kept_names -= oldest->second.index->names.size();
        g_kept.erase(oldest);
    }
}

void drop(std::unordered_map<std::string, Kept>::iterator it) {
    g_kept_names -= it->second.index->names.size();
    g_kept.erase(it);
}

}  // namespace

const IndexedName* FolderIndex::lookup(std::string_view dos) const {
    auto it = first.find(dos);
    return it == first.end() ? nullptr : &names[static_cast<size_t>(it->second)];
}

std::shared_ptr<const FolderIndex> folder_index(const std::filesystem::path& dir,
                                                bool in_host_order) {
    const std::string& key = dir.native();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        auto it = g_kept.find(key);
        if (it != g_kept.end()) {
            drop(it);
        }
        return nullptr;
    }
    auto it = g_kept.find(key);
    if (it != g_kept.end()) {
        const FolderIndex& f = *it->second.index;
        if (same_stamps(f, st) && (f.order_known || !in_host_order) &&
            (!f.recheck || now().tv_sec < f.read_at.tv_sec + kStampResolution)) {
            it->second.used = ++g_clock;
            return it->second.index;
        }
        drop(it);
    }
    std::shared_ptr<FolderIndex> index = read_folder(dir);
    if (!index) {
        return nullptr;
    }
    g_kept_names += index->names.size();
    g_kept[key] = Kept{index, ++g_clock};
    evict_beyond_limits(key);
    return index;
}

namespace {

// Takes names[i] out of its chain of names that fold alike.
void unchain(FolderIndex& f, int32_t i) {
    IndexedName& n = f.names[static_cast<size_t>(i)];
    auto head = f.first.find(n.dos);
    if (head == f.first.end()) {
        return;
    }
    if (head->second == i) {
        if (n.next_same < 0) {
            f.first.erase(head);
        } else {
            // The key views the name that goes; the next one's view replaces it.
            int32_t next = n.next_same;
            f.first.erase(head);
            f.first.emplace(f.names[static_cast<size_t>(next)].dos, next);
            f.names[static_cast<size_t>(next)].chained = false;
        }
    } else {
        for (int32_t p = head->second; p >= 0;) {
            IndexedName& prev = f.names[static_cast<size_t>(p)];
            if (prev.next_same == i) {
                prev.next_same = n.next_same;
                break;
            }
            p = prev.next_same;
        }
    }
    n.next_same = -1;
    n.gone = true;
    ++f.gone;
}

// Applies the change to name; false when the index cannot tell where it belongs.
bool apply(FolderIndex& f, const std::filesystem::path& dir, const std::string& name) {
    IndexedName n;
    if (!dos_name_of(name, n.dos, n.hidden)) {
        return true;  // DOS cannot see it: nothing it keeps changes
    }
    if (auto head = f.first.find(n.dos); head != f.first.end()) {
        for (int32_t i = head->second; i >= 0; i = f.names[static_cast<size_t>(i)].next_same) {
            if (f.names[static_cast<size_t>(i)].host == name) {
                unchain(f, i);
                break;
            }
        }
    }
    struct stat es {};
    if (::lstat((dir / name).c_str(), &es) != 0) {
        return errno == ENOENT;  // removed
    }
    if (f.first.count(n.dos)) {
        return false;  // which of the names that fold alike comes first is the host's to say
    }
    n.kind = kind_of_mode(es.st_mode);
    n.host = name;
    auto at = static_cast<int32_t>(f.names.size());
    f.names.push_back(std::move(n));
    f.first.emplace(f.names.back().dos, at);
    ++g_kept_names;
    return true;
}

}  // namespace

void entry_changed(const std::filesystem::path& dir, const std::string& name) {
    entries_changed(dir, &name, 1);
}

void entries_changed(const std::filesystem::path& dir, const std::string* names, size_t count) {
    auto it = g_kept.find(dir.native());
    struct stat st {};
    if (it == g_kept.end() || ::stat(dir.c_str(), &st) != 0) {
        forget_folder(dir);
        return;
    }
    FolderIndex& f = *it->second.index;
    if (f.dev != st.st_dev || f.ino != st.st_ino) {
        forget_folder(dir);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!apply(f, dir, names[i]) || f.gone > f.names.size() / 2 + 16) {
            forget_folder(dir);
            return;
        }
    }
    // The stamps now include this change, and perhaps another made by someone else at the
    // same moment: the full read once the resolution has passed brings that in.
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    f.recheck = true;
    f.order_known = false;
    // Another path to the same folder has not learnt of it.
    for (auto k = g_kept.begin(); k != g_kept.end();) {
        if (k != it && k->second.index->dev == st.st_dev && k->second.index->ino == st.st_ino) {
            g_kept_names -= k->second.index->names.size();
            k = g_kept.erase(k);
        } else {
            ++k;
        }
    }
}

void forget_folder(const std::filesystem::path& dir) {
    auto it = g_kept.find(dir.native());
    if (it != g_kept.end()) {
        drop(it);
    }
    // The same folder may be kept under another path, through a link.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return;
    }
    for (auto k = g_kept.begin(); k != g_kept.end();) {
        if (k->second.index->dev == st.st_dev && k->second.index->ino == st.st_ino) {
            g_kept_names -= k->second.index->names.size();
            k = g_kept.erase(k);
        } else {
            ++k;
        }
    }
}

void forget_all_folders() {
    g_kept.clear();
    g_kept_names = 0;
}

size_t indexed_folders() {
    return g_kept.size();
}

uint64_t folder_reads() {
    return g_reads;
}

}  // namespace platform::dos::detail
