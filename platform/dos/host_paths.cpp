#include "platform/dos/host_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/state.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

// Longer input is refused outright, so no path text grows without bound.
constexpr size_t kMaxPathInput = 255;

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

bool inside(const fs::path& root, const fs::path& p) {
    // Both are canonical, so a component-wise prefix is containment.
    return std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first == root.end();
}

}  // namespace

bool dos_name_of(std::string_view host_name, std::string& dos_name, bool& hidden) {
    hidden = !host_name.empty() && host_name[0] == '.';
    if (hidden) {
        host_name.remove_prefix(1);
    }
    return split_83(host_name, false, dos_name);
}

bool canonical_component(std::string_view component, std::string& out) {
    return split_83(component, true, out);
}

// Nothing is kept between lookups yet: every lookup lists its directory again.
void notify_changed(const std::filesystem::path& dir) {
    (void)dir;
}

std::vector<Entry> list_directory(const fs::path& root, const fs::path& dir) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return entries;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        Entry e;
        if (!dos_name_of(it->path().filename().string(), e.name, e.hidden)) {
            continue;
        }
        if (std::any_of(entries.begin(), entries.end(),
                        [&](const Entry& o) { return o.name == e.name; })) {
            continue;
        }
        std::error_code sec;
        if (it->is_symlink(sec)) {
            fs::path target = fs::canonical(it->path(), sec);
            if (sec || !inside(root, target)) {
                continue;
            }
        }
        fs::file_status st = fs::status(it->path(), sec);
        if (sec) {
            continue;
        }
        if (st.type() != fs::file_type::directory && st.type() != fs::file_type::regular) {
            continue;  // devices, sockets and pipes have no DOS form
        }
        e.host = it->path();
        e.directory = st.type() == fs::file_type::directory;
        e.readonly = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
        entries.push_back(std::move(e));
    }
    return entries;
}

namespace {

bool host_holds(const fs::path& dir, const std::string& dos_name) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string_view n = name;
        if (!n.empty() && n[0] == '.') {
            n.remove_prefix(1);
        }
        if (n.size() == dos_name.size() &&
            std::equal(n.begin(), n.end(), dos_name.begin(),
                       [](char a, char b) { return upper(a) == b; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace detail {

WORD walk(const fs::path& root, const std::vector<std::string>& components, bool for_create,
          Resolved& out) {
    out.components = components;
    out.host = root;
    out.exists = true;
    out.directory = true;
    out.hidden = false;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) {
        return DOSERR_PATH_NOT_FOUND;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        std::vector<Entry> entries = list_directory(root, out.host);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.name == components[i]; });
        if (it == entries.end()) {
            if (!last) {
                return DOSERR_PATH_NOT_FOUND;
            }
            if (!for_create) {
                return DOSERR_FILE_NOT_FOUND;
            }
            // Nothing DOS can see has this name; refuse if the host still holds something
            // that folds to it (a link out of the drive, a device), so that a creation can
            // never follow it, not even on a host folder that ignores case.
            fs::path target = out.host / components[i];
            if (host_holds(out.host, components[i])) {
                return DOSERR_ACCESS_DENIED;
            }
            out.host = target;
            out.exists = false;
            out.directory = false;
            return 0;
        }
        if (!last && !it->directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        out.host = it->host;
        out.directory = it->directory;
        out.hidden = it->hidden;
    }
    return 0;
}

}  // namespace detail

namespace {

// Splits a DOS path and folds "." and ".." into the component list that starts from
// base (the current directory for a relative path).
WORD parse(std::string_view path, std::vector<std::string> base, bool& had_drive, char& letter,
           std::vector<std::string>& out) {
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
        bool last = n == path.size() || n + 1 == path.size();
        path.remove_prefix(n == path.size() ? n : n + 1);
        if (comp == ".") {
            continue;
        }
        if (comp == "..") {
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
    if (dos_path.size() > kMaxPathInput) {
        return DOSERR_PATH_NOT_FOUND;
    }
    char letter = detail::current_drive();
    bool had_drive = false;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = detail::drive_letter(dos_path[0]);
    }
    detail::DriveState* d = letter ? detail::drive(letter) : nullptr;
    if (!d) {
        return DOSERR_PATH_NOT_FOUND;
    }
    std::vector<std::string> comps;
    WORD err = parse(dos_path, d->cwd, had_drive, letter, comps);
    if (err) {
        return err;
    }
    if (for_create && comps.empty()) {
        return DOSERR_ACCESS_DENIED;  // a root cannot be created
    }
    err = detail::walk(d->root, comps, for_create, out);
    if (err) {
        return err;
    }
    out.drive = letter;
    out.dos_path = std::string(1, letter) + ":\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        out.dos_path += (i ? "\\" : "") + comps[i];
    }
    return 0;
}

}  // namespace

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
    err = detail::walk(canon_root, comps, false, out);
    if (err) {
        return err;
    }
    out.drive = 0;
    out.dos_path = "\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        out.dos_path += (i ? "\\" : "") + comps[i];
    }
    return 0;
}

bool drive_mapped(char letter) {
    letter = detail::drive_letter(letter);
    return letter && detail::drive(letter);
}

bool drive_readonly(char letter) {
    letter = detail::drive_letter(letter);
    detail::DriveState* d = letter ? detail::drive(letter) : nullptr;
    return d && d->readonly;
}

}  // namespace platform::dos
