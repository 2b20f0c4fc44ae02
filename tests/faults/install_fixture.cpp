/*
 * Builds a small installation medium with contents known in advance, runs the real installer
 * against it, and compares what lands in the destination with what was expected. The constructor
 * writes the source files and the list that names them, and keeps the expected contents in
 * `files`, keyed by installed path; the checks for missing and wrong files read that map
 * afterwards. Temporary files are recognised by one name pattern, which both the walk after a run
 * and the look at a live process use. `run` goes through the sandbox, while `env` prepares the
 * same kind of run for a child started by hand.
 */
#include "tests/faults/install_fixture.h"

#include <sched.h>

#include <algorithm>
#include <regex>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace faults {

namespace {

const char* const kSections[] = {"bus01", "bus02", "bus03", "bus04", "bus05", "bus06",  "bus07",
                                 "bus08", "gov01", "map01", "gen01", "gen02", "clipart"};

std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

bool is_temporary(const std::string& name) {
    // The whole name has to match, so "~clipsetup-12-3" and "~clipsetup-probe-12" count, but a
    // user's own "~clipsetup-notes" does not.
    static const std::regex form(std::string(kTempPrefix) + "([0-9]+-[0-9]+|probe-[0-9]+)");
    return std::regex_match(name, form);
}

uint32_t crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a 1 bit. Empty data gives 0.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

Install::Install(int files_per_section, size_t size)
    : medium(box.dir("medium")),
      dest(box.dir("home/drive_c/CLIPART")),
      log(box.root() / "faults.log") {
    std::string inf = "; written by the fault tests\n";
    unsigned seed = 1;
    for (const char* section : kSections) {
        // The medium keeps all sections in one folder, so the stem has to keep names apart. The
        // first file of bus01 is BUS01000.WMF and is expected at BUS01/BUS01000.WMF; the first of
        // clipart is CLP000.WMF, directly in the destination.
        std::string stem = std::string(section) == "clipart" ? "CLP" : upper(section);
        std::string folder = std::string(section) == "clipart" ? "" : upper(section) + "/";
        inf += std::string("[") + section + "]\n";
        for (int i = 0; i < files_per_section; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%03d.WMF", stem.c_str(), i);
            std::string content(size, '\0');
            for (char& c : content) {
                // The seed runs on from file to file instead of restarting, so contents differ
                // between files of ordinary size yet repeat exactly on the next run. Unsigned
                // overflow wraps, as this generator needs.
                seed = seed * 1103515245u + 12345u;
                c = static_cast<char>(seed >> 16);
            }
            char line[64];
            std::snprintf(line, sizeof line, "%s, %zu, %08x\n", name, content.size(),
                          crc32(content));
            inf += line;
            test_support::write_file(medium / "clipart" / name, content);
            files[folder + name] = content;
        }
    }
    test_support::write_file(medium / "clip300.inf", inf);
}

void Install::put(const std::string& relative, const std::string& content) const {
    test_support::write_file(dest / relative, content);
}

std::string checksum(const std::string& content) {
    char sum[32];
    std::snprintf(sum, sizeof sum, "%08x %zu", crc32(content), content.size());
    return sum;
}

std::map<std::string, std::string> Install::checksums() const {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : test_support::snapshot(dest)) {
        if (!fs::is_directory(dest / path)) {
            out[path] = checksum(content);
        }
    }
    return out;
}

std::vector<std::string> Install::temporaries() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception; an error midway ends the walk and keeps the names found so far.
    for (auto it = fs::recursive_directory_iterator(box.home() / "drive_c", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (is_temporary(it->path().filename().string())) {
            out.push_back(it->path().string());
        }
    }
    return out;
}

std::vector<std::string> Install::wrong_files() const {
    std::vector<std::string> out;
    for (const auto& [path, content] : files) {
        // A file that is absent is passed over here and reported by `missing_files`, so a test of
        // an interrupted copy can accept the one and refuse the other.
        if (fs::exists(dest / path) && test_support::read_file(dest / path) != content) {
            out.push_back(path);
        }
    }
    return out;
}

std::vector<std::string> Install::missing_files() const {
    std::vector<std::string> out;
    for (const auto& [path, content] : files) {
        if (!fs::exists(dest / path)) {
            out.push_back(path);
        }
    }
    return out;
}

std::map<std::string, std::string> Install::env(const std::string& rules,
                                                const std::string& answers) const {
    auto e = shim_env(rules, log);
    e["PATH"] = "/usr/bin:/bin";
    e["HOME"] = box.root().string();
    e["CLIPSETUP_HOME"] = box.home().string();
    e["CLIPSETUP_TRANSCRIPT"] = (box.root() / "transcript.jsonl").string();
    fs::path file = box.file("answers.txt", answers);
    e["CLIPSETUP_ANSWERS"] = file.string();
    return e;
}

test_support::RunResult Install::run(const std::string& rules, const std::string& answers) const {
    test_support::RunOptions o;
    o.args = args();
    o.answers = answers;
    o.env = shim_env(rules, log);
    return box.run(o);
}

std::vector<std::string> being_written(pid_t pid, const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (is_temporary(it->path().filename().string())) {
            out.push_back(it->path().string());
        }
    }
    // The closing slash keeps a sibling such as CLIPART2 from passing as CLIPART.
    const std::string below = folder.string() + "/";
    const std::string deleted = " (deleted)";
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = fs::read_symlink(e.path(), ec).string();
        // A descriptor may close between the listing and this read, which sets `ec` and skips it.
        // The search for "/#" starts at the folder's own closing slash, so an unnamed file
        // directly in the folder is found as well as one deeper down. Named temporaries still in
        // place lack the " (deleted)" ending and are not counted twice.
        if (!ec && target.rfind(below, 0) == 0 && target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0 &&
            target.find("/#", below.size() - 1) != std::string::npos) {
            out.push_back(target);
        }
    }
    return out;
}

std::vector<std::string> box_texts(const test_support::RunResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.of("msgbox")) {
        out.push_back(e["text"].string);
    }
    return out;
}

bool installs_end_to_end() {
    // The trial installation runs once per process and its answer is kept. It looks for both a
    // dialog and a copy event, not at the exit code.
    static const bool runs = [] {
        Install probe(1, 10);
        auto r = probe.run("", std::string(kAskPath) + "box no\n");
        return !r.of("dialog").empty() && !r.of("copy").empty();
    }();
    return runs;
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask is asked rather than the machine's core count, so a limit set by taskset
    // is respected.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

}  // namespace faults
