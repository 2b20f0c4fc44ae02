/*
 * Keeps the table of open files behind the DOS handles and carries out the services that open,
 * create, read, write, delete and rename. A path is first located as a drive and its components,
 * then that drive's medium does the work. DosOpen and DosCreate put the resulting File in a free
 * slot, where the calls that take a handle find it again. Folder listings and reads that need no
 * handle go to the medium the same way, past the table. The table has no lock, while the folder
 * opener at ByPath takes one for each open.
 */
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
// The end of the handle numbers, not the count of slots: handles run from 5 to 39, which makes 35
// files.
constexpr WORD kFiles = 40;

// A slot is free exactly when file is null. Assigning Slot{} therefore both destroys the File and
// frees the handle.
struct Slot {
    std::unique_ptr<File> file;
    bool writable = false;
    uint64_t position = 0;  // for a file without a descriptor of its own
};

std::array<Slot, kFiles - kFirstHandle> g_files;

Slot* slot_of(WORD handle) {
    // The range is tested before the table is indexed, since handles below 5 have no slot. Null
    // covers closed handles as well.
    if (handle < kFirstHandle || handle >= kFiles || !g_files[handle - kFirstHandle].file) {
        return nullptr;
    }
    return &g_files[handle - kFirstHandle];
}

// The first free handle, or 0 when every one is taken.
WORD free_handle() {
    // The lowest free number goes first: with 5 and 7 open, the next handle is 6.
    for (size_t i = 0; i < g_files.size(); ++i) {
        if (!g_files[i].file) {
            return static_cast<WORD>(kFirstHandle + i);
        }
    }
    return 0;
}

// Takes ownership of file. The handle must come from free_handle, as whatever the slot held is
// replaced.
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
    // A file without a descriptor gives a negative value too, so the result alone does not tell it
    // from a handle that is not open.
    return s ? s->file->descriptor() : -1;
}

WORD list_folder(std::string_view dos_path, std::vector<Entry>& out) {
    detail::Located at;
    out.clear();
    // Any failure to locate the path becomes path not found, with out already empty; an error from
    // the medium's own list is passed on as it is.
    if (detail::locate(dos_path, at) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    return at.media().list(at.comps, out);
}

WORD open_for_reading(std::string_view dos_path, std::unique_ptr<File>& out) {
    detail::Located at;
    WORD err = detail::locate(dos_path, at);
    return err ? err : at.media().open(at.comps, DOS_OPEN_READ, out);
}

WORD open_folder_files(std::string_view dos_path, std::vector<Entry>& listing,
                       std::unique_ptr<FolderFiles>& out) {
    detail::Located at;
    listing.clear();
    out.reset();
    if (detail::locate(dos_path, at) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    // The entries may carry only names within the folder, so they are meant for the opener made
    // next. If either step fails both results are cleared, and the caller never holds a listing
    // without its opener.
    WORD err = at.media().list_files(at.comps, listing);
    if (err == 0) {
        err = at.media().folder_files(at.comps, out);
    }
    if (err) {
        listing.clear();
        out.reset();
        return DOSERR_PATH_NOT_FOUND;
    }
    return 0;
}

namespace {

// Holds the drive by reference, so it must be gone before a boot replaces that drive.
class ByPath final : public FolderFiles {
  public:
    ByPath(Drive& drive, DosPath dir) : drive_(drive), dir_(std::move(dir)) {}

    WORD open(const Entry& e, std::unique_ptr<File>& out, int& host_err) override {
        DosPath path = dir_;
        path.push_back(e.name);
        // One open at a time through this object, whichever thread asks; the path is built
        // beforehand in a local and needs no lock.
        std::lock_guard<std::mutex> lock(mutex_);
        WORD err = drive_.open(path, DOS_OPEN_READ, out);
        // Only a missing file sets a host error. Other failures leave it 0, so the returned DOS
        // error decides success.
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

namespace {

// Where the path argument of one of the services below lies; a null path is if_null.
WORD locate_arg(LPCSTR path, detail::Located& at, WORD if_null = DOSERR_PATH_NOT_FOUND) {
    return path ? detail::locate(path, at) : if_null;
}

}  // namespace

}  // namespace platform::dos

using namespace platform::dos;

WORD DosOpen(LPCSTR path, BYTE mode, WORD* handle) {
    if (!path || !handle) {
        return DOSERR_INVALID_DATA;
    }
    // Only the low three bits choose the access, and the higher ones are ignored: 0x42 opens for
    // reading and writing.
    BYTE access = mode & 0x07;
    if (access != DOS_OPEN_READ && access != DOS_OPEN_WRITE && access != DOS_OPEN_READWRITE) {
        return DOSERR_INVALID_ACCESS;
    }
    detail::Located at;
    WORD err = locate_arg(path, at);
    if (err) {
        return err;
    }
    std::unique_ptr<File> file;
    err = at.media().open(at.comps, access, file);
    if (err) {
        return err;
    }
    // Looked up after the open, so a missing file is reported as such even when the table is full.
    // On refusal the File is destroyed on return.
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
    detail::Located at;
    WORD err = locate_arg(path, at);
    if (err) {
        return err;
    }
    // No components means the root, which cannot be created as a file.
    if (at.comps.empty() || (attrib & (DOSATTR_VOLUME | DOSATTR_DIRECTORY))) {
        return DOSERR_ACCESS_DENIED;
    }
    // Before the file is made or emptied, so that a refusal changes nothing.
    WORD h = free_handle();
    if (!h) {
        return DOSERR_TOO_MANY_OPEN;
    }
    std::unique_ptr<File> file;
    err = at.media().create(at.comps, (attrib & DOSATTR_READONLY) != 0, file);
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
    // A descriptor keeps its own position in the kernel; any other file is read at the slot's.
    // Reading at the end succeeds with done 0.
    long n = fd >= 0 ? ::read(fd, buf, count) : s->file->read_at(s->position, buf, count);
    if (n < 0) {
        // A medium that fails (a damaged image, a failing disk) is DOS's read fault.
        return errno == EIO ? DOSERR_READ_FAULT : DOSERR_ACCESS_DENIED;
    }
    if (fd < 0) {
        // Advances by what was read, not by what was asked: 100 bytes wanted at 500 with 30 left
        // moves to 530.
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
    // Writing goes only through a descriptor, so a file without one is refused even if its slot is
    // writable.
    if (!s->writable || fd < 0) {
        return DOSERR_ACCESS_DENIED;
    }
    // A partial write counts as success, with the smaller number in done.
    long n = ::write(fd, buf, count);
    if (n < 0) {
        return DOSERR_ACCESS_DENIED;
    }
    *done = static_cast<WORD>(n);
    return 0;
}

WORD DosMkDir(LPCSTR path) {
    detail::Located at;
    if (locate_arg(path, at) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (at.comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    return at.media().make_directory(at.comps);
}

WORD DosRmDir(LPCSTR path) {
    detail::Located at;
    if (locate_arg(path, at) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (at.comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    // Compares with that drive's own current directory, even when another drive is current. With
    // \WORK\SUB current, removing it stops here, while \WORK goes on to the medium.
    if (at.comps == at.drive->cwd) {
        return DOSERR_CURRENT_DIRECTORY;
    }
    return at.media().remove_directory(at.comps);
}

WORD DosDelete(LPCSTR path) {
    detail::Located at;
    WORD err = locate_arg(path, at, DOSERR_FILE_NOT_FOUND);
    if (err) {
        return err;
    }
    if (at.comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    return at.media().remove_file(at.comps);
}

WORD DosRename(LPCSTR from, LPCSTR to) {
    detail::Located old_at, new_at;
    WORD err = locate_arg(from, old_at, DOSERR_FILE_NOT_FOUND);
    if (err) {
        return err;
    }
    // The old path is judged first and keeps its own error; any trouble with the new one is path
    // not found.
    if (locate_arg(to, new_at) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (new_at.letter != old_at.letter) {
        return DOSERR_NOT_SAME_DEVICE;
    }
    if (old_at.comps.empty() || new_at.comps.empty()) {
        return DOSERR_ACCESS_DENIED;
    }
    // Both paths are on one drive by now, so the old path's medium serves for both.
    return old_at.media().rename(old_at.comps, new_at.comps);
}
