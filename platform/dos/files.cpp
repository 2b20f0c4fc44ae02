#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/state.h"

namespace platform::dos {

namespace {

// Handles 0 to 4 are DOS's own standard devices; the program's files come after them,
// as many as a FILES=40 line in CONFIG.SYS allows.
constexpr WORD kFirstHandle = 5;
constexpr WORD kFiles = 40;

std::array<int, kFiles - kFirstHandle> g_fds = [] {
    std::array<int, kFiles - kFirstHandle> a{};
    a.fill(-1);
    return a;
}();

}  // namespace

void reset_files() {
    for (int& fd : g_fds) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
}

int host_descriptor(WORD handle) {
    if (handle < kFirstHandle || handle >= kFiles) {
        return -1;
    }
    return g_fds[handle - kFirstHandle];
}

}  // namespace platform::dos

using namespace platform::dos;

WORD DosOpen(LPCSTR path, BYTE mode, WORD* handle) {
    if (!path || !handle) {
        return DOSERR_INVALID_DATA;
    }
    int flags;
    switch (mode & 0x07) {
        case DOS_OPEN_READ:
            flags = O_RDONLY;
            break;
        case DOS_OPEN_WRITE:
            flags = O_WRONLY;
            break;
        case DOS_OPEN_READWRITE:
            flags = O_RDWR;
            break;
        default:
            return DOSERR_INVALID_ACCESS;
    }
    Resolved r;
    WORD err = resolve(path, r);
    if (err) {
        return err;
    }
    if (r.directory) {
        return DOSERR_ACCESS_DENIED;
    }
    if (flags != O_RDONLY && drive_readonly(r.drive)) {
        return DOSERR_ACCESS_DENIED;
    }
    size_t slot = 0;
    while (slot < g_fds.size() && g_fds[slot] >= 0) {
        ++slot;
    }
    if (slot == g_fds.size()) {
        return DOSERR_TOO_MANY_OPEN;
    }
    int fd = ::open(r.host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return DOSERR_ACCESS_DENIED;
    }
    g_fds[slot] = fd;
    *handle = static_cast<WORD>(kFirstHandle + slot);
    return 0;
}

WORD DosClose(WORD handle) {
    if (host_descriptor(handle) < 0) {
        return DOSERR_INVALID_HANDLE;
    }
    ::close(g_fds[handle - kFirstHandle]);
    g_fds[handle - kFirstHandle] = -1;
    return 0;
}
