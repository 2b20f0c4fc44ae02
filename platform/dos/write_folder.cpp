#include "platform/dos/write_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/state.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

// Digits, then the end of the text or the given stop character; what follows the stop, or
// null. The value goes to value.
const char* digits(const char* p, char stop, long& value) {
    const char* start = p;
    value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value > 99999999) {
            return nullptr;  // longer than any process number
        }
        value = value * 10 + (*p - '0');
        ++p;
    }
    if (p == start || *p != stop) {
        return nullptr;
    }
    return stop ? p + 1 : p;
}

// Calls fn(name, d_type) for each entry of an open folder, without consuming dir_fd.
template <typename Fn>
void each_entry(int dir_fd, Fn fn) {
    int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        fn(e->d_name, e->d_type);
    }
    ::closedir(d);
}

// A running installer holds a shared lock on the byte of its process number in each
// folder it writes temporary files into, from before the first of them until the folder
// is closed: the lock goes with the process, however it ends. An open file description's
// lock (not a process's), so that closing another descriptor of the folder keeps it.
struct flock pid_range(short type, pid_t pid) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(pid);
    fl.l_len = 1;
    return fl;
}

// Whether the installer that wrote pid's temporary files may still be running: another
// open file description holds its lock, or the host cannot tell.
bool maybe_running(int dir_fd, pid_t pid) {
    struct flock fl = pid_range(F_WRLCK, pid);
    if (::fcntl(dir_fd, F_OFD_GETLK, &fl) != 0) {
        return true;
    }
    return fl.l_type != F_UNLCK;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string temp_name(pid_t pid, size_t n) {
    return std::string(kTempPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

std::string probe_name() {
    return std::string(kTempPrefix) + "probe-" + std::to_string(::getpid());
}

bool is_temp_name(const char* name, pid_t& pid) {
    size_t prefix = std::strlen(kTempPrefix);
    if (std::strncmp(name, kTempPrefix, prefix) != 0) {
        return false;
    }
    const char* rest = name + prefix;
    long value = 0, n = 0;
    // A copy's "PID-N", or the writable test's "probe-PID"; anything else that merely
    // begins alike is somebody's own file.
    if (std::strncmp(rest, "probe-", 6) == 0) {
        if (!digits(rest + 6, '\0', value)) {
            return false;
        }
    } else {
        const char* after = digits(rest, '-', value);
        if (!after || !digits(after, '\0', n)) {
            return false;
        }
    }
    pid = static_cast<pid_t>(value);
    return true;
}

WriteFolder::WriteFolder(int fd, fs::path host, bool readonly)
    : fd_(fd), host_(std::move(host)), readonly_(readonly) {
    if (!readonly_) {
        // Before any temporary file is made here, so that a cleaner never finds one of a
        // running installer without its lock. A host that has no locks leaves the
        // cleaners unable to tell, and they then keep every file.
        struct flock fl = pid_range(F_RDLCK, ::getpid());
        ::fcntl(fd_, F_OFD_SETLK, &fl);
    }
}

WriteFolder::~WriteFolder() {
    ::close(fd_);
}

std::pair<dev_t, ino_t> WriteFolder::identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return {0, 0};
    }
    return {st.st_dev, st.st_ino};
}

std::unordered_map<std::string, HeldName> WriteFolder::names() const {
    std::unordered_map<std::string, HeldName> out;
    each_entry(fd_, [&](const char* name, unsigned char type) {
        std::string_view n = name;
        bool dotted = !n.empty() && n[0] == '.';
        if (dotted) {
            n.remove_prefix(1);
        }
        HeldName h;
        h.host_name = name;
        if (!dotted) {
            if (type == DT_UNKNOWN) {
                struct stat st;
                h.plain_file =
                    ::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            } else {
                h.plain_file = type == DT_REG;
            }
            std::string dos;
            bool hidden = false;
            h.plain_file = h.plain_file && dos_name_of(name, dos, hidden);
        }
        std::string key(n);
        for (char& c : key) {
            c = upper(c);
        }
        // The first of several host names that fold alike is the one DOS sees; a plain file
        // wins over what DOS cannot see, since that is what a DOS program would replace.
        auto [it, inserted] = out.emplace(std::move(key), h);
        if (!inserted && h.plain_file && !it->second.plain_file) {
            it->second = h;
        }
    });
    return out;
}

int WriteFolder::create(const char* name) const {
    if (readonly_) {
        return -EROFS;
    }
    int fd = ::openat(fd_, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? -errno : fd;
}

int WriteFolder::create_unnamed() const {
    if (readonly_) {
        return -EROFS;
    }
    int fd = ::openat(fd_, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    return fd < 0 ? -errno : fd;
}

int WriteFolder::link_new(int fd, const char* to) const {
    if (readonly_) {
        return -EROFS;
    }
    // By the descriptor alone where the kernel lets any process link a file it opened so
    // (Linux 6.10 on), which spares a walk through /proc for each file; older kernels ask
    // a privilege an installer does not have, and refuse with ENOENT.
    static std::atomic<bool> by_descriptor{true};
    bool tried = by_descriptor.load(std::memory_order_relaxed);
    if (tried) {
        if (::linkat(fd, "", fd_, to, AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT) {
            return -errno;
        }
    }
    // Through the descriptor's own entry in /proc. ENOENT above may also mean the folder
    // is gone; only a link made here shows that the kernel refused the first way.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, fd_, to, AT_SYMLINK_FOLLOW) != 0) {
        return -errno;
    }
    if (tried) {
        by_descriptor.store(false, std::memory_order_relaxed);
    }
    return 0;
}

int WriteFolder::open_file(const char* name) const {
    int fd = ::openat(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -EACCES;
    }
    return fd;
}

int WriteFolder::stat_file(const char* name, struct stat& out) const {
    return ::fstatat(fd_, name, &out, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int WriteFolder::set_time(int fd, const struct timespec& mtime) const {
    if (readonly_) {
        return -EROFS;
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    return ::futimens(fd, times) == 0 ? 0 : -errno;
}

int WriteFolder::place(const char* from, const char* to) const {
    if (readonly_) {
        return -EROFS;
    }
    return ::renameat(fd_, from, fd_, to) == 0 ? 0 : -errno;
}

int WriteFolder::remove(const char* name) const noexcept {
    if (readonly_) {
        return -EROFS;
    }
    return ::unlinkat(fd_, name, 0) == 0 ? 0 : -errno;
}

int WriteFolder::flush() const {
    return ::syncfs(fd_) == 0 ? 0 : -errno;
}

bool WriteFolder::free_bytes(uint64_t& out) const {
    struct statvfs vfs;
    if (::fstatvfs(fd_, &vfs) != 0) {
        return false;
    }
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    out = static_cast<uint64_t>(vfs.f_bavail) * block;
    return true;
}

void WriteFolder::changed(const std::vector<std::string>& names) const {
    if (!names.empty()) {
        detail::entries_changed(host_, names.data(), names.size());
    }
}

bool WriteFolder::remove_leftovers() const {
    if (readonly_) {
        return false;
    }
    std::vector<std::string> found;
    each_entry(fd_, [&](const char* name, unsigned char) {
        pid_t pid = 0;
        if (is_temp_name(name, pid)) {
            found.emplace_back(name);
        }
    });
    std::vector<std::string> removed;
    for (const std::string& n : found) {
        pid_t pid = 0;
        is_temp_name(n.c_str(), pid);
        struct stat st;
        if (!maybe_running(fd_, pid) && ::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(fd_, n.c_str(), 0) == 0) {
            removed.push_back(n);
        }
    }
    changed(removed);
    return !removed.empty();
}

int WriteFolder::probe() const {
    if (readonly_) {
        return -EROFS;
    }
    std::string name = probe_name();
    int fd = create(name.c_str());
    if (fd < 0) {
        return fd;
    }
    ::close(fd);
    int rc = remove(name.c_str());
    changed({name});
    return rc;
}

WORD open_write_folder(std::string_view dos_path, std::unique_ptr<WriteFolder>& out) {
    detail::Located at;
    out.reset();
    if (detail::locate(dos_path, at) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    return at.media().open_write_folder(at.comps, out);
}

WORD probe_writable(std::string_view dos_path) {
    std::unique_ptr<WriteFolder> folder;
    WORD err = open_write_folder(dos_path, folder);
    if (err) {
        return err;
    }
    if (folder->readonly()) {
        return DOSERR_WRITE_PROTECT;
    }
    return folder->probe() == 0 ? 0 : DOSERR_ACCESS_DENIED;
}

}  // namespace platform::dos
