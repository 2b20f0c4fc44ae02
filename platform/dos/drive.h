// A drive as the DOS services see it: directories to list and names to look up, files to
// open, allocation information, and the writes a writable drive allows. A host folder is
// one kind; a read-only kind (a disk image) only lists, looks up and reads. Nothing
// outside the DOS layer ever learns which kind a drive is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"

namespace platform::dos {

namespace images {
class ImageVolume;
}
class WriteFolder;

// Canonical components from a drive's root: "WORK", "FILE.TXT". Empty for the root.
using DosPath = std::vector<std::string>;

class Drive {
  public:
    virtual ~Drive() = default;

    virtual bool readonly() const = 0;

    // The entry path names (the root is a directory with an empty name); with details,
    // its size, time and read-only attribute too. 0, DOSERR_FILE_NOT_FOUND (the last
    // component is missing), DOSERR_PATH_NOT_FOUND (a directory on the way is missing).
    virtual WORD find(const DosPath& path, bool details, Entry& out) = 0;
    // As find, but a missing last component is no error: exists is then false and out
    // names where it would be created (its host path, where there is one). The name is
    // refused with DOSERR_ACCESS_DENIED when the drive holds something under it that DOS
    // cannot see, so that creating it could never reach that.
    virtual WORD find_for_create(const DosPath& path, Entry& out, bool& exists) = 0;
    // The entries of directory dir in the drive's own order, with details.
    virtual WORD list(const DosPath& dir, std::vector<Entry>& out) = 0;
    // As list, for opening the entries through folder_files: an entry's host may hold only
    // its name within dir, and its details may be left out (FolderFiles::size_of). This
    // one lists as list does.
    virtual WORD list_files(const DosPath& dir, std::vector<Entry>& out) { return list(dir, out); }
    // Opens an existing regular file; mode is DOS_OPEN_READ, _WRITE or _READWRITE.
    virtual WORD open(const DosPath& path, BYTE mode, std::unique_ptr<File>& out) = 0;
    // What opens the files of directory dir (already listed) from any thread. This one
    // opens them by path through open() one at a time, for a drive whose lookups share
    // no state with the rest of the layer.
    virtual WORD folder_files(const DosPath& dir, std::unique_ptr<FolderFiles>& out);

    // False when the drive's medium is gone.
    virtual bool space(DriveSpace& out) = 0;

    // The writes. A read-only drive refuses each with DOSERR_WRITE_PROTECT; the others
    // have their own errors as the DOS services define them. A host folder's writes go
    // from its root's descriptor and never through a link (beneath.h): a link on the way,
    // even one into the drive, fails as a missing folder does.
    WORD create(const DosPath& path, bool readonly_file, std::unique_ptr<File>& out);
    WORD make_directory(const DosPath& path);
    WORD remove_directory(const DosPath& path);
    WORD remove_file(const DosPath& path);
    WORD rename(const DosPath& from, const DosPath& to);
    // An existing folder opened for a copy into it (write_folder.h). A write-protected
    // folder drive's opens to read, and each of its writes fails; a drive that cannot
    // hold written files refuses with DOSERR_WRITE_PROTECT.
    WORD open_write_folder(const DosPath& dir, std::unique_ptr<WriteFolder>& out);

  protected:
    virtual WORD do_create(const DosPath& path, bool readonly_file, std::unique_ptr<File>& out);
    virtual WORD do_make_directory(const DosPath& path);
    virtual WORD do_remove_directory(const DosPath& path);
    virtual WORD do_remove_file(const DosPath& path);
    virtual WORD do_rename(const DosPath& from, const DosPath& to);
    virtual WORD do_open_write_folder(const DosPath& dir, std::unique_ptr<WriteFolder>& out);
};

// The drive a host folder holds; root is canonical, or empty when the folder was missing
// when the drive was mapped (then every path is missing on it).
std::unique_ptr<Drive> make_host_folder_drive(const std::filesystem::path& root, bool readonly);

// The read-only drive a disk image holds. Its files are read through the volume's bounds;
// one stored in one piece offers the image's descriptor and offset for a direct copy.
std::unique_ptr<Drive> make_image_drive(std::shared_ptr<const images::ImageVolume> volume);
// The same for the image in a host file; nothing, with the reader's reason, for a file
// that is no image it reads.
std::unique_ptr<Drive> open_image_drive(const std::filesystem::path& image, std::string& reason);

}  // namespace platform::dos
