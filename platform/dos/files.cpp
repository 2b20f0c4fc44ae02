#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <array>
#include <memory>
#include <mutex>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/state.h"

namespace platform::dos {

namespace {

// Handles 0 to 4 are DOS's own standard devices; the program's files come after them,
// as many as a FILES=40 line in CONFIG.SYS allows.
constexpr WORD kFirstHandle = 5;
constexpr WORD kFiles = 40;

struct Slot {
    std::unique_ptr<File> file;
    bool writable = false;
    uint64_t position = 0;  // for a file without a descriptor of its own
};

std::array<Slot, kFiles - kFirstHandle> g_files;

Slot* slot_of(WORD handle) {
    if (handle < kFirstHandle || handle >= kFiles || !g_files[handle - kFirstHandle].file) {
        return nullptr;
    }
    return &g_files[handle - kFirstHandle];
}

// The first free handle, or 0 when every one is taken.
WORD free_handle() {
    for (size_t i = 0; i < g_files.size(); ++i) {
        if (!g_files[i].file) {
            return static_cast<WORD>(kFirstHandle + i);
        }
    }
    return 0;
}

WORD take(WORD handle, std::unique_ptr<File> file, bool writable, WORD* out) {
    Slot& s = g_files[handle - kFirstHandle];
    s.file = std::move(file);
    s.writable = writable;
    s.position = 0;
    *out = handle;
    return 0;
}

}  // namespace

void reset_files() {
    for (Slot& s : g_files) {
        s = Slot{};
    }
}

int host_descriptor(WORD handle) {
    Slot* s = slot_of(handle);
    return s ? s->file->descriptor() : -1;
}

WORD list_folder(std::string_view dos_path, std::vector<Entry>& out) {
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    out.clear();
    if (detail::locate(dos_path, letter, d, comps) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    return d->media->list(comps, out);
}

WORD open_for_reading(std::string_view dos_path, std::unique_ptr<File>& out) {
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    WORD err = detail::locate(dos_path, letter, d, comps);
    if (err) {
        return err;
    }
    return d->media->open(comps, DOS_OPEN_READ, out);
}

WORD open_folder_files(std::string_view dos_path, std::vector<Entry>& listing,
                       std::unique_ptr<FolderFiles>& out) {
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    listing.clear();
    out.reset();
    if (detail::locate(dos_path, letter, d, comps) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    WORD err = d->media->list_files(comps, listing);
    if (err == 0) {
        err = d->media->folder_files(comps, out);
    }
    if (err) {
        listing.clear();
        out.reset();
        return DOSERR_PATH_NOT_FOUND;
    }
    return 0;
}

namespace {

class ByPath final : public FolderFiles {
  public:
    ByPath(Drive& drive, DosPath dir) : drive_(drive), dir_(std::move(dir)) {}

    WORD open(const Entry& e, std::unique_ptr<File>& out, int& host_err) override {
        DosPath path = dir_;
        path.push_back(e.name);
        std::lock_guard<std::mutex> lock(mutex_);
        WORD err = drive_.open(path, DOS_OPEN_READ, out);
        host_err = err == DOSERR_FILE_NOT_FOUND ? ENOENT : 0;
        return err;
    }

  private:
    Drive& drive_;
    DosPath dir_;
    std::mutex mutex_;
};

}  // namespace

WORD Drive::folder_files(const DosPath& dir, std::unique_ptr<FolderFiles>& out) {
    out = std::make_unique<ByPath>(*this, dir);
    return 0;
}

}  // namespace platform::dos

using namespace platform::dos;

WORD DosOpen(LPCSTR path, BYTE mode, WORD* handle) {
    if (!path || !handle) {
        return DOSERR_INVALID_DATA;
    }
    BYTE access = mode & 0x07;
    if (access != DOS_OPEN_READ && access != DOS_OPEN_WRITE && access != DOS_OPEN_READWRITE) {
        return DOSERR_INVALID_ACCESS;
    }
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    WORD err = detail::locate(path, letter, d, comps);
    if (err) {
        return err;
    }
    std::unique_ptr<File> file;
    err = d->media->open(comps, access, file);
    if (err) {
        return err;
    }
    WORD h = free_handle();
    if (!h) {
        return DOSERR_TOO_MANY_OPEN;
    }
    return take(h, std::move(file), access != DOS_OPEN_READ, handle);
}

WORD DosCreate(LPCSTR path, WORD attrib, WORD* handle) {
    if (!path || !handle) {
        return DOSERR_INVALID_DATA;
    }
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    WORD err = detail::locate(path, letter, d, comps);
    if (err) {
        return err;
    }
    if (comps.empty() || (attrib & (DOSATTR_VOLUME | DOSATTR_DIRECTORY))) {
        return DOSERR_ACCESS_DENIED;
    }
    // Before the file is made or emptied, so that a refusal changes nothing.
    WORD h = free_handle();
    if (!h) {
        return DOSERR_TOO_MANY_OPEN;
    }
    std::unique_ptr<File> file;
    err = d->media->create(comps, (attrib & DOSATTR_READONLY) != 0, file);
    if (err) {
        return err;
    }
    return take(h, std::move(file), true, handle);
}

WORD DosClose(WORD handle) {
    Slot* s = slot_of(handle);
    if (!s) {
        return DOSERR_INVALID_HANDLE;
    }
    *s = Slot{};
    return 0;
}

WORD DosRead(WORD handle, void* buf, WORD count, WORD* done) {
    Slot* s = slot_of(handle);
    if (!s) {
        return DOSERR_INVALID_HANDLE;
    }
    if ((!buf && count) || !done) {
        return DOSERR_INVALID_DATA;
    }
    int fd = s->file->descriptor();
    long n = fd >= 0 ? ::read(fd, buf, count) : s->file->read_at(s->position, buf, count);
    if (n < 0) {
        // A medium that fails (a damaged image, a failing disk) is DOS's read fault.
        return errno == EIO ? DOSERR_READ_FAULT : DOSERR_ACCESS_DENIED;
    }
    if (fd < 0) {
        s->position += static_cast<uint64_t>(n);
    }
    *done = static_cast<WORD>(n);
    return 0;
}

WORD DosWrite(WORD handle, const void* buf, WORD count, WORD* done) {
    Slot* s = slot_of(handle);
    if (!s) {
        return DOSERR_INVALID_HANDLE;
    }
    if ((!buf && count) || !done) {
        return DOSERR_INVALID_DATA;
    }
    int fd = s->file->descriptor();
    if (!s->writable || fd < 0) {
        return DOSERR_ACCESS_DENIED;
    }
    long n = ::write(fd, buf, count);
    if (n < 0) {
        return DOSERR_ACCESS_DENIED;
    }
    *done = static_cast<WORD>(n);
    return 0;
}

namespace {

// The drive and components of path for one of the services below; 0 or a DOS error.
WORD locate_for(LPCSTR path, char& letter, detail::DriveState*& d, DosPath& comps,
                WORD missing = DOSERR_PATH_NOT_FOUND) {
    if (!path) {
        return missing;
    }
    return detail::locate(path, letter, d, comps);
}

}  // namespace

WORD DosMkDir(LPCSTR path) {
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    WORD err = locate_for(path, letter, d, comps);
    if (err) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    return d->media->make_directory(comps);
}

WORD DosRmDir(LPCSTR path) {
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    WORD err = locate_for(path, letter, d, comps);
    if (err) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    if (comps == d->cwd) {
        return DOSERR_CURRENT_DIRECTORY;
    }
    return d->media->remove_directory(comps);
}

WORD DosDelete(LPCSTR path) {
    char letter = 0;
    detail::DriveState* d = nullptr;
    DosPath comps;
    WORD err = locate_for(path, letter, d, comps, DOSERR_FILE_NOT_FOUND);
    if (err) {
        return err;
    }
    if (comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    return d->media->remove_file(comps);
}

WORD DosRename(LPCSTR from, LPCSTR to) {
    char from_letter = 0, to_letter = 0;
    detail::DriveState *d = nullptr, *to_d = nullptr;
    DosPath from_comps, to_comps;
    WORD err = locate_for(from, from_letter, d, from_comps, DOSERR_FILE_NOT_FOUND);
    if (err) {
        return err;
    }
    err = locate_for(to, to_letter, to_d, to_comps);
    if (err) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (to_letter != from_letter) {
        return DOSERR_NOT_SAME_DEVICE;
    }
    if (from_comps.empty() || to_comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    return d->media->rename(from_comps, to_comps);
}
