// The write side of the DOS layer for the installer: a destination folder opened through
// its drive, from the drive root's descriptor and never through a link, so that nothing
// swapped in on the host later can turn a write toward another folder; the temporary
// files a copy writes there and renames into place; and the test that a folder takes a
// file. Every name is one component in the opened folder. What the drive knows of the
// folder is kept coherent by the calls that run on the DOS layer's thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win16/types.h"

namespace platform::dos {

// The installer's temporary files: "~clipsetup-PID-N" (a copy's) and
// "~clipsetup-probe-PID" (the writable test's). Never an 8.3 name, so DOS never lists one
// and none can be taken for a file of a copy list.
inline constexpr const char* kTempPrefix = "~clipsetup-";
// The copy's name for its n-th file, for the process pid (the caller's, taken once).
std::string temp_name(pid_t pid, size_t n);
std::string probe_name();
// Whether name has one of the two forms; pid is the process that wrote it.
bool is_temp_name(const char* name, pid_t& pid);

// What a folder holds under a DOS name (the host name folded to upper case, a leading dot
// dropped), whatever its kind.
struct HeldName {
    std::string host_name;
    bool plain_file = false;  // a regular file DOS sees: the one a copy replaces
};

class WriteFolder {
  public:
    WriteFolder(int fd, std::filesystem::path host, bool readonly);
    ~WriteFolder();
    WriteFolder(const WriteFolder&) = delete;
    WriteFolder& operator=(const WriteFolder&) = delete;

    // A write-protected drive's folder: it reads, and every write fails with EROFS.
    bool readonly() const { return readonly_; }
    // The host folder's identity: two DOS paths to one folder give the same.
    std::pair<dev_t, ino_t> identity() const;

    // Any thread. Results are 0 (or a descriptor) or -errno.
    std::unordered_map<std::string, HeldName> names() const;
    // Creates a new file, exclusively, for reading and writing.
    int create(const char* name) const;
    // Creates a file with no name in this folder (O_TMPFILE), for reading and writing: it
    // vanishes with its last descriptor, however the process ends, unless link_new gives
    // it a name. -EOPNOTSUPP (or another -errno) where the file system has no such files.
    int create_unnamed() const;
    // Gives a file made by create_unnamed the name to, which must not exist yet.
    int link_new(int fd, const char* to) const;
    // Opens an existing regular file for reading, not through a link.
    int open_file(const char* name) const;
    int stat_file(const char* name, struct stat& out) const;
    // Gives a file written here the modification time mtime (its access time stays).
    int set_time(int fd, const struct timespec& mtime) const;
    // Renames from over to (both in this folder).
    int place(const char* from, const char* to) const;
    // Removes a file; safe in a signal handler.
    int remove(const char* name) const noexcept;
    // Flushes the folder's whole file system.
    int flush() const;
    // The free bytes of the folder's file system, or false.
    bool free_bytes(uint64_t& out) const;

    // The DOS layer's thread only.
    // Tells the drive of names created, replaced or removed here by the calls above.
    void changed(const std::vector<std::string>& names) const;
    // Removes the temporary files of installers that no longer run (each running one
    // holds a lock that says so while its folders are open); true when any went.
    bool remove_leftovers() const;
    // Creates a probe file and removes it again: 0, or -errno.
    int probe() const;

  private:
    int fd_;
    std::filesystem::path host_;
    bool readonly_;
};

// Opens an existing folder for a copy into it: 0, DOSERR_PATH_NOT_FOUND (missing, a file,
// or a link on the way), DOSERR_WRITE_PROTECT (a drive that cannot hold written files,
// such as a disk image).
WORD open_write_folder(std::string_view dos_path, std::unique_ptr<WriteFolder>& out);
// Whether an existing folder takes a new file, by writing one: 0, DOSERR_PATH_NOT_FOUND,
// DOSERR_WRITE_PROTECT, DOSERR_ACCESS_DENIED (the host refuses).
WORD probe_writable(std::string_view dos_path);

}  // namespace platform::dos
