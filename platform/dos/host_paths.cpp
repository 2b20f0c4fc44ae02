/*
 * Turns DOS path text into canonical 8.3 components and has a drive look them up, giving the host
 * path and flags behind the name. For mapped drives, locate picks the drive, parse folds the text
 * against that drive's current directory, and find_on queries the medium and fills the result.
 * resolve_on takes the same last steps with a temporary drive of its own, so it reads no mapped
 * drive. The notify_changed overloads go the other way and pass changes in a host folder to the
 * folder index.
 */
#include "platform/dos/host_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/host_folder.h"
#include "platform/dos/state.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

// Longer input is refused outright, so no path text grows without bound.
constexpr size_t kMaxPathInput = 255;

// Plain ASCII ranges keep the answer independent of the locale and refuse bytes above 127. The dot
// is absent from the set, which split_83 relies on.
bool dos_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '@':
        case '^':
        case '_':
        case '`':
        case '{':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "NAME.EXT" with 1..8 and 0..3 DOS characters (an empty extension has no dot when
// allow_trailing_dot is false), upper-cased into out.
bool split_83(std::string_view s, bool allow_trailing_dot, std::string& out) {
    // Only the first dot splits. "A.B.C" gives the extension "B.C", which passes the length test
    // at 3 characters but fails dos_char on its inner dot. On any failure out keeps its old value.
    size_t dot = s.find('.');
    std::string_view name = s.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (name.empty() || name.size() > 8 || ext.size() > 3) {
        return false;
    }
    if (dot != std::string_view::npos && ext.empty() && !allow_trailing_dot) {
        return false;
    }
    if (!std::all_of(name.begin(), name.end(), dos_char) ||
        !std::all_of(ext.begin(), ext.end(), dos_char)) {
        return false;
    }
    out.clear();
    for (char c : name) {
        out += upper(c);
    }
    if (!ext.empty()) {
        out += '.';
        for (char c : ext) {
            out += upper(c);
        }
    }
    return true;
}

}  // namespace

bool dos_name_of(std::string_view host_name, std::string& dos_name, bool& hidden) {
    // hidden is set even when the name is then refused. ".profile" becomes hidden "PROFILE", while
    // "." and ".." are left with an empty name part and so get no DOS name.
    hidden = !host_name.empty() && host_name[0] == '.';
    if (hidden) {
        host_name.remove_prefix(1);
    }
    return split_83(host_name, false, dos_name);
}

bool canonical_component(std::string_view component, std::string& out) {
    return split_83(component, true, out);
}

void detail::notify_changed(const std::filesystem::path& dir) {
    detail::forget_folder(dir);
}

void detail::notify_changed(const std::filesystem::path& dir, const std::string& host_name) {
    // A name that is not a single component of dir cannot be tracked as one entry, so the whole
    // folder is forgotten instead.
    if (host_name.empty() || host_name.find('/') != std::string::npos || host_name == "." ||
        host_name == "..") {
        detail::forget_folder(dir);
        return;
    }
    detail::entry_changed(dir, host_name);
}

void detail::notify_changed(const std::filesystem::path& dir,
                            const std::vector<std::string>& host_names) {
    // All names are checked before any is passed on: one unusable name drops the folder as a
    // whole, and no partial update is made.
    for (const std::string& name : host_names) {
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            detail::forget_folder(dir);
            return;
        }
    }
    detail::entries_changed(dir, host_names.data(), host_names.size());
}

namespace {

// Fills out from what a drive found at comps.
void fill(char letter, const DosPath& comps, const Entry& e, bool exists, Resolved& out) {
    out.drive = letter;
    out.dos_path = letter ? std::string(1, letter) + ":\\" : "\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        out.dos_path += (i ? "\\" : "") + comps[i];
    }
    out.components = comps;
    out.host = e.host;
    out.exists = exists;
    // With for_create the entry may not exist yet, so its flags count only when exists is true.
    out.directory = exists && e.directory;
    out.hidden = exists && e.hidden;
}

WORD find_on(Drive& drive, char letter, const DosPath& comps, bool for_create, Resolved& out) {
    Entry e;
    // find reports a missing entry through its error, so exists can stay true there; only
    // find_for_create may clear it. On an error out is left untouched.
    bool exists = true;
    WORD err = for_create ? drive.find_for_create(comps, e, exists) : drive.find(comps, false, e);
    if (err) {
        return err;
    }
    fill(letter, comps, e, exists, out);
    return 0;
}

}  // namespace

namespace {

// Splits a DOS path and folds "." and ".." into the component list that starts from
// base (the current directory for a relative path).
WORD parse(std::string_view path, std::vector<std::string> base, bool& had_drive, char& letter,
           std::vector<std::string>& out) {
    // Without a drive prefix letter is not written, so the caller's default stands.
    had_drive = path.size() >= 2 && path[1] == ':';
    if (had_drive) {
        letter = detail::drive_letter(path[0]);
        if (!letter) {
            return DOSERR_PATH_NOT_FOUND;
        }
        path.remove_prefix(2);
    }
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (!path.empty() && sep(path[0])) {
        base.clear();
        path.remove_prefix(1);
    }
    out = std::move(base);
    while (!path.empty()) {
        size_t n = 0;
        while (n < path.size() && !sep(path[n])) {
            ++n;
        }
        std::string_view comp = path.substr(0, n);
        // A single trailing separator still counts as the last component: for "WORK\" n is 4 and
        // the size 5. This decides which error a bad name gives. A doubled separator yields an
        // empty component, which is refused.
        bool last = n == path.size() || n + 1 == path.size();
        path.remove_prefix(n == path.size() ? n : n + 1);
        if (comp == ".") {
            continue;
        }
        if (comp == "..") {
            // At the root ".." has no effect, so no path climbs above the drive. Folding is purely
            // textual: in "A\..\B" the folder A is never looked up.
            if (!out.empty()) {
                out.pop_back();
            }
            continue;
        }
        std::string canon;
        if (!canonical_component(comp, canon)) {
            return last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
        }
        out.push_back(std::move(canon));
    }
    return 0;
}

WORD resolve_drive_path(std::string_view dos_path, bool for_create, Resolved& out) {
    detail::Located at;
    WORD err = detail::locate(dos_path, at);
    if (err) {
        return err;
    }
    if (for_create && at.comps.empty()) {
        return DOSERR_ACCESS_DENIED;  // a root cannot be created
    }
    return find_on(at.media(), at.letter, at.comps, for_create, out);
}

}  // namespace

namespace detail {

WORD locate(std::string_view dos_path, Located& out) {
    out = Located{};
    if (dos_path.size() > kMaxPathInput) {
        return DOSERR_PATH_NOT_FOUND;
    }
    char letter = current_drive();
    bool had_drive = false;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = drive_letter(dos_path[0]);
    }
    // The drive must be found before parsing, because a relative path such as "D:FILE" starts from
    // that drive's own current directory. parse takes cwd by value, so folding ".." leaves the
    // drive's copy unchanged.
    DriveState* d = letter ? drive(letter) : nullptr;
    if (!d) {
        return DOSERR_PATH_NOT_FOUND;
    }
    // On a parse error out.comps may hold only the components read so far; use it only when 0 is
    // returned.
    WORD err = parse(dos_path, d->cwd, had_drive, letter, out.comps);
    out.letter = letter;
    out.drive = d;
    return err;
}

}  // namespace detail

WORD resolve(std::string_view dos_path, Resolved& out) {
    return resolve_drive_path(dos_path, false, out);
}

WORD resolve_for_create(std::string_view dos_path, Resolved& out) {
    return resolve_drive_path(dos_path, true, out);
}

WORD resolve_on(const fs::path& root, std::string_view rooted_path, Resolved& out) {
    if (rooted_path.size() > kMaxPathInput || rooted_path.empty() ||
        (rooted_path[0] != '\\' && rooted_path[0] != '/')) {
        return DOSERR_PATH_NOT_FOUND;
    }
    std::error_code ec;
    fs::path canon_root = fs::canonical(root, ec);
    if (ec) {
        return DOSERR_PATH_NOT_FOUND;
    }
    bool had_drive = false;
    char letter = 0;
    std::vector<std::string> comps;
    WORD err = parse(rooted_path, {}, had_drive, letter, comps);
    if (err) {
        return err;
    }
    std::unique_ptr<Drive> drive;
    // A regular file is opened as a disk image; anything else is treated as a host folder.
    if (fs::is_regular_file(canon_root, ec)) {
        std::string reason;
        drive = open_image_drive(canon_root, reason);
        if (!drive) {
            return DOSERR_PATH_NOT_FOUND;
        }
    } else {
        drive = make_host_folder_drive(canon_root, false);
    }
    // The drive lives only until this returns; out holds its own strings and path, so nothing in
    // it refers back to the drive. Letter 0 makes fill start dos_path with a bare backslash.
    return find_on(*drive, 0, comps, false, out);
}

bool drive_readonly(char letter) {
    letter = detail::drive_letter(letter);
    detail::DriveState* d = letter ? detail::drive(letter) : nullptr;
    // An unmapped or invalid letter also gives false, so false alone does not mean the drive can
    // be written.
    return d && d->readonly;
}

}  // namespace platform::dos
