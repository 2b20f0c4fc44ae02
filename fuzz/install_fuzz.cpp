// A whole install from fuzzer bytes: an INF text, then (after a line "%%") a small medium
// and a destination that already holds files. Every section of the INF is added to the
// copy list for one destination folder, then the cost and the copy run on it. Nothing may
// change outside the destination, no temporary file may stay, a file that was there is
// either as it was or replaced whole by its verified source, and the copy's result agrees
// with what the medium and the destination allowed.
//
// The lines after "%%", each at most one of:
//   NAME:TEXT   a source file of the medium's folder holding TEXT
//   +NAME:TEXT  a file already in the destination, an hour older than the medium
//   *NAME:TEXT  a file already in the destination, as old as the medium's file of its name
//   /NAME       a folder in the destination
//   ^NAME       a link in the medium to a file outside every drive
//   |NAME       a pipe in the medium
//   >NAME       a link in the destination to that file outside every drive
//   <NAME       a link in the destination to a folder outside every drive
//   =N          N copy workers (1 to 4)
//   !           the destination's drive is write-protected
// NAME keeps only letters, digits and ".-_~" and at most 14 of them; a name that folds to
// one already made on the same side (".A" folds to "A", a hidden file of that name) is
// skipped, so that each DOS name has one host file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fixture.h"
#include "platform/dos/host_paths.h"
#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "toolkit/copier.h"
#include "toolkit/inf.h"
#include "toolkit/install.h"
#include "toolkit/libraries.h"
#include "toolkit/session.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSecret[] = "a file outside every drive";

// A user who cancels every box: a source that cannot be read ends the copy.
class Cancelling : public platform::ui::Display {
  public:
    INT16 message_box(const platform::ui::BoxRequest&) override { return IDCANCEL; }
    bool wait_input() override { return false; }
};

struct Entry {
    char type = 0;             // 'f' file, 'd' folder, 'l' link, 'p' pipe, '?' other
    std::string data;          // a file's bytes, a link's target
    struct timespec mtime {};  // a file's modification time
};

std::map<std::string, Entry> snapshot(const fs::path& root) {
    std::map<std::string, Entry> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        Entry e;
        fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            e.type = 'l';
            e.data = fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(st)) {
            e.type = 'd';
        } else if (fs::is_regular_file(st)) {
            e.type = 'f';
            struct stat sb;
            if (::lstat(it->path().c_str(), &sb) == 0) {
                e.mtime = sb.st_mtim;
            }
            std::ifstream in(it->path(), std::ios::binary);
            e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            e.type = fs::is_fifo(st) ? 'p' : '?';
        }
        // Relative by name: fs::relative would resolve a link to what it points at.
        out[it->path().lexically_relative(root).string()] = e;
    }
    return out;
}

uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

std::string clean_name(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == '~';
        if (ok && out.size() < 14) {
            out += c;
        }
    }
    if (out == "." || out == "..") {
        out.clear();
    }
    // The copy's own temporary names are its business; the fuzzer makes none.
    if (out.rfind(toolkit::install::kTempPrefix, 0) == 0) {
        out.clear();
    }
    return out;
}

// The 8.3 name DOS sees for a host name, or "" when it has none; a hidden file has one
// only when asked for.
std::string dos_form(const std::string& host, bool with_hidden = false) {
    std::string canon;
    bool hidden = false;
    if (!platform::dos::dos_name_of(host, canon, hidden) || (hidden && !with_hidden)) {
        return "";
    }
    return canon;
}

struct Setup {
    std::string inf;
    unsigned workers = 2;
    bool readonly = false;
};

// Makes the medium and the destination from the lines after "%%".
Setup build(std::string_view input, const fs::path& medium, const fs::path& dest,
            const fs::path& secret) {
    Setup s;
    size_t cut = std::string_view::npos;
    for (size_t at = 0; at < input.size();) {
        size_t end = input.find('\n', at);
        std::string_view line = input.substr(at, end == std::string_view::npos ? end : end - at);
        if (line == "%%" || line == "%%\r") {
            cut = at;
            break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    s.inf = std::string(input.substr(0, cut));
    if (cut == std::string_view::npos) {
        return s;
    }
    std::string_view rest = input.substr(cut);
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
    std::set<std::string> medium_names;
    std::set<std::string> dest_names;
    std::vector<std::string> older;
    std::vector<std::string> same_age;
    // A leading dot makes a hidden file of the same DOS name, so it folds too.
    auto claim = [](std::set<std::string>& names, const std::string& name) {
        std::string_view key = name;
        if (key.size() > 1 && key.front() == '.') {
            key.remove_prefix(1);
        }
        return !name.empty() && names.insert(toolkit::inf::upper_ascii(std::string(key))).second;
    };
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        char kind = line.front();
        if (kind == '!') {
            s.readonly = true;
            continue;
        }
        if (kind == '=') {
            s.workers = line.size() > 1 && line[1] >= '1' && line[1] <= '4'
                            ? static_cast<unsigned>(line[1] - '0')
                            : 1;
            continue;
        }
        bool marked = kind == '+' || kind == '*' || kind == '/' || kind == '^' || kind == '|' ||
                      kind == '>' || kind == '<';
        std::string_view body = marked ? line.substr(1) : line;
        size_t colon = body.find(':');
        std::string name = clean_name(body.substr(0, colon));
        std::string text(colon == std::string_view::npos ? "" : body.substr(colon + 1));
        bool to_dest = kind == '+' || kind == '*' || kind == '/' || kind == '>' || kind == '<';
        if (!claim(to_dest ? dest_names : medium_names, name)) {
            continue;
        }
        if (kind == '+' || kind == '*') {
            std::ofstream(dest / name, std::ios::binary) << text;
            (kind == '+' ? older : same_age).push_back(name);
        } else if (kind == '/') {
            fs::create_directory(dest / name);
        } else if (kind == '^') {
            fs::create_symlink(secret, medium / name);
        } else if (kind == '>') {
            fs::create_symlink(secret, dest / name);
        } else if (kind == '<') {
            fs::create_directory_symlink(secret.parent_path(), dest / name);
        } else if (kind == '|') {
            ::mkfifo((medium / name).c_str(), 0600);
        } else {
            std::ofstream(medium / name, std::ios::binary) << text;
        }
    }
    // Files made in one tick of the clock have one modification time; the copy counts a
    // file of the same size and time as its source (and no CRC-32 to check) as complete,
    // so the age of each is chosen.
    for (const std::string& name : older) {
        struct stat st;
        if (::stat((dest / name).c_str(), &st) == 0) {
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            times[1].tv_sec -= 3600;
            ::utimensat(AT_FDCWD, (dest / name).c_str(), times, 0);
        }
    }
    for (const std::string& name : same_age) {
        for (const auto& e : fs::directory_iterator(medium)) {
            std::string other = e.path().filename().string();
            if (toolkit::inf::upper_ascii(other) != toolkit::inf::upper_ascii(name)) {
                continue;
            }
            struct stat st;
            if (::lstat(e.path().c_str(), &st) == 0) {
                struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::utimensat(AT_FDCWD, (dest / name).c_str(), times, 0);
            }
        }
    }
    return s;
}

// Whether path was there before with just these bytes.
bool was_there(const std::map<std::string, Entry>& before, const std::string& path,
               const Entry& e) {
    auto it = before.find(path);
    return it != before.end() && it->second.type == e.type && it->second.data == e.data;
}

// A file of a side by its DOS name: the host name, or "" when DOS sees none (a hidden
// one only when asked for).
std::string host_of(const std::map<std::string, Entry>& side, const std::string& prefix,
                    const std::string& dos, bool with_hidden = false) {
    for (const auto& [path, e] : side) {
        if (path.rfind(prefix, 0) != 0 || path.find('/', prefix.size()) != std::string::npos) {
            continue;
        }
        if (dos_form(path.substr(prefix.size()), with_hidden) == dos) {
            return path;
        }
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fuzz::temp_folder();
    // A fresh system for each input: the window manager, like USER, hands out a class atom
    // per registration and never takes one back, so a frame opened anew 16,000 times over
    // would find none left.
    platform::reset_system();
    platform::transcript::set_sink([](const std::string&) {});
    std::error_code ec;
    for (const char* part : {"c", "d", "outside"}) {
        fs::remove_all(root / part, ec);
    }
    const fs::path medium = root / "d" / "MEDIA" / "CLIPART";
    const fs::path dest = root / "c" / "DEST";
    const fs::path secret = root / "outside" / "SECRET.TXT";
    fs::create_directories(medium);
    fs::create_directories(dest);
    fs::create_directories(root / "outside");
    std::ofstream(secret) << kSecret;

    Setup setup =
        build(std::string_view(reinterpret_cast<const char*>(data), size), medium, dest, secret);
    std::ofstream(root / "d" / "MEDIA" / "TEST.INF", std::ios::binary) << setup.inf;

    toolkit::session::reset();
    platform::machine::Config config;
    config.home = root;
    platform::machine::Drive c{'C', root / "c"};
    c.readonly = setup.readonly;
    config.drives['C'] = c;
    config.drives['D'] = {'D', root / "d"};
    config.current_drive = 'C';
    platform::machine::install(config);
    platform::ui::install(std::make_unique<Cancelling>());
    toolkit::register_libraries();
    toolkit::copier::set_workers(setup.workers);
    // A flush of the whole file system per input would make a run of minutes a few thousand
    // inputs, and no fuzzer byte can make it fail.
    toolkit::copier::set_flush(false);
    FUZZ_CHECK(toolkit::session::start_frame("Setup") == 1, "no frame");
    WORD handle = toolkit::session::toolkit_handle();
    FUZZ_CHECK(toolkit::session::start_install(handle, toolkit::session::frame_window()) == 1,
               "no install library");

    const auto before = snapshot(root);
    INT16 read = toolkit::install::read_inf("D:\\MEDIA\\TEST.INF", 1, 0);
    if (read == 1) {
        toolkit::inf::Inf inf;
        std::string error;
        FUZZ_CHECK(toolkit::inf::parse(setup.inf, inf, error), "read, yet not sound: " + error);
        for (size_t i = 0; i < inf.sections.size() && i < 8; ++i) {
            toolkit::install::add_section(inf.sections[i].name, "D:\\MEDIA\\CLIPART", "C:\\DEST");
        }
    }
    const toolkit::install::CopyList& list = toolkit::install::copy_list();
    toolkit::install::CostArea area1;
    LONG cost = toolkit::install::copy_cost(&area1, nullptr, nullptr);
    FUZZ_CHECK(cost >= 0, "a negative cost");
    uint32_t cost_files;
    std::memcpy(&cost_files, area1.data + 16, 4);
    FUZZ_CHECK(cost_files == list.items.size(), "the cost counts other files than the list");
    INT16 result = toolkit::copier::copy_files(handle);
    const auto after = snapshot(root);

    // Nothing outside the destination changed, and no temporary file stayed anywhere.
    const std::string in_dest = "c/DEST/";
    for (const auto& [path, e] : after) {
        FUZZ_CHECK(fs::path(path).filename().string().rfind(toolkit::install::kTempPrefix, 0) != 0,
                   path + " left behind");
        if (path.rfind(in_dest, 0) != 0) {
            auto was = before.find(path);
            FUZZ_CHECK(
                was != before.end() && was->second.type == e.type && was->second.data == e.data,
                path + " changed outside the destination");
        }
    }
    for (const auto& [path, e] : before) {
        FUZZ_CHECK(after.count(path), path + " is gone");
    }

    // Every item, and whether the medium and the destination let it be copied.
    bool all_placed = true;
    bool some_bad = setup.readonly;
    std::map<std::string, const toolkit::install::Item*> by_dest_name;
    for (const toolkit::install::Item& item : list.items) {
        FUZZ_CHECK(list.folders[item.dest].dos_path == "C:\\DEST", "another destination");
        FUZZ_CHECK(by_dest_name.emplace(item.name, &item).second,
                   std::string(item.name) + " listed twice for one folder");
        std::string src = host_of(before, "d/MEDIA/CLIPART/", item.name);
        const Entry* source = src.empty() ? nullptr : &before.at(src);
        bool good = source && source->type == 'f' &&
                    (!item.has_size || item.size == source->data.size()) &&
                    (!item.has_crc || item.crc == crc32_of(source->data));
        // A name held by a folder, a link or a hidden file is not replaced.
        std::string held = host_of(before, in_dest, item.name, true);
        if (!held.empty() && (before.at(held).type != 'f' || held[in_dest.size()] == '.')) {
            good = false;
        }
        some_bad = some_bad || !good;
        std::string now = host_of(after, in_dest, item.name);
        // In place: a copy of the source, or a file found complete (its source's size and
        // the INF's CRC-32, or without one its source's modification time), which stays
        // whatever the source holds.
        const Entry* got = now.empty() ? nullptr : &after.at(now);
        bool found_complete = got && source && got->data.size() == source->data.size() &&
                              was_there(before, now, *got) &&
                              (item.has_crc ? crc32_of(got->data) == item.crc
                                            : got->mtime.tv_sec == source->mtime.tv_sec &&
                                                  got->mtime.tv_nsec == source->mtime.tv_nsec);
        bool placed =
            got && got->type == 'f' && source && (got->data == source->data || found_complete);
        all_placed = all_placed && placed;
    }

    // Each file of the destination is as it was, or its item's verified source whole; the
    // copy makes nothing in a folder below it.
    for (const auto& [path, e] : after) {
        if (path.rfind(in_dest, 0) != 0 || was_there(before, path, e)) {
            continue;
        }
        FUZZ_CHECK(path.find('/', in_dest.size()) == std::string::npos,
                   path + " made below the destination");
        auto item = by_dest_name.find(dos_form(path.substr(in_dest.size())));
        FUZZ_CHECK(item != by_dest_name.end() && e.type == 'f', path + " is no file of the list");
        const toolkit::install::Item& it = *item->second;
        std::string src = host_of(before, "d/MEDIA/CLIPART/", it.name);
        FUZZ_CHECK(!src.empty() && before.at(src).type == 'f' && before.at(src).data == e.data,
                   path + " holds other bytes than its source");
        FUZZ_CHECK(!it.has_size || it.size == e.data.size(), path + ": size unchecked");
        FUZZ_CHECK(!it.has_crc || it.crc == crc32_of(e.data), path + ": CRC-32 unchecked");
        FUZZ_CHECK(e.data != kSecret, path + " holds a file from outside the drives");
    }

    // The result says what happened.
    if (result == toolkit::copier::kDone) {
        FUZZ_CHECK(all_placed, "success reported, yet a file is not in place");
    } else {
        FUZZ_CHECK(
            result == toolkit::copier::kCancelled || result == toolkit::copier::kReadFailed ||
                result == toolkit::copier::kWriteFailed || result == toolkit::copier::kCheckFailed,
            "result " + std::to_string(result));
        FUZZ_CHECK(some_bad,
                   "result " + std::to_string(result) + ", yet every file could be copied");
    }
    toolkit::session::reset();
    return 0;
}
