/*
 * Keeps the table of mapped drives, the current drive letter and each drive's current directory,
 * and answers the DOS calls that read or change them. boot fills the table, giving each drive a
 * disk image or a host folder as its medium, then drops the folders, searches and open files of
 * the table before it. The services turn a drive number or a path into a letter, fetch that
 * drive's state and ask its medium whether a directory exists or how much space there is. The
 * table and the current letter are plain globals without a lock.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/state.h"
#include "platform/host/system.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace detail {

namespace {

// Indexed by letter, 0 for A to 25 for Z. An empty slot is a letter with no drive, unlike a mapped
// drive that has nothing on it.
std::array<std::optional<DriveState>, 26> g_drives;
char g_current = 'C';

// Splits at either slash and drops empty pieces: "\WORK\SUB" and "WORK/SUB/" both give two
// components, and "\" gives none, which is the root.
std::vector<std::string> split_cwd(const std::string& cwd) {
    std::vector<std::string> out;
    std::string comp;
    for (char c : cwd) {
        if (c == '\\' || c == '/') {
            if (!comp.empty()) {
                out.push_back(comp);
            }
            comp.clear();
        } else {
            comp += c;
        }
    }
    if (!comp.empty()) {
        out.push_back(comp);
    }
    // A component with no canonical form stays as written, so the path keeps its depth.
    for (auto& c : out) {
        std::string canon;
        if (canonical_component(c, canon)) {
            c = canon;
        }
    }
    return out;
}

}  // namespace

char drive_letter(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    return (c >= 'A' && c <= 'Z') ? c : 0;
}

// The state lives in g_drives, so the pointer must not be kept across a boot.
DriveState* drive(char letter) {
    letter = drive_letter(letter);
    if (!letter || !g_drives[letter - 'A']) {
        return nullptr;
    }
    return &*g_drives[letter - 'A'];
}

char current_drive() {
    return g_current;
}

// Takes an upper-case letter unchecked. boot may pass one that has no drive, so
// drive(current_drive()) can be null.
void set_current_drive(char letter) {
    g_current = letter;
}

}  // namespace detail

void reset_searches();
void reset_files();

void boot(const std::vector<DriveSetup>& drives, char current_drive) {
    // Emptied first, so that a letter missing from the new list does not keep its old drive. If
    // the list names a letter twice, the later entry wins.
    for (auto& d : detail::g_drives) {
        d.reset();
    }
    for (const DriveSetup& drive : drives) {
        char l = detail::drive_letter(drive.letter);
        if (!l) {
            continue;
        }
        detail::DriveState s;
        std::error_code ec;
        // A folder that is missing now stays unusable; one that comes later is not seen.
        s.root = fs::canonical(drive.host, ec);
        if (ec) {
            s.root.clear();
        }
        s.readonly = drive.readonly;
        s.free_cap = drive.free_cap;
        if (!s.root.empty() && fs::is_regular_file(s.root, ec)) {
            // A disk image: write-protected as the original medium was. One that no
            // longer reads is a drive with nothing on it.
            std::string reason;
            s.media = open_image_drive(s.root, reason);
            s.readonly = true;
            if (!s.media) {
                s.root.clear();
            }
        }
        // Also reached by an image that failed to open: its root is empty by now, so it becomes a
        // folder drive on which every path is missing. The services rely on media being set and
        // use it without a test.
        if (!s.media) {
            s.media = make_host_folder_drive(s.root, s.readonly);
        }
        s.cwd = detail::split_cwd(drive.cwd);
        if (s.cwd.size() > 0) {
            std::string joined;
            for (const auto& c : s.cwd) {
                joined += (joined.empty() ? "" : "\\") + c;
            }
            // The length counts separators, so WORK and SUB make 8 characters. A start directory
            // over the limit falls back to the root.
            if (joined.size() > detail::kMaxCwd) {
                s.cwd.clear();
            }
        }
        detail::g_drives[l - 'A'] = std::move(s);
    }
    char cur = detail::drive_letter(current_drive);
    detail::set_current_drive(cur ? cur : 'C');
    detail::forget_all_folders();
    reset_searches();
    reset_files();
}

// A fresh boot of a machine without drives.
void reset() {
    boot({}, 'C');
}

bool drive_space(char letter, DriveSpace& out) {
    letter = detail::drive_letter(letter);
    detail::DriveState* d = letter ? detail::drive(letter) : nullptr;
    if (!d || !d->media->space(out)) {
        return false;
    }
    // The cap only lowers the figure: 500 MB free under a 100 MB cap reports 100 MB, and the total
    // is left alone.
    if (d->free_cap) {
        out.free_bytes = std::min(out.free_bytes, *d->free_cap);
    }
    return true;
}

}  // namespace platform::dos

using platform::dos::detail::drive;
using platform::dos::detail::DriveState;

BYTE DosGetCurrentDrive() {
    return static_cast<BYTE>(platform::dos::detail::current_drive() - 'A');
}

BYTE DosSelectDrive(BYTE number) {
    // An unmapped number changes nothing, and the result is 26 either way, so a caller learns the
    // outcome from DosGetCurrentDrive.
    if (number < 26 && drive(static_cast<char>('A' + number))) {
        platform::dos::detail::set_current_drive(static_cast<char>('A' + number));
    }
    return 26;
}

namespace {

// Drive numbers of the services that count from 1, with 0 for the current drive.
char letter_of_number(BYTE number) {
    // 0 is the current drive, 1 gives A, 3 gives C, and above 26 there is no letter.
    if (number == 0) {
        return platform::dos::detail::current_drive();
    }
    return number <= 26 ? static_cast<char>('A' + number - 1) : 0;
}

}  // namespace

WORD DosGetCurrentDir(BYTE number, char* buf64) {
    char letter = letter_of_number(number);
    DriveState* d = letter ? drive(letter) : nullptr;
    if (!d) {
        return DOSERR_INVALID_DRIVE;
    }
    if (!buf64) {
        return DOSERR_INVALID_DATA;
    }
    // A current directory whose host folder has gone cannot be read: DOS would fail to
    // find it on the disk.
    platform::dos::Entry e;
    if (d->media->find(d->cwd, false, e) != 0 || !e.directory) {
        return DOSERR_PATH_NOT_FOUND;
    }
    std::string joined;
    for (const auto& c : d->cwd) {
        joined += (joined.empty() ? "" : "\\") + c;
    }
    if (joined.size() > platform::dos::detail::kMaxCwd) {
        return DOSERR_PATH_NOT_FOUND;
    }
    std::memcpy(buf64, joined.c_str(), joined.size() + 1);
    return 0;
}

WORD DosSetCurrentDir(LPCSTR path) {
    if (!path) {
        return DOSERR_PATH_NOT_FOUND;
    }
    platform::dos::Resolved r;
    WORD err = platform::dos::resolve(path, r);
    if (err) {
        return DOSERR_PATH_NOT_FOUND;
    }
    if (!r.directory) {
        return DOSERR_PATH_NOT_FOUND;
    }
    size_t len = 0;
    // Counts as DosGetCurrentDir joins, one separator between components, so both apply the limit
    // to the same length.
    for (const auto& c : r.components) {
        len += c.size() + (len ? 1 : 0);
    }
    if (len > platform::dos::detail::kMaxCwd) {
        return DOSERR_PATH_NOT_FOUND;
    }
    drive(r.drive)->cwd = r.components;
    return 0;
}

BYTE DosGetDriveAllocInfo(BYTE number, WORD* bytesPerSector, WORD* clusters) {
    char letter = letter_of_number(number);
    platform::dos::DriveSpace space;
    if (!letter || !platform::dos::drive_space(letter, space)) {
        return 0xFF;
    }
    if (bytesPerSector) {
        *bytesPerSector = 512;
    }
    if (clusters) {
        // A count too large for a WORD is held at 65535: 1 GB in 4096-byte clusters is 262144
        // clusters and reports 65535, with 8 sectors per cluster.
        uint64_t n = space.total_bytes / space.cluster_bytes;
        *clusters = static_cast<WORD>(std::min<uint64_t>(n, 0xFFFF));
    }
    return static_cast<BYTE>(space.cluster_bytes / 512);
}
