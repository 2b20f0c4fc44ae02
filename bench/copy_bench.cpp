// Drives the toolkit's install without the program or its dialog, for the copy benchmark:
// a machine whose drive D is the medium and drive C the destination folder, the toolkit's
// session, then the INF read, one copy-list entry per section, the cost query and the
// copy, every routine reached by library name and ordinal through the module table.
//
//   copy_bench MEDIUM DEST [--inf NAME] [--cost-only]
//
// MEDIUM is a host folder holding the INF file and clipart/, or a disk image of such a
// folder (read through its image drive, as an install from the image reads it); DEST a
// host folder (created) that becomes drive C; the collection goes to C:\CLIPART, laid out as the
// program lays it out. Prints the time of each step; exits 0 only when every step succeeded.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/win16.h"
#include "toolkit/copier.h"
#include "toolkit/libraries.h"

namespace fs = std::filesystem;

namespace {

struct CostArea {
    unsigned char data[32];
};

typedef INT16 (*PfnText)(LPCSTR);
typedef WORD (*PfnWord)();
typedef void (*PfnVoid)();
typedef HWND (*PfnHwnd)();
typedef INT16 (*PfnWordHwnd)(WORD, HWND);
typedef INT16 (*PfnTextIntInt)(LPCSTR, INT16, INT16);
typedef INT16 (*PfnTextInt)(LPCSTR, INT16);
typedef INT16 (*PfnText3)(LPCSTR, LPCSTR, LPCSTR);
typedef LONG (*PfnCost)(CostArea*, CostArea*, CostArea*);
typedef INT16 (*PfnHandle)(WORD);

// A routine the toolkit does not export ends the run here, naming it.
template <typename Fn>
Fn routine(const char* lib, WORD ordinal) {
    HMODULE module = GetModuleHandle(lib);
    FARPROC proc = module ? GetProcAddress(module, MAKEINTRESOURCE(ordinal)) : nullptr;
    if (proc == nullptr) {
        std::fprintf(stderr, "copy_bench: the toolkit does not export %s %u\n", lib, ordinal);
        std::exit(2);
    }
    return reinterpret_cast<Fn>(proc);
}

// The INF file's text as drive D: holds it, whatever kind of medium that is; false when
// there is no such file.
bool read_inf(const std::string& name, std::string& out) {
    std::unique_ptr<platform::dos::File> file;
    if (platform::dos::open_for_reading("D:\\" + name, file) != 0) {
        return false;
    }
    out.assign(file->size(), '\0');
    size_t got = 0;
    while (got < out.size()) {
        long n = file->read_at(got, out.data() + got, out.size() - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The section names of the INF file, in order: the benchmark adds every section once.
std::vector<std::string> inf_sections(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] != '[') {
            continue;
        }
        size_t e = line.find(']', b);
        if (e != std::string::npos && e > b + 1) {
            out.push_back(line.substr(b + 1, e - b - 1));
        }
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int usage() {
    std::fprintf(
        stderr,
        "usage: copy_bench MEDIUM DEST [--inf NAME] [--cost-only] [--no-flush] [--workers N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    fs::path medium = fs::absolute(argv[1]);
    fs::path dest = fs::absolute(argv[2]);
    std::string inf;
    bool cost_only = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cost-only") == 0) {
            cost_only = true;
        } else if (std::strcmp(argv[i], "--no-flush") == 0) {
            toolkit::copier::set_flush(false);
        } else if (std::strcmp(argv[i], "--inf") == 0 && i + 1 < argc) {
            inf = argv[++i];
        } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            toolkit::copier::set_workers(static_cast<unsigned>(std::atoi(argv[++i])));
        } else {
            return usage();
        }
    }
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) {
        std::fprintf(stderr, "copy_bench: %s: %s\n", dest.c_str(), ec.message().c_str());
        return 2;
    }

    platform::reset_system();
    platform::machine::Config config;
    config.home = dest;
    config.drives['C'] = {'C', dest};
    config.drives['D'] = {'D', medium};
    config.current_drive = 'C';
    platform::machine::install(config);
    toolkit::register_libraries();

    std::string inf_text;
    if (inf.empty()) {
        for (const char* name : {"clip500.inf", "clip300.inf", "clip200.inf"}) {
            if (read_inf(name, inf_text)) {
                inf = name;
                break;
            }
        }
    }
    if (inf.empty() || !read_inf(inf, inf_text)) {
        std::fprintf(stderr, "copy_bench: no INF file in %s\n", medium.c_str());
        return 2;
    }
    std::vector<std::string> sections = inf_sections(inf_text);
    std::string().swap(inf_text);  // the toolkit reads its own copy: not held through the copy

    if (routine<PfnText>("MSSHLSTF", 6)("") == 0) {
        std::fprintf(stderr, "copy_bench: the toolkit's frame did not start\n");
        return 1;
    }
    WORD handle = routine<PfnWord>("MSSHLSTF", 7)();
    HWND frame = routine<PfnHwnd>("MSSHLSTF", 11)();
    if (routine<PfnWordHwnd>("MSINSSTF", 67)(handle, frame) == 0) {
        std::fprintf(stderr, "copy_bench: the install library did not start\n");
        return 1;
    }
    auto fail = [](const char* what) {
        std::fprintf(stderr, "copy_bench: %s failed\n", what);
        return 1;
    };

    auto t = std::chrono::steady_clock::now();
    std::string inf_path = "D:\\" + inf;
    if (routine<PfnTextIntInt>("MSCOMSTF", 133)(inf_path.c_str(), 1, 0) == 0) {
        return fail("reading the INF file (MSCOMSTF 133)");
    }
    double read_s = seconds_since(t);

    t = std::chrono::steady_clock::now();
    const std::string root = "C:\\CLIPART";
    auto make_dir = routine<PfnTextInt>("MSINSSTF", 8);
    auto add_section = routine<PfnText3>("MSCOMSTF", 140);
    if (make_dir(root.c_str(), 1) == 0) {
        return fail("creating C:\\CLIPART (MSINSSTF 8)");
    }
    for (const std::string& section : sections) {
        std::string to = root;
        // As the program does: "clipart" straight into the destination, the rest each
        // into a folder of its own.
        if (section != "clipart") {
            to += "\\" + section;
            if (make_dir(to.c_str(), 1) == 0) {
                return fail(("creating " + to + " (MSINSSTF 8)").c_str());
            }
        }
        if (add_section(section.c_str(), "D:\\clipart", to.c_str()) == 0) {
            return fail(("adding section " + section + " (MSCOMSTF 140)").c_str());
        }
    }
    double list_s = seconds_since(t);

    static CostArea areas[3];
    t = std::chrono::steady_clock::now();
    LONG cost = routine<PfnCost>("MSINSSTF", 49)(&areas[0], &areas[1], &areas[2]);
    double cost_s = seconds_since(t);
    std::printf("sections=%zu read_s=%.3f list_s=%.3f cost_s=%.3f cost=%ld", sections.size(),
                read_s, list_s, cost_s, static_cast<long>(cost));
    if (cost > 0) {
        std::printf("\n");
        return fail("the cost query (not enough space)");
    }

    INT16 copied = 0;
    if (!cost_only) {
        t = std::chrono::steady_clock::now();
        copied = routine<PfnHandle>("MSINSSTF", 35)(routine<PfnWord>("MSSHLSTF", 7)());
        std::printf(" copy_s=%.3f copy=%d", seconds_since(t), copied);
    }
    std::printf("\n");
    routine<PfnVoid>("MSSHLSTF", 9)();
    routine<PfnVoid>("MSINSSTF", 10)();
    if (copied > 0) {
        return fail("the copy (MSINSSTF 35)");
    }
    return 0;
}
