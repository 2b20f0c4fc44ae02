// Where the emulated DOS meets the host's files: DOS paths resolved, one component at a
// time, to host paths that never leave the directory their drive maps. Used by the DOS
// services, by the machine.ini check and by the toolkit to reach files.
#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/types.h"

namespace platform::dos {

// A host directory entry as DOS sees it.
struct Entry {
    std::string name;            // DOS name, upper case 8.3: "SETUP.INF"
    std::filesystem::path host;  // full host path
    bool directory = false;
    bool hidden = false;    // a host dot-file; its DOS name is the rest after the dot
    bool readonly = false;  // the owner may not write it
    // Filled only where the caller asks for details (searches do; lookups need not).
    uint64_t size = 0;
    struct timespec mtime {};
};

// The DOS name of a host file name, or false when it has none: the name (after a leading
// dot, which makes it hidden) must be 1 to 8 DOS characters, optionally a dot and 1 to 3
// more. DOS characters are the ASCII letters, digits and !#$%&'()-@^_`{}~.
bool dos_name_of(std::string_view host_name, std::string& dos_name, bool& hidden);

// A path component as a program writes it, made canonical: upper case, "NAME.EXT" or
// "NAME" ("NAME." loses its dot). False for anything that is not a valid 8.3 name.
bool canonical_component(std::string_view component, std::string& out);

struct Resolved {
    char drive = 0;                       // 'A'..'Z'
    std::string dos_path;                 // canonical: "C:\WORK\FILE.TXT", "C:\" for a root
    std::vector<std::string> components;  // "WORK", "FILE.TXT"
    std::filesystem::path host;           // the host path; below the drive's directory
    bool exists = false;                  // false only from resolve_for_create
    bool directory = false;
    bool hidden = false;
};

// Resolves a DOS path (drive optional; relative paths start at the drive's current
// directory) to an existing entry. 0, or DOSERR_FILE_NOT_FOUND (the last component is
// missing or invalid), DOSERR_PATH_NOT_FOUND (a directory on the way is missing, the drive
// is not mapped, the path is malformed).
WORD resolve(std::string_view dos_path, Resolved& out);
// As resolve, but the last component need not exist yet (then exists is false and host
// names it in its parent, in upper case): the form for creating a file or directory.
WORD resolve_for_create(std::string_view dos_path, Resolved& out);
// Resolves a rooted path ("\WORK") against a host directory or disk image, without the running
// machine: the check of machine.ini's cwd entries. out.drive stays 0 and out.dos_path
// is "\WORK".
WORD resolve_on(const std::filesystem::path& root, std::string_view rooted_path, Resolved& out);

// Whether the drive is mapped and write-protected: every write to it must fail.
bool drive_readonly(char letter);

struct DriveSpace {
    uint32_t cluster_bytes = 0;  // the host's block size, as a DOS cluster
    uint64_t total_bytes = 0;
    uint64_t free_bytes = 0;  // the host's free space, capped by [free]
};
// False for a drive that is not mapped or whose host directory is gone.
bool drive_space(char letter, DriveSpace& out);

// The host file descriptor behind a handle from DosOpen or DosCreate, or -1 when its
// drive keeps the file elsewhere than in a host file of its own.
int host_descriptor(WORD handle);

// A file opened through its drive. Whatever kind of drive holds it, it can be read by
// byte ranges; a copy may take the fast path host_extent offers.
class File {
  public:
    virtual ~File() = default;
    virtual uint64_t size() const = 0;
    virtual struct timespec mtime() const = 0;
    // Reads up to n bytes at offset: the count read, 0 at the end, -1 on an error.
    virtual long read_at(uint64_t offset, void* buf, size_t n) = 0;
    // The host descriptor and the byte offset at which this file's data lies contiguous
    // in it, or false when it does not.
    virtual bool host_extent(int& fd, uint64_t& offset) const = 0;
    // The host descriptor that is this file alone (reads and writes go to it), or -1.
    virtual int descriptor() const = 0;
};

// The entries of an existing DOS folder, with details, in its drive's order, whatever
// kind of medium holds it: 0, or DOSERR_PATH_NOT_FOUND.
WORD list_folder(std::string_view dos_path, std::vector<Entry>& out);

// Opens an existing file for reading without following a link or a device swapped in
// after its folder was looked at: 0, or DOSERR_FILE_NOT_FOUND, DOSERR_PATH_NOT_FOUND,
// DOSERR_ACCESS_DENIED (a directory, or anything that is not a regular file).
WORD open_for_reading(std::string_view dos_path, std::unique_ptr<File>& out);

// The files of one listed folder, opened for reading from any thread at once: opening
// one touches nothing the rest of the DOS layer shares (a copy's workers use it while
// the calling thread goes on with the DOS services). On a host folder each file is
// opened relative to the folder's own descriptor, with what open_for_reading checks.
class FolderFiles {
  public:
    virtual ~FolderFiles() = default;
    // Opens entry e of the folder's listing; the errors of open_for_reading, with the
    // host's reason in host_err (0 when the entry is simply no regular file).
    virtual WORD open(const Entry& e, std::unique_ptr<File>& out, int& host_err) = 0;
    // The size of entry e, for a listing that left it out (a host folder's: a status call
    // a file would cost more than the names): false when it is gone since.
    virtual bool size_of(const Entry& e, uint64_t& size) {
        size = e.size;
        return true;
    }
};

// Lists an existing folder as list_folder does and opens it for reading its files:
// 0, or DOSERR_PATH_NOT_FOUND. An entry's host may be only its host name in the folder,
// and its size, time and read-only flag may be left out (the opener's size_of has the
// size).
WORD open_folder_files(std::string_view dos_path, std::vector<Entry>& listing,
                       std::unique_ptr<FolderFiles>& out);

}  // namespace platform::dos
