#include "platform/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::dos::detail {

namespace {

// 0 not known yet, else 1 + the Walk.
std::atomic<int> g_walk{0};

bool plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

long kernel_open(int dir_fd, const char* path, int flags, mode_t mode) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // The kernel refuses a mode without O_CREAT.
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
}

Walk find_walk() {
    // A kernel before 5.6 answers ENOSYS, a sandbox that filters the call ENOSYS or EPERM,
    // one that knows the call but not a flag EINVAL or E2BIG: the walk by components then
    // does the same job. Any other answer comes from the call itself.
    long fd = kernel_open(AT_FDCWD, ".", O_PATH | O_DIRECTORY, 0);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return Walk::kernel;
    }
    return errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG
               ? Walk::by_component
               : Walk::kernel;
}

int by_components(int dir_fd, const std::vector<std::string>& names, size_t count, int flags,
                  mode_t mode) {
    int fd = dir_fd;
    for (size_t i = 0; i + 1 < count; ++i) {
        // O_DIRECTORY with O_NOFOLLOW: a link here is no folder, whatever it points at.
        int next = ::openat(fd, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        if (fd != dir_fd) {
            ::close(fd);
        }
        if (next < 0) {
            return -err;
        }
        fd = next;
    }
    const char* last = count ? names[count - 1].c_str() : ".";
    int out = ::openat(fd, last, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    int err = errno;
    if (fd != dir_fd) {
        ::close(fd);
    }
    return out < 0 ? -err : out;
}

}  // namespace

Walk walk_in_use() {
    int w = g_walk.load(std::memory_order_relaxed);
    if (w == 0) {
        w = 1 + static_cast<int>(find_walk());
        g_walk.store(w, std::memory_order_relaxed);
    }
    return static_cast<Walk>(w - 1);
}

void force_walk(std::optional<Walk> walk) {
    g_walk.store(walk ? 1 + static_cast<int>(*walk) : 0, std::memory_order_relaxed);
}

int open_beneath(int dir_fd, const std::vector<std::string>& names, size_t count, int flags,
                 mode_t mode) {
    if (dir_fd < 0) {
        return -EBADF;
    }
    if (count > names.size()) {
        return -EINVAL;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!plain_name(names[i])) {
            return -ENOENT;
        }
    }
    if (walk_in_use() == Walk::by_component) {
        return by_components(dir_fd, names, count, flags, mode);
    }
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        path += (i ? "/" : "") + names[i];
    }
    long fd = kernel_open(dir_fd, path.empty() ? "." : path.c_str(), flags, mode);
    return fd < 0 ? -errno : static_cast<int>(fd);
}

}  // namespace platform::dos::detail
