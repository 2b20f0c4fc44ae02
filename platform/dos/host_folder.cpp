#include "platform/dos/host_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/dos/beneath.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/write_folder.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace detail {

bool inside(const fs::path& root, const fs::path& p) {
    // Both are canonical, so a component-wise prefix is containment.
    return std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first == root.end();
}

namespace {

// Candidate n of folder dir as DOS sees it, or false when DOS cannot see it: only
// regular files, directories, and links to one of them inside root count.
bool entry_of(const fs::path& root, const fs::path& dir, const IndexedName& n, Entry& out,
              bool bare = false) {
    bool directory = false;
    switch (n.kind) {
        case HostKind::file:
            break;
        case HostKind::directory:
            directory = true;
            break;
        case HostKind::symlink: {
            std::error_code ec;
            fs::path target = fs::canonical(dir / n.host, ec);
            if (ec || !inside(root, target)) {
                return false;
            }
            fs::file_type t = fs::status(target, ec).type();
            if (ec || (t != fs::file_type::regular && t != fs::file_type::directory)) {
                return false;
            }
            directory = t == fs::file_type::directory;
            break;
        }
        case HostKind::other:
            return false;  // devices, sockets and pipes have no DOS form
    }
    out = Entry{};
    out.name = n.dos;
    out.host = bare ? fs::path(n.host) : dir / n.host;
    out.directory = directory;
    out.hidden = n.hidden;
    return true;
}

// Of the host names that fold to one DOS name, the first DOS can see is the one it sees.
const IndexedName* first_visible(const fs::path& root, const fs::path& dir, const FolderIndex& f,
                                 const IndexedName* n, Entry& out, bool bare = false) {
    while (n) {
        if (entry_of(root, dir, *n, out, bare)) {
            return n;
        }
        n = n->next_same < 0 ? nullptr : &f.names[static_cast<size_t>(n->next_same)];
    }
    return nullptr;
}

// The details of e, host name name in the folder open as dir_fd (or by its full path
// when that is -1).
bool add_details(Entry& e, int dir_fd, const std::string& name) {
    struct stat st {};
    if (dir_fd >= 0 ? ::fstatat(dir_fd, name.c_str(), &st, 0) != 0
                    : ::stat(e.host.c_str(), &st) != 0) {
        return false;  // gone since its folder was read
    }
    e.readonly = (st.st_mode & S_IWUSR) == 0;
    e.size = e.directory ? 0 : static_cast<uint64_t>(st.st_size);
    e.mtime = st.st_mtim;
    return true;
}

}  // namespace

std::vector<Entry> list_host_folder(const fs::path& root, const fs::path& dir, bool details,
                                    bool bare) {
    std::vector<Entry> out;
    std::shared_ptr<const FolderIndex> f = folder_index(dir, true);
    if (!f) {
        return out;
    }
    // Each entry's details from the folder's descriptor: no walk of the full path each.
    int dir_fd = details ? ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (details && bare && dir_fd < 0) {
        return out;  // a bare name says nothing without its folder: gone since it was read
    }
    out.reserve(f->names.size());
    for (size_t i = 0; i < f->names.size(); ++i) {
        const IndexedName& n = f->names[i];
        if (n.gone) {
            continue;
        }
        Entry e;
        bool alone = !n.chained && n.next_same < 0;
        if (alone ? !entry_of(root, dir, n, e, bare)
                  : first_visible(root, dir, *f, f->lookup(n.dos), e, bare) != &n) {
            continue;
        }
        if (details && !add_details(e, dir_fd, n.host)) {
            continue;
        }
        out.push_back(std::move(e));
    }
    if (dir_fd >= 0) {
        ::close(dir_fd);
    }
    return out;
}

int open_parent_below(const fs::path& root, const fs::path& host, std::string& name) {
    name = host.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return -EINVAL;
    }
    std::error_code ec;
    fs::path parent = fs::canonical(host.parent_path(), ec);
    if (ec) {
        return -ENOENT;
    }
    if (!inside(root, parent)) {
        return -EACCES;
    }
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    for (const fs::path& c : parent.lexically_relative(root)) {
        if (c == ".") {
            continue;
        }
        int next = ::openat(fd, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        ::close(fd);
        if (next < 0) {
            return -err;
        }
        fd = next;
    }
    return fd;
}

int open_below(const fs::path& root, const fs::path& host, int flags, mode_t mode) {
    fs::path path = host;
    for (int hop = 0; hop < 2; ++hop) {
        std::string name;
        int dir = open_parent_below(root, path, name);
        if (dir < 0) {
            return dir;
        }
        int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        int err = errno;
        ::close(dir);
        if (fd >= 0) {
            // Only the open itself must not wait for a pipe's other end; the file is read
            // and written as usual.
            int fl = ::fcntl(fd, F_GETFL);
            if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
                err = errno;
                ::close(fd);
                return -err;
            }
            return fd;
        }
        if (err != ELOOP || (flags & O_CREAT) || hop > 0) {
            return -err;
        }
        // A link: DOS follows it only into the drive, and its target is opened the same
        // way, so a link swapped in on the way is refused.
        std::error_code ec;
        fs::path target = fs::canonical(path, ec);
        if (ec) {
            return -ENOENT;
        }
        if (!inside(root, target) || target == root) {
            return -EACCES;
        }
        path = target;
    }
    return -ELOOP;
}

}  // namespace detail

namespace {

using detail::open_below;

class HostFile final : public File {
  public:
    // A file opened only for reading keeps the size and time it had when it was opened,
    // as DOS reports them from the open; one opened for writing asks the host each time,
    // since its own writes change them.
    HostFile(int fd, const struct stat& st, bool for_reading)
        : fd_(fd), st_(st), for_reading_(for_reading) {}
    ~HostFile() override { ::close(fd_); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    uint64_t size() const override {
        struct stat fresh {};
        const struct stat* st = current(fresh);
        return st ? static_cast<uint64_t>(st->st_size) : 0;
    }
    struct timespec mtime() const override {
        struct stat fresh {};
        const struct stat* st = current(fresh);
        return st ? st->st_mtim : timespec{};
    }
    long read_at(uint64_t offset, void* buf, size_t n) override {
        return ::pread(fd_, buf, n, static_cast<off_t>(offset));
    }
    bool host_extent(int& fd, uint64_t& offset) const override {
        fd = fd_;
        offset = 0;
        return true;
    }
    int descriptor() const override { return fd_; }

  private:
    // The file's status as DOS reports it (the one of its open, or fresh into fresh), or
    // null when the host cannot give it.
    const struct stat* current(struct stat& fresh) const {
        if (for_reading_) {
            return &st_;
        }
        return ::fstat(fd_, &fresh) == 0 ? &fresh : nullptr;
    }

    int fd_;
    struct stat st_;
    bool for_reading_;
};

// errno of a failed open, as DOS reports it; a failing disk is DOS's read fault, which
// the copy reports as the I/O error it is rather than as a refusal.
WORD open_error(int err) {
    if (err == ENOENT) {
        return DOSERR_FILE_NOT_FOUND;
    }
    return err == EIO ? DOSERR_READ_FAULT : DOSERR_ACCESS_DENIED;
}

// The regular file behind fd as a File, or DOSERR_ACCESS_DENIED (and fd closed).
WORD adopt_regular(int fd, std::unique_ptr<File>& out, bool for_reading) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DOSERR_ACCESS_DENIED;
    }
    out = std::make_unique<HostFile>(fd, st, for_reading);
    return 0;
}

void changed_in(const fs::path& host) {
    detail::entry_changed(host.parent_path(), host.filename().string());
}

// The files of one folder, opened relative to its descriptor: no lookup through the
// folder index, so any thread may open them. A link DOS lists is followed as open_below
// follows it, only to a target inside the drive.
class HostFolderFiles final : public FolderFiles {
  public:
    HostFolderFiles(fs::path root, fs::path dir, int dir_fd)
        : root_(std::move(root)), dir_(std::move(dir)), dir_fd_(dir_fd) {}
    ~HostFolderFiles() override { ::close(dir_fd_); }
    HostFolderFiles(const HostFolderFiles&) = delete;
    HostFolderFiles& operator=(const HostFolderFiles&) = delete;

    WORD open(const Entry& e, std::unique_ptr<File>& out, int& host_err) override {
        host_err = 0;
        if (e.directory) {
            return DOSERR_ACCESS_DENIED;
        }
        std::string name = e.host.filename().string();
        if (name.empty() || name == "." || name == "..") {
            host_err = ENOENT;
            return DOSERR_FILE_NOT_FOUND;
        }
        // O_NONBLOCK only keeps the open from waiting on a pipe; it changes nothing for
        // the regular file that adopt_regular alone lets through.
        int fd = ::openat(dir_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) {
            // The entry's host is its name in the folder, or a full path.
            fd = open_below(root_, dir_ / e.host, O_RDONLY, 0);
            if (fd < 0) {
                errno = -fd;
                fd = -1;
            }
        }
        if (fd < 0) {
            host_err = errno;
            return open_error(errno);
        }
        return adopt_regular(fd, out, true);
    }

    bool size_of(const Entry& e, uint64_t& size) override {
        struct stat st {};
        if (::fstatat(dir_fd_, e.host.filename().c_str(), &st, 0) != 0) {
            return false;
        }
        size = e.directory ? 0 : static_cast<uint64_t>(st.st_size);
        return true;
    }

  private:
    fs::path root_;
    fs::path dir_;
    int dir_fd_;
};

class HostFolderDrive final : public Drive {
  public:
    HostFolderDrive(fs::path root, bool readonly) : root_(std::move(root)), readonly_(readonly) {
        // Every write starts from this descriptor: what happens later to the path above
        // the root, or to a link inside it, changes nothing of where it lands.
        if (!root_.empty()) {
            root_fd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
    }
    ~HostFolderDrive() override {
        if (root_fd_ >= 0) {
            ::close(root_fd_);
        }
    }
    HostFolderDrive(const HostFolderDrive&) = delete;
    HostFolderDrive& operator=(const HostFolderDrive&) = delete;

    bool readonly() const override { return readonly_; }

    WORD find(const DosPath& path, bool details, Entry& out) override {
        bool exists = false;
        WORD err = walk(path, false, out, exists);
        if (err == 0 && details && !detail_of(out)) {
            return path.empty() ? DOSERR_PATH_NOT_FOUND : DOSERR_FILE_NOT_FOUND;
        }
        return err;
    }

    WORD find_for_create(const DosPath& path, Entry& out, bool& exists) override {
        return walk(path, true, out, exists);
    }

    WORD list(const DosPath& dir, std::vector<Entry>& out) override {
        Entry d;
        WORD err = find(dir, false, d);
        if (err) {
            return DOSERR_PATH_NOT_FOUND;
        }
        if (!d.directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        out = detail::list_host_folder(root_, d.host, true);
        return 0;
    }

    WORD list_files(const DosPath& dir, std::vector<Entry>& out) override {
        Entry d;
        if (find(dir, false, d) != 0 || !d.directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        // No details: the copy opens each file and looks at it then, and a status call for
        // every name would cost a folder of small files a good part of its copy.
        out = detail::list_host_folder(root_, d.host, false, true);
        return 0;
    }

    WORD open(const DosPath& path, BYTE mode, std::unique_ptr<File>& out) override {
        Entry e;
        WORD err = find(path, false, e);
        if (err) {
            return err;
        }
        if (e.directory) {
            return DOSERR_ACCESS_DENIED;
        }
        int flags = mode == DOS_OPEN_READ ? O_RDONLY : mode == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
        if (flags != O_RDONLY && readonly_) {
            return DOSERR_WRITE_PROTECT;
        }
        if (flags == O_RDONLY) {
            int fd = open_below(root_, e.host, flags, 0);
            return fd < 0 ? open_error(-fd) : adopt_regular(fd, out, true);
        }
        // To write, as every write goes: from the root, no link on the way or at the end.
        std::string name;
        int dir = open_parent(e.host, name);
        if (dir < 0) {
            return walk_error(dir);
        }
        int fd = open_in(dir, name, flags, 0);
        ::close(dir);
        return fd < 0 ? open_error(-fd) : adopt_regular(fd, out, false);
    }

    WORD folder_files(const DosPath& dir, std::unique_ptr<FolderFiles>& out) override {
        Entry d;
        if (find(dir, false, d) != 0 || !d.directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        // The root is canonical; a folder below it is reached without a link swapped in.
        int fd = dir.empty() ? ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : open_below(root_, d.host, O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) {
            return DOSERR_PATH_NOT_FOUND;
        }
        out = std::make_unique<HostFolderFiles>(root_, dir.empty() ? root_ : d.host, fd);
        return 0;
    }

    bool space(DriveSpace& out) override {
        struct statvfs vfs;
        if (root_.empty() || ::statvfs(root_.c_str(), &vfs) != 0) {
            return false;
        }
        uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        uint32_t cluster = 512;
        while (cluster < block && cluster < 32768) {
            cluster *= 2;
        }
        out.cluster_bytes = cluster;
        out.total_bytes = static_cast<uint64_t>(vfs.f_blocks) * block;
        out.free_bytes = static_cast<uint64_t>(vfs.f_bavail) * block;
        return true;
    }

  protected:
    WORD do_create(const DosPath& path, bool readonly_file, std::unique_ptr<File>& out) override {
        Entry e;
        bool exists = false;
        WORD err = walk(path, true, e, exists);
        if (err) {
            return err;
        }
        if (exists && (e.directory || !detail_of(e) || e.readonly)) {
            return DOSERR_ACCESS_DENIED;
        }
        std::string name;
        int dir = open_parent(e.host, name);
        if (dir < 0) {
            return walk_error(dir);
        }
        // A new name must still be free when it is made: nothing appears there unseen.
        int flags = exists ? O_RDWR | O_TRUNC : O_RDWR | O_CREAT | O_EXCL;
        int fd = open_in(dir, name, flags, 0666);
        ::close(dir);
        if (!exists) {
            changed_in(e.host);
        }
        if (fd < 0) {
            return open_error(-fd);
        }
        struct stat st {};
        if (readonly_file && ::fstat(fd, &st) == 0) {
            ::fchmod(fd, st.st_mode & ~static_cast<mode_t>(0222));
        }
        return adopt_regular(fd, out, false);
    }

    WORD do_make_directory(const DosPath& path) override {
        Entry e;
        bool exists = false;
        WORD err = walk(path, true, e, exists);
        if (err) {
            return err == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : err;
        }
        if (exists) {
            return DOSERR_ACCESS_DENIED;
        }
        return at_parent(e.host,
                         [](int dir, const char* name) { return ::mkdirat(dir, name, 0777); });
    }

    WORD do_remove_directory(const DosPath& path) override {
        if (path.empty()) {
            return DOSERR_ACCESS_DENIED;  // a root cannot go
        }
        Entry e;
        bool exists = false;
        WORD err = walk(path, false, e, exists);
        if (err || !e.directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        err = at_parent(
            e.host, [](int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
        detail::forget_folder(e.host);
        return err;
    }

    WORD do_remove_file(const DosPath& path) override {
        Entry e;
        bool exists = false;
        WORD err = walk(path, false, e, exists);
        if (err) {
            return err;
        }
        if (e.directory || !detail_of(e) || e.readonly) {
            return DOSERR_ACCESS_DENIED;
        }
        return at_parent(e.host,
                         [](int dir, const char* name) { return ::unlinkat(dir, name, 0); });
    }

    WORD do_rename(const DosPath& from, const DosPath& to) override {
        if (from.empty()) {
            return DOSERR_ACCESS_DENIED;
        }
        Entry src, dst;
        bool exists = false;
        WORD err = walk(from, false, src, exists);
        if (err) {
            return err;
        }
        err = walk(to, true, dst, exists);
        if (err) {
            return err == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : err;
        }
        if (exists) {
            return DOSERR_ACCESS_DENIED;
        }
        if (src.directory &&
            std::mismatch(from.begin(), from.end(), to.begin(), to.end()).first == from.end()) {
            return DOSERR_ACCESS_DENIED;  // a directory cannot move into itself
        }
        std::string src_name, dst_name;
        int sdir = open_parent(src.host, src_name);
        int ddir = sdir < 0 ? sdir : open_parent(dst.host, dst_name);
        int rc = sdir < 0 || ddir < 0 ? -1
                                      : ::renameat2(sdir, src_name.c_str(), ddir, dst_name.c_str(),
                                                    RENAME_NOREPLACE);
        WORD walk_err = sdir < 0 ? walk_error(sdir) : ddir < 0 ? walk_error(ddir) : 0;
        for (int fd : {sdir, ddir}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        changed_in(src.host);
        changed_in(dst.host);
        if (src.directory) {
            detail::forget_folder(src.host);
        }
        return walk_err ? walk_err : rc == 0 ? 0 : DOSERR_ACCESS_DENIED;
    }

    WORD do_open_write_folder(const DosPath& dir, std::unique_ptr<WriteFolder>& out) override {
        Entry e;
        if (find(dir, false, e) != 0 || !e.directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        std::vector<std::string> names;
        if (!names_below(e.host, names)) {
            return DOSERR_PATH_NOT_FOUND;
        }
        int fd = detail::open_beneath(root_fd_, names, names.size(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return walk_error(fd);
        }
        out = std::make_unique<WriteFolder>(fd, e.host, readonly_);
        return 0;
    }

  private:
    static bool detail_of(Entry& e) { return detail::add_details(e, -1, std::string()); }

    // A failed walk as DOS reports it: a link or a missing folder on the way is a missing
    // folder; anything else the host refuses is a refusal.
    static WORD walk_error(int neg_errno) {
        switch (-neg_errno) {
            case ENOENT:
            case ENOTDIR:
            case ELOOP:
            case EXDEV:
            case EBADF:
                return DOSERR_PATH_NOT_FOUND;
            default:
                return DOSERR_ACCESS_DENIED;
        }
    }

    // The host names from the root to host, a path that a walk of the drive gave.
    bool names_below(const fs::path& host, std::vector<std::string>& out) const {
        if (root_fd_ < 0) {
            return false;
        }
        fs::path rel = host.lexically_relative(root_);
        if (rel.empty()) {
            return false;
        }
        out.clear();
        for (const fs::path& c : rel) {
            if (c != ".") {
                out.push_back(c.string());
            }
        }
        return true;
    }

    // A descriptor of the folder that holds host, reached from the root's descriptor
    // without a link on the way; name is host's last component. -errno on failure.
    int open_parent(const fs::path& host, std::string& name) const {
        std::vector<std::string> names;
        if (!names_below(host, names) || names.empty()) {
            return -EINVAL;
        }
        name = names.back();
        return detail::open_beneath(root_fd_, names, names.size() - 1, O_PATH | O_DIRECTORY);
    }

    // Opens name in folder dir, never a link, never waiting for a pipe's other end.
    static int open_in(int dir, const std::string& name, int flags, mode_t mode) {
        int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd < 0) {
            return -errno;
        }
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            int err = errno;
            ::close(fd);
            return -err;
        }
        return fd;
    }

    // Runs op on the folder that holds host, reached safely, and tells the index.
    template <class Op>
    WORD at_parent(const fs::path& host, Op op) {
        std::string name;
        int dir = open_parent(host, name);
        if (dir < 0) {
            return walk_error(dir);
        }
        int rc = op(dir, name.c_str());
        ::close(dir);
        changed_in(host);
        return rc == 0 ? 0 : DOSERR_ACCESS_DENIED;
    }

    // Walks path from the root, one folder's index at a time. With for_create the last
    // component may be missing; exists then tells.
    WORD walk(const DosPath& path, bool for_create, Entry& out, bool& exists) {
        exists = true;
        out = Entry{};
        out.host = root_;
        out.directory = true;
        if (root_.empty()) {
            return DOSERR_PATH_NOT_FOUND;
        }
        for (size_t i = 0; i <= path.size(); ++i) {
            std::shared_ptr<const detail::FolderIndex> f = detail::folder_index(out.host);
            if (!f) {
                return DOSERR_PATH_NOT_FOUND;
            }
            if (i == path.size()) {
                break;
            }
            bool last = i + 1 == path.size();
            const detail::IndexedName* head = f->lookup(path[i]);
            Entry e;
            if (!detail::first_visible(root_, out.host, *f, head, e)) {
                if (!last) {
                    return DOSERR_PATH_NOT_FOUND;
                }
                if (!for_create) {
                    return DOSERR_FILE_NOT_FOUND;
                }
                // Something DOS cannot see holds the name (a link out of the drive, a
                // device): creating it must not reach that.
                if (head) {
                    return DOSERR_ACCESS_DENIED;
                }
                out.name = path[i];
                out.host /= path[i];
                out.directory = false;
                exists = false;
                return 0;
            }
            if (!last && !e.directory) {
                return DOSERR_PATH_NOT_FOUND;
            }
            out = std::move(e);
            if (last) {
                break;
            }
        }
        return 0;
    }

    fs::path root_;
    bool readonly_;
    int root_fd_ = -1;
};

}  // namespace

WORD Drive::create(const DosPath& path, bool readonly_file, std::unique_ptr<File>& out) {
    if (readonly()) {
        Entry e;
        bool exists = false;
        WORD err = find_for_create(path, e, exists);
        return err ? err : DOSERR_WRITE_PROTECT;
    }
    return do_create(path, readonly_file, out);
}

WORD Drive::make_directory(const DosPath& path) {
    if (readonly()) {
        Entry e;
        bool exists = false;
        WORD err = find_for_create(path, e, exists);
        return err ? (err == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : err)
                   : DOSERR_WRITE_PROTECT;
    }
    return do_make_directory(path);
}

WORD Drive::remove_directory(const DosPath& path) {
    if (readonly()) {
        Entry e;
        return find(path, false, e) || !e.directory ? DOSERR_PATH_NOT_FOUND : DOSERR_WRITE_PROTECT;
    }
    return do_remove_directory(path);
}

WORD Drive::remove_file(const DosPath& path) {
    if (readonly()) {
        Entry e;
        WORD err = find(path, false, e);
        return err ? err : DOSERR_WRITE_PROTECT;
    }
    return do_remove_file(path);
}

WORD Drive::rename(const DosPath& from, const DosPath& to) {
    if (readonly()) {
        Entry e;
        WORD err = find(from, false, e);
        return err ? err : DOSERR_WRITE_PROTECT;
    }
    return do_rename(from, to);
}

WORD Drive::open_write_folder(const DosPath& dir, std::unique_ptr<WriteFolder>& out) {
    out.reset();
    return do_open_write_folder(dir, out);
}

WORD Drive::do_open_write_folder(const DosPath& dir, std::unique_ptr<WriteFolder>&) {
    Entry e;
    return find(dir, false, e) || !e.directory ? DOSERR_PATH_NOT_FOUND : DOSERR_WRITE_PROTECT;
}

WORD Drive::do_create(const DosPath&, bool, std::unique_ptr<File>&) {
    return DOSERR_WRITE_PROTECT;
}
WORD Drive::do_make_directory(const DosPath&) {
    return DOSERR_WRITE_PROTECT;
}
WORD Drive::do_remove_directory(const DosPath&) {
    return DOSERR_WRITE_PROTECT;
}
WORD Drive::do_remove_file(const DosPath&) {
    return DOSERR_WRITE_PROTECT;
}
WORD Drive::do_rename(const DosPath&, const DosPath&) {
    return DOSERR_WRITE_PROTECT;
}

std::unique_ptr<Drive> make_host_folder_drive(const fs::path& root, bool readonly) {
    return std::make_unique<HostFolderDrive>(root, readonly);
}

}  // namespace platform::dos
