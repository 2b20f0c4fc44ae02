#include "platform/host/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/host/eintr.h"
#include "platform/host/signals.h"
#include "platform/host/text.h"

namespace fs = std::filesystem;

namespace platform::machine {

namespace {

Config g_current;

constexpr const char* kDefaultIni =
    "[windows]\n"
    "version = 3.10        ; what GetVersion reports, major.minor (3.00 = Windows 3.0)\n"
    "\n"
    "[drives]              ; letter = host directory or disk image; relative paths are below "
    "the machine directory\n"
    "C = drive_c           ; a value may end in \", readonly\": a write-protected disk, every "
    "write fails\n"
    "; Z = /               ; not mapped by default: a DOS path reaches only the folders "
    "mapped here\n"
    "; A = images/disk1.img        ; a FAT12/FAT16 image (always read-only)\n"
    "; E = /media/clipart.iso      ; an ISO 9660 image (always read-only)\n"
    "\n"
    "[free]                ; optional cap on the free space a drive reports, in bytes, K or M\n"
    "; C = 3M\n"
    "\n"
    "[dos]\n"
    "current = C           ; current drive at start\n"
    "; cwd.C = \\WORK       ; current directory of a drive at start (default: its root)\n"
    "\n"
    "[smartdrv]\n"
    "loaded = yes          ; whether the multiplex-interrupt installation check answers\n"
    "; A = on              ; read caching of drive A or B: on | off | stuck (off, and turning "
    "it on fails) | ff (status FFh)\n"
    "\n"
    "[program]\n"
    "; file = D:\\INSTALL\\SETUP.EXE   ; what GetModuleFileName reports (default: the "
    "executable's folder, mounted as a drive)\n"
    "\n"
    "[programs]\n"
    "; runner = COMMAND            ; how WinExec starts a program file that is not a host "
    "executable (default: none, WinExec fails with 11)\n"
    "; path = C:\\WINDOWS;C:\\UTIL   ; the emulated machine's PATH for WinExec\n"
    "; builtin = yes               ; whether WinExec starts our native stand-ins (the browser "
    "\"qxbrowse.exe\") for program\n"
    "                              ; files it cannot run otherwise (default yes)\n";

constexpr const char* kDriveC = "drive_c";
// machine.ini and reg.dat are read whole up to this size. Far more than either needs:
// Windows 3.1 kept its whole registration database in 64 KB.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = text::fold(c);
    }
    return out;
}

// Reads a whole file of at most max_bytes; false with what is wrong when it exists but
// cannot be read, or is larger: a huge file must neither exhaust memory nor take long.
enum class ReadResult { ok, missing, failed };
ReadResult read_file(const fs::path& p, size_t max_bytes, std::string& out, std::string& why) {
    // Without blocking: a FIFO put in the file's place must not hang the start.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return ReadResult::missing;  // the machine directory itself may not be there yet
        }
        why = std::strerror(errno);
        return ReadResult::failed;
    }
    struct stat st {};
    ReadResult result = ReadResult::ok;
    const std::string too_large = "larger than " + std::to_string(max_bytes) +
                                  " bytes, the most clipsetup reads of this file";
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        result = ReadResult::failed;
    } else if (!S_ISREG(st.st_mode)) {
        // A folder in the file's place must not read as an empty file, which would be valid.
        why = "not a regular file";
        result = ReadResult::failed;
    } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        why = too_large;
        result = ReadResult::failed;
    }
    std::string text;
    char buf[16384];
    while (result == ReadResult::ok) {
        const ssize_t n = retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
        if (n < 0) {
            why = std::strerror(errno);
            result = ReadResult::failed;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > max_bytes) {
            why = too_large;  // it grew while it was read
            result = ReadResult::failed;
        } else {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (result == ReadResult::ok) {
        out = std::move(text);
    }
    return result;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // Editors that mark UTF-8 files put a byte order mark first; it is not part of line 1.
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool parse_version(const std::string& v, uint8_t& major, uint8_t& minor) {
    size_t dot = v.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 3) {
        return false;
    }
    std::string maj = v.substr(0, dot);
    std::string min = v.substr(dot + 1);
    if (min.empty() || min.size() > 2) {
        return false;
    }
    for (char c : maj + min) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    int m = std::stoi(maj);
    if (m > 255) {
        return false;
    }
    major = static_cast<uint8_t>(m);
    // One digit is tenths: "3.1" is 3.10, as Windows writes its version.
    minor = static_cast<uint8_t>(min.size() == 1 ? (min[0] - '0') * 10 : std::stoi(min));
    return true;
}

bool parse_size(const std::string& v, uint64_t& out) {
    if (v.empty()) {
        return false;
    }
    uint64_t unit = 1;
    std::string digits = v;
    char last = text::fold(v.back());
    if (last == 'k' || last == 'm') {
        unit = last == 'k' ? 1024 : 1024 * 1024;
        digits.pop_back();
    }
    if (digits.empty()) {
        return false;
    }
    uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) {
            return false;
        }
        n = n * 10 + d;
    }
    if (n > UINT64_MAX / unit) {
        return false;
    }
    out = n * unit;
    return true;
}

// [programs] path keeps DOS's own separator: there a ';' starts a comment only at the
// start of the value or after a blank, so "C:\WINDOWS;C:\UTIL  ; note" is two directories.
std::string path_value(std::string_view after_eq) {
    for (size_t i = 0; i < after_eq.size(); ++i) {
        if (after_eq[i] == ';' && (i == 0 || after_eq[i - 1] == ' ' || after_eq[i - 1] == '\t')) {
            return trim(after_eq.substr(0, i));
        }
    }
    return trim(after_eq);
}

// [programs] path's entries: DOS skips the empty ones of ";;".
std::vector<std::string> split_program_path(const std::string& value) {
    std::vector<std::string> out;
    for (size_t start = 0;;) {
        const size_t end = value.find(';', start);
        std::string dir = trim(value.substr(start, end - start));
        if (!dir.empty()) {
            out.push_back(dir);
        }
        if (end == std::string::npos) {
            return out;
        }
        start = end + 1;
    }
}

// The runner's words split at blanks, its program made absolute (relative paths are
// below the machine directory, as for drives). Nothing of it ever passes through a shell,
// so its words are taken as they are; the program must be an executable file.
bool parse_runner(const fs::path& home, const std::string& value, std::vector<std::string>& out,
                  std::string& why) {
    out.clear();
    std::istringstream words(value);
    std::string word;
    while (words >> word) {
        out.push_back(word);
    }
    if (out.empty()) {
        why = "a host program and its fixed arguments";
        return false;
    }
    fs::path prog(out[0]);
    prog = (prog.is_absolute() ? prog : home / prog).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(prog, ec) || ::access(prog.c_str(), X_OK) != 0) {
        why = "an executable host program; " + prog.string() +
              (fs::exists(prog, ec) ? " is not one" : " does not exist");
        return false;
    }
    out[0] = prog.string();
    return true;
}

}  // namespace

char letter_key(const std::string& key) {
    if (key.size() != 1) {
        return 0;
    }
    char c = key[0];
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    return (c >= 'A' && c <= 'Z') ? c : 0;
}

char split_mapping(const std::string& mapping, std::string& value) {
    const size_t eq = mapping.find('=');
    if (eq == std::string::npos) {
        return 0;
    }
    value = trim(mapping.substr(eq + 1));
    return letter_key(trim(mapping.substr(0, eq)));
}

std::string bad_value_message(const std::string& value, const std::string& key,
                              const std::string& section, const std::string& expected) {
    return "bad value \"" + text::excerpt(value) + "\" for " + key + " in [" + section +
           "]: expected " + expected;
}

bool parse_drive(const fs::path& base, const fs::path& own_drive_c, char letter,
                 const std::string& value, Drive& d, bool& image, std::string& what) {
    d = Drive{};
    image = false;
    d.letter = letter;
    std::string host = value;
    size_t comma = host.rfind(',');
    if (comma != std::string::npos && lower(trim(host.substr(comma + 1))) == "readonly") {
        d.readonly = true;
        host = trim(host.substr(0, comma));
    }
    if (host.empty()) {
        what.clear();
        return false;
    }
    fs::path hp(host);
    d.host = (hp.is_absolute() ? hp : base / hp).lexically_normal();
    if (d.host.filename().empty() && d.host.has_relative_path()) {
        d.host = d.host.parent_path();  // "drive_c/" is drive_c
    }
    std::error_code ec;
    // One look at what is there: a first start running beside this one may be making the
    // machine's own drive folder at this moment.
    const fs::file_status st = fs::status(d.host, ec);
    if (fs::is_regular_file(st)) {
        // A disk image of the original medium, write-protected as that was.
        image = true;
        d.readonly = true;
    } else if (!fs::is_directory(st) &&
               !(d.host == own_drive_c.lexically_normal() && !fs::exists(st))) {
        what = "drive " + std::string(1, letter) + ": host directory " +
               text::excerpt(d.host.string(), text::kPathExcerptBytes) +
               (fs::exists(st) ? " is not a directory" : " does not exist");
        return false;
    }
    return true;
}

namespace {

// One "key = value" line as a section's handler sees it.
struct Entry {
    std::string key;            // lower case
    std::string value;          // without its comment, trimmed
    std::string_view after_eq;  // the line after its '=', comment and all
    size_t line = 0;
};

// The state of one reading of machine.ini: the record being filled and the section the
// lines are in.
struct Reader {
    fs::path home;
    MachineFile& out;
    std::string section;         // lower case; empty before the first header
    std::set<std::string> seen;  // "section.key"

    bool fail(size_t line, const std::string& what) {
        out.fault = At<std::string>{what, line};
        return false;
    }
    bool bad_value(const Entry& e, const std::string& expected) {
        return fail(e.line, bad_value_message(e.value, e.key, section, expected));
    }
    bool unknown_key(const Entry& e) {
        return fail(e.line, "unknown key \"" + text::excerpt(e.key) + "\" in [" + section + "]");
    }
};

bool yes_or_no(const std::string& value, bool& out) {
    const std::string v = lower(value);
    if (v != "yes" && v != "no") {
        return false;
    }
    out = v == "yes";
    return true;
}

bool windows_entry(Reader& r, const Entry& e) {
    if (e.key != "version") {
        return r.unknown_key(e);
    }
    if (!parse_version(e.value, r.out.win_major, r.out.win_minor)) {
        return r.bad_value(e, "major.minor, such as 3.10");
    }
    return true;
}

bool drives_entry(Reader& r, const Entry& e) {
    const char letter = letter_key(e.key);
    if (!letter) {
        return r.unknown_key(e);
    }
    At<MappedDrive> d{{}, e.line};
    std::string what;
    if (!parse_drive(r.home, r.home / kDriveC, letter, e.value, d.value.drive, d.value.image,
                     what)) {
        return what.empty() ? r.bad_value(e, "a host directory") : r.fail(e.line, what);
    }
    r.out.drives.push_back(d);
    return true;
}

bool free_entry(Reader& r, const Entry& e) {
    const char letter = letter_key(e.key);
    if (!letter) {
        return r.unknown_key(e);
    }
    uint64_t bytes = 0;
    if (!parse_size(e.value, bytes)) {
        return r.bad_value(e, "bytes, or a number followed by K or M");
    }
    r.out.free.push_back({{letter, bytes}, e.line});
    return true;
}

bool dos_entry(Reader& r, const Entry& e) {
    if (e.key == "current") {
        const char letter = letter_key(e.value);
        if (!letter) {
            return r.bad_value(e, "a drive letter");
        }
        r.out.current = At<char>{letter, e.line};
        return true;
    }
    const char letter =
        e.key.size() == 5 && e.key.compare(0, 4, "cwd.") == 0 ? letter_key(e.key.substr(4)) : 0;
    if (!letter) {
        return r.unknown_key(e);
    }
    if (e.value.empty() || e.value[0] != '\\') {
        return r.bad_value(e, "a directory from the root, such as \\WORK");
    }
    r.out.cwd.push_back({{letter, e.value}, e.line});
    return true;
}

bool smartdrv_entry(Reader& r, const Entry& e) {
    if (e.key == "loaded") {
        return yes_or_no(e.value, r.out.smartdrv_loaded) || r.bad_value(e, "yes or no");
    }
    if (e.key != "a" && e.key != "b") {
        return r.unknown_key(e);
    }
    static const std::map<std::string, Caching> modes = {
        {"on", Caching::on}, {"off", Caching::off}, {"stuck", Caching::stuck}, {"ff", Caching::ff}};
    const auto mode = modes.find(lower(e.value));
    if (mode == modes.end()) {
        return r.bad_value(e, "on, off, stuck or ff");
    }
    r.out.caching[letter_key(e.key)] = mode->second;
    return true;
}

bool program_entry(Reader& r, const Entry& e) {
    if (e.key != "file") {
        return r.unknown_key(e);
    }
    r.out.program_file = At<std::string>{e.value, e.line};
    return true;
}

bool programs_entry(Reader& r, const Entry& e) {
    if (e.key == "runner") {
        std::string why;
        return parse_runner(r.home, e.value, r.out.runner, why) || r.bad_value(e, why);
    }
    if (e.key == "path") {
        r.out.program_path = At<std::string>{path_value(e.after_eq), e.line};
        r.out.program_dirs = split_program_path(r.out.program_path->value);
        return true;
    }
    if (e.key == "builtin") {
        return yes_or_no(e.value, r.out.builtin_programs) || r.bad_value(e, "yes or no");
    }
    return r.unknown_key(e);
}

struct Section {
    const char* name;
    bool (*entry)(Reader&, const Entry&);
};

constexpr Section kSections[] = {
    {"windows", windows_entry},   {"drives", drives_entry},     {"free", free_entry},
    {"dos", dos_entry},           {"smartdrv", smartdrv_entry}, {"program", program_entry},
    {"programs", programs_entry},
};

const Section* find_section(const std::string& name) {
    for (const Section& s : kSections) {
        if (name == s.name) {
            return &s;
        }
    }
    return nullptr;
}

bool section_header(Reader& r, const std::string& line, size_t n) {
    if (line.back() != ']') {
        return r.fail(n, "a section header must end with ']'");
    }
    r.section = lower(trim(line.substr(1, line.size() - 2)));
    if (!find_section(r.section)) {
        return r.fail(n, "unknown section [" + text::excerpt(r.section) + "]");
    }
    return true;
}

// One line of the file: blank or a comment, a section header, or a key's line for the
// current section's handler.
bool read_line(Reader& r, const std::string& raw, size_t n) {
    // The host sees a name only up to a NUL, so a value holding one would name another
    // folder than the text shows.
    if (raw.find('\0') != std::string::npos) {
        return r.fail(n, "a NUL byte, which a text file cannot hold");
    }
    const std::string line = trim(std::string_view(raw).substr(0, raw.find(';')));
    if (line.empty()) {
        return true;
    }
    if (line[0] == '[') {
        return section_header(r, line, n);
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return r.fail(n, "expected key = value");
    }
    if (r.section.empty()) {
        return r.fail(n, "a key outside any section");
    }
    Entry e{lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)),
            std::string_view(raw).substr(raw.find('=') + 1), n};
    if (e.key.empty()) {
        return r.fail(n, "a key is missing before '='");
    }
    if (!r.seen.insert(r.section + "." + e.key).second) {
        return r.fail(n, "duplicate key \"" + text::excerpt(e.key) + "\" in [" + r.section + "]");
    }
    return find_section(r.section)->entry(r, e);
}

bool parse_reg(const std::string& file, const std::string& text, std::vector<RegEntry>& out,
               std::string& error) {
    auto fail = [&](size_t line, const std::string& what) {
        error = file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    std::vector<std::string> lines = split_lines(text);
    if (lines.empty() || trim(lines[0]) != "REGEDIT") {
        return fail(1, "the first line must be REGEDIT");
    }
    static const std::string root = "hkey_classes_root\\";
    for (size_t n = 2; n <= lines.size(); ++n) {
        std::string line = trim(lines[n - 1]);
        if (line.empty()) {
            continue;
        }
        // The database is reached by NUL-terminated names: a key holding a NUL would be
        // stored under the shorter name before it and replace that key's value.
        if (line.find('\0') != std::string::npos) {
            return fail(n, "a NUL byte, which a text file cannot hold");
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            return fail(n, "expected HKEY_CLASSES_ROOT\\key = value");
        }
        std::string key = trim(line.substr(0, eq));
        if (lower(key.substr(0, root.size())) != root) {
            return fail(n, "a key must begin with HKEY_CLASSES_ROOT\\");
        }
        key = key.substr(root.size());
        bool ok = !key.empty() && key.front() != '\\' && key.back() != '\\' &&
                  key.find("\\\\") == std::string::npos;
        if (!ok) {
            return fail(n, "a key path needs names between its backslashes");
        }
        // The file is host text (UTF-8); the database holds the program's code page.
        out.push_back({text::utf8_to_cp1252(key), text::utf8_to_cp1252(trim(line.substr(eq + 1)))});
    }
    return true;
}

}  // namespace

const char* default_machine_ini() {
    return kDefaultIni;
}

MachineFile parse_machine_file(const std::string& text, const fs::path& home,
                               const std::string& file) {
    MachineFile out;
    out.file = file;
    Reader r{home, out, "", {}};
    const std::vector<std::string> lines = split_lines(text);
    for (size_t n = 1; n <= lines.size() && read_line(r, lines[n - 1], n); ++n) {
    }
    return out;
}

bool read_machine_file(const fs::path& home, MachineFile& out, std::string& error) {
    const fs::path ini = home / "machine.ini";
    std::string text;
    std::string why;
    switch (read_file(ini, kMaxFileBytes, text, why)) {
        case ReadResult::missing:
            text = kDefaultIni;
            break;
        case ReadResult::failed:
            error = text::path_excerpt(ini.string()) + ": " + why;
            return false;
        case ReadResult::ok:
            break;
    }
    out = parse_machine_file(text, home, text::path_excerpt(ini.string()));
    return true;
}

bool read_registry(const fs::path& home, std::vector<RegEntry>& out, std::string& error) {
    const fs::path reg = home / "reg.dat";
    std::string text;
    std::string why;
    switch (read_file(reg, kMaxFileBytes, text, why)) {
        case ReadResult::missing:
            text = "REGEDIT\n";
            break;
        case ReadResult::failed:
            error = text::path_excerpt(reg.string()) + ": " + why;
            return false;
        case ReadResult::ok:
            break;
    }
    return parse_reg(text::path_excerpt(reg.string()), text, out, error);
}

namespace {

// The temporary file being written, for the signal handler to remove: a run that ends
// there leaves no half-written file behind.
char g_writing[4096];

void remove_half_written() {
    if (g_writing[0]) {
        unlink(g_writing);
    }
}

bool write_all(int fd, const char* content) {
    size_t left = std::strlen(content);
    while (left > 0) {
        const ssize_t n = retry_eintr([&] { return ::write(fd, content, left); });
        if (n <= 0) {
            return false;
        }
        content += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a new file aside and renames it into place, so a machine never holds half a
// file. The temporary name is created afresh and never through a link: a link planted
// under that name, or a file an interrupted run left, is removed, not written through.
bool write_new(const fs::path& p, const char* content, std::string& error) {
    fs::path tmp = p;
    tmp += ".new";
    const std::string name = tmp.string();
    if (name.size() >= sizeof g_writing) {
        error = text::path_excerpt(name) + ": the path is too long";
        return false;
    }
    std::memcpy(g_writing, name.c_str(), name.size() + 1);
    signals::add_cleanup(remove_half_written);
    auto done = [&](bool ok) {
        if (!ok) {
            unlink(name.c_str());
        }
        signals::remove_cleanup(remove_half_written);
        g_writing[0] = 0;
        return ok;
    };
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(name.c_str()) == 0) {
        fd = ::open(name.c_str(), flags, 0666);
    }
    if (fd < 0) {
        error = text::path_excerpt(name) + ": cannot be created: " + std::strerror(errno);
        g_writing[0] = 0;  // not ours: nothing to remove
        signals::remove_cleanup(remove_half_written);
        return false;
    }
    bool written = write_all(fd, content);
    written = ::close(fd) == 0 && written;
    if (!written) {
        error = text::path_excerpt(name) + ": cannot be written";
        return done(false);
    }
    if (::rename(name.c_str(), p.c_str()) != 0) {
        error = text::path_excerpt(p.string()) + ": " + std::strerror(errno);
        return done(false);
    }
    return done(true);
}

}  // namespace

namespace {

// Holds an exclusive lock on the machine directory while it lives, so that starts that
// create the machine at once do so one after the other. A file system without locks
// gets none: the files are still renamed into place whole.
class MachineLock {
  public:
    explicit MachineLock(const fs::path& home)
        : fd_(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            retry_eintr([&] { return ::flock(fd_, LOCK_EX); });
        }
    }
    ~MachineLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

  private:
    int fd_;
};

}  // namespace

bool create_missing(const Config& config, std::string& error) {
    const fs::path& home = config.home;
    std::error_code ec;
    // What this start creates, in order: a start that fails takes it all away again, so
    // that it leaves the disk as it found it.
    std::vector<fs::path> created;
    auto fail = [&](const std::string& what) {
        error = what;
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            std::error_code ignored;
            fs::remove(*it, ignored);
        }
        return false;
    };
    std::vector<fs::path> missing;
    for (fs::path d = home; !d.empty() && !fs::exists(fs::symlink_status(d, ec));
         d = d.parent_path()) {
        missing.push_back(d);
        if (d == d.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another first start may make the same folder at the same moment: then it is
        // theirs, used as it is and never taken away by this start.
        const bool made = fs::create_directory(*it, ec);
        if (ec || (!made && !fs::is_directory(*it, ec))) {
            return fail(text::path_excerpt(it->string()) + ": " +
                        (ec ? ec.message() : "cannot be created"));
        }
        if (made) {
            created.push_back(*it);
        }
    }
    // The files are made by one start at a time; one that waited finds them made and
    // keeps them (a new machine's files are the same for every start).
    const MachineLock lock(home);
    auto add_file = [&](const fs::path& p, const char* content) {
        if (fs::exists(fs::symlink_status(p, ec))) {
            return true;
        }
        if (!write_new(p, content, error)) {
            return false;
        }
        created.push_back(p);
        return true;
    };
    if (!add_file(home / "machine.ini", kDefaultIni)) {
        return fail(error);
    }
    // Only a machine that uses its own drive folder gets one: a machine.ini that maps C:
    // elsewhere must not fail, or litter, over a drive_c it never asked for.
    fs::path drive_c = (home / kDriveC).lexically_normal();
    bool uses_drive_c = false;
    for (const auto& [letter, drive] : config.drives) {
        uses_drive_c = uses_drive_c || drive.host == drive_c;
    }
    if (uses_drive_c) {
        bool made = fs::create_directory(drive_c, ec);
        if (ec) {
            return fail(text::path_excerpt(drive_c.string()) + ": " + ec.message());
        }
        if (made) {
            created.push_back(drive_c);
        }
    }
    if (!add_file(home / "reg.dat", "REGEDIT\n")) {
        return fail(error);
    }
    return true;
}

char mount(Config& config, const fs::path& host_dir) {
    for (char l = 'D'; l <= 'Z'; ++l) {
        if (!config.drives.count(l)) {
            Drive d;
            d.letter = l;
            std::error_code ec;
            d.host = fs::absolute(host_dir, ec).lexically_normal();
            config.drives[l] = d;
            return l;
        }
    }
    return 0;
}

char mount_image(Config& config, const fs::path& image, bool floppy) {
    std::error_code ec;
    fs::path host = fs::absolute(image, ec).lexically_normal();
    for (char l : {'A', 'B'}) {
        if (floppy && !config.drives.count(l)) {
            Drive d;
            d.letter = l;
            d.host = host;
            d.readonly = true;
            config.drives[l] = d;
            return l;
        }
    }
    char l = mount(config, host);
    if (l) {
        config.drives[l].readonly = true;
    }
    return l;
}

const Config& current() {
    return g_current;
}

void set_current(const Config& config) {
    g_current = config;
}

}  // namespace platform::machine
