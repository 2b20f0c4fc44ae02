#include "platform/launcher/machine_setup.h"

#include <optional>
#include <system_error>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/medium.h"
#include "platform/host/system.h"
#include "platform/host/text.h"

namespace fs = std::filesystem;

namespace platform::machine {

namespace {

// Why a [drives] or --drive value that is a host file does not read as a disk image, or
// "" when it does.
std::string image_problem(const Drive& d) {
    std::string reason;
    bool floppy = false;
    if (dos::open_medium_drive(d.host, reason, floppy)) {
        return "";
    }
    return "drive " + std::string(1, d.letter) + ": image file " +
           text::excerpt(d.host.string(), text::kPathExcerptBytes) + " cannot be read: " + reason;
}

// "X:\DIR\FILE.EXT": a drive, a root and 8.3 components, the last one a file name.
bool valid_program_file(const std::string& v) {
    if (v.size() < 4 || v.size() > 127 || !letter_key(v.substr(0, 1)) || v[1] != ':' ||
        v[2] != '\\') {
        return false;
    }
    std::string rest = v.substr(3);
    size_t start = 0;
    while (true) {
        size_t end = rest.find('\\', start);
        std::string comp = rest.substr(start, end - start);
        std::string canon;
        if (comp == "." || comp == ".." || !dos::canonical_component(comp, canon)) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// The longest directory DOS keeps: drive, colon, root and 63 characters.
constexpr size_t kMaxDosDirectory = 66;

// "X:\" or "X:\DIR\SUB" (a trailing backslash allowed): a directory from a drive's root.
bool valid_dos_directory(std::string v) {
    if (v.size() > kMaxDosDirectory || v.size() < 3 || !letter_key(v.substr(0, 1)) || v[1] != ':' ||
        v[2] != '\\') {
        return false;
    }
    if (v.size() > 3 && v.back() == '\\') {
        v.pop_back();
    }
    return v.size() == 3 || valid_program_file(v);
}

// [programs] path's directories, each "X:\" or "X:\DIR\SUB".
bool valid_program_path(const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        if (!valid_dos_directory(dir)) {
            return false;
        }
    }
    return true;
}

using Fault = At<std::string>;

// The first fault of the file by line: the reader's own, or one the checks that need DOS
// find on an earlier line (reading stopped at the reader's fault, so all the values it
// gave stand before it).
std::optional<Fault> first_fault(const MachineFile& f) {
    std::optional<Fault> first = f.fault;
    auto note = [&](size_t line, const std::string& what) {
        if (!first || line < first->line) {
            first = Fault{what, line};
        }
    };
    for (const At<MappedDrive>& d : f.drives) {
        const std::string problem = d.value.image ? image_problem(d.value.drive) : "";
        if (!problem.empty()) {
            note(d.line, problem);
        }
    }
    if (f.program_file && !valid_program_file(f.program_file->value)) {
        note(f.program_file->line, bad_value_message(f.program_file->value, "file", "program",
                                                     "a DOS path such as D:\\INSTALL\\SETUP.EXE"));
    }
    if (f.program_path && !valid_program_path(f.program_dirs)) {
        note(f.program_path->line,
             bad_value_message(f.program_path->value, "path", "programs",
                               "DOS directories such as C:\\WINDOWS;C:\\UTIL"));
    }
    return first;
}

std::string undefined_drive(const char* section, char letter) {
    return std::string(section) + " names drive " + std::string(1, letter) +
           ":, which [drives] does not define";
}

// The current directory cwd.X names, made canonical on its drive; false with what is wrong.
bool start_dir(const Drive& drive, const StartDir& cwd, std::string& out, std::string& what) {
    const std::string name = "cwd." + std::string(1, cwd.letter);
    dos::Resolved r;
    std::error_code ec;
    if (!fs::exists(drive.host, ec) || dos::resolve_on(drive.host, cwd.dir, r) != 0 ||
        !r.directory) {
        what = name + " " + text::excerpt(cwd.dir) + " is not a directory of drive " +
               std::string(1, cwd.letter) + ":";
        return false;
    }
    if (r.dos_path.size() - 1 > 63) {
        what = name + " is longer than DOS allows (63 characters)";
        return false;
    }
    out = r.dos_path;
    return true;
}

// The entries that name a drive, checked once every drive is known: [free] and [dos] may
// come before [drives].
std::optional<Fault> apply_drive_entries(const MachineFile& f, Config& c) {
    for (const At<FreeCap>& cap : f.free) {
        auto it = c.drives.find(cap.value.letter);
        if (it == c.drives.end()) {
            return Fault{undefined_drive("[free]", cap.value.letter), cap.line};
        }
        it->second.free_cap = cap.value.bytes;
    }
    for (const At<StartDir>& cwd : f.cwd) {
        auto it = c.drives.find(cwd.value.letter);
        std::string what;
        if (it == c.drives.end() || !start_dir(it->second, cwd.value, it->second.cwd, what)) {
            return Fault{it == c.drives.end() ? undefined_drive("[dos]", cwd.value.letter) : what,
                         cwd.line};
        }
    }
    if (f.current) {
        if (!c.drives.count(f.current->value)) {
            return Fault{undefined_drive("[dos]", f.current->value), f.current->line};
        }
        c.current_drive = f.current->value;
    } else if (!c.drives.empty() && !c.drives.count('C')) {
        // Without C: the lowest drive from C: on, else the lowest of all, stands in.
        auto it = c.drives.lower_bound('C');
        c.current_drive = it != c.drives.end() ? it->first : c.drives.begin()->first;
    }
    return std::nullopt;
}

// The machine machine.ini describes, or false with the message of its first fault.
bool make_config(const MachineFile& f, Config& c, std::string& error) {
    std::optional<Fault> fault = first_fault(f);
    if (!fault) {
        c.win_major = f.win_major;
        c.win_minor = f.win_minor;
        for (const At<MappedDrive>& d : f.drives) {
            c.drives[d.value.drive.letter] = d.value.drive;
        }
        c.smartdrv_loaded = f.smartdrv_loaded;
        c.caching = f.caching;
        if (f.program_file) {
            c.program_file = f.program_file->value;
        }
        c.runner = f.runner;
        c.program_path = f.program_dirs;
        c.builtin_programs = f.builtin_programs;
        fault = apply_drive_entries(f, c);
    }
    if (fault) {
        error = f.file + ":" + std::to_string(fault->line) + ": " + fault->value;
        return false;
    }
    return true;
}

}  // namespace

bool load(const fs::path& home_in, Config& out, std::string& error) {
    std::error_code ec;
    const fs::path home = fs::absolute(home_in, ec).lexically_normal();
    if (ec) {
        error = text::path_excerpt(home_in.string()) + ": " + ec.message();
        return false;
    }
    MachineFile file;
    Config c;
    c.home = home;
    if (!read_machine_file(home, file, error) || !make_config(file, c, error) ||
        !read_registry(home, c.registry, error)) {
        return false;
    }
    out = std::move(c);
    return true;
}

bool map_drive(Config& config, const std::string& mapping, std::string& error) {
    std::string value;
    const char letter = split_mapping(mapping, value);
    const std::string prefix = "--drive " + text::excerpt(mapping, text::kPathExcerptBytes) + ": ";
    if (!letter) {
        error =
            prefix + "expected a drive letter, '=' and a host folder or image, such as E=/media/cd";
        return false;
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) {
        error = prefix + "the working directory cannot be read: " + ec.message();
        return false;
    }
    Drive d;
    bool image = false;
    std::string what;
    // The machine's own drive_c is a folder only once made: here it must exist already.
    if (!parse_drive(cwd, fs::path(), letter, value, d, image, what) ||
        (image && !(what = image_problem(d)).empty())) {
        error = prefix + (what.empty() ? "a host folder or image is missing after '='" : what);
        return false;
    }
    config.drives[letter] = d;
    return true;
}

void install(const Config& config) {
    set_current(config);
    std::vector<dos::DriveSetup> drives;
    for (const auto& [letter, d] : config.drives) {
        drives.push_back({letter, d.host, d.readonly, d.free_cap, d.cwd});
    }
    dos::boot(drives, config.current_drive);
    pc::reset();
    registry::reset();
}

}  // namespace platform::machine
