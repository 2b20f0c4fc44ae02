// The toolkit's copy and cost query on a generated medium, for bench/run.sh.
//   toolkit_bench generate MEDIUM FILES MIN_BYTES MAX_BYTES SEED
//   toolkit_bench install MEDIUM DEST [durable]
//   toolkit_bench cost MEDIUM DEST
// MEDIUM becomes drive D: and DEST (an existing folder) drive C:; the medium's BENCH.INF
// lists its files in sections of 1000, each installed into a folder of its own.
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/ui/display.h"
#include "toolkit/copier.h"
#include "toolkit/install.h"
#include "toolkit/libraries.h"
#include "toolkit/session.h"

namespace fs = std::filesystem;

namespace {

// generate and start must agree on the numbering, so both build section names with section_name.
// With 1000 files a section, files 0 to 999 fall in sec0 and file 1000 opens sec1.
constexpr int kSectionFiles = 1000;

std::string section_name(int i) {
    return "sec" + std::to_string(i);
}

// Zero-padding to seven digits gives 8.3 names: file 42 becomes F0000042.WMF. That is 12
// characters and the terminator, within the 16 bytes of buf, for numbers up to 9999999.
std::string file_name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "F%07d.WMF", i);
    return buf;
}

// Writes FILES files into clipart, then BENCH.INF, which is built in memory along the way and so
// is written only after every file has succeeded. With FILES of 0 the INF holds just its comment
// line, and start will later refuse that medium for having no sections.
int generate(const fs::path& medium, long files, long min_bytes, long max_bytes, unsigned seed) {
    fs::create_directories(medium / "clipart");
    // The file's number, a long, is copied over the first bytes of each file, so a file has to be
    // at least that long, 8 bytes where long has 64 bits.
    if (min_bytes < 8 || max_bytes < min_bytes) {
        std::fprintf(stderr, "toolkit_bench: sizes must be at least 8 bytes, MIN <= MAX\n");
        return 2;
    }
    // With the same standard library, the same arguments give the same medium. The buffer takes
    // MAX_BYTES draws before the first size is drawn, so changing MAX_BYTES also changes the
    // sequence of sizes.
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<long> size_of(min_bytes, max_bytes);
    std::vector<unsigned char> data(static_cast<size_t>(max_bytes));
    for (auto& b : data) {
        b = static_cast<unsigned char>(rng());
    }
    std::string inf = "; a generated medium for the toolkit's benchmark\n";
    for (long i = 0; i < files; ++i) {
        // 2500 files give three headings, at files 0, 1000 and 2000; the last section holds 500.
        if (i % kSectionFiles == 0) {
            inf += "[" + section_name(static_cast<int>(i / kSectionFiles)) + "]\n";
        }
        size_t size = static_cast<size_t>(size_of(rng));
        // Each file differs from the others in its first bytes.
        std::memcpy(data.data(), &i, sizeof i);
        std::string name = file_name(static_cast<int>(i));
        fs::path p = medium / "clipart" / name;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as a failure too, since the INF line below states the full size and
        // checksum.
        if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size) ||
            ::close(fd) != 0) {
            std::perror(p.c_str());
            return 1;
        }
        char crc[16];
        // The checksum covers exactly the bytes written, including the file number at the front,
        // so it must be taken after the memcpy.
        std::snprintf(crc, sizeof crc, "%08x",
                      static_cast<unsigned>(libdeflate_crc32(0, data.data(), size)));
        inf += name + ", " + std::to_string(size) + ", " + crc + "\n";
    }
    FILE* f = std::fopen((medium / "BENCH.INF").c_str(), "wb");
    if (!f || std::fwrite(inf.data(), 1, inf.size(), f) != inf.size() || std::fclose(f) != 0) {
        std::perror("BENCH.INF");
        return 1;
    }
    return 0;
}

// Sets up the machine with its two drives, opens the frame and install sessions, reads the INF and
// adds its sections; the first step that fails ends it with false. main calls it before either the
// cost query or the copy.
bool start(const fs::path& medium, const fs::path& dest) {
    platform::reset_system();
    platform::machine::Config config;
    platform::machine::Drive c, d;
    c.letter = 'C';
    c.host = fs::absolute(dest);
    d.letter = 'D';
    d.host = fs::absolute(medium);
    config.drives['C'] = c;
    config.drives['D'] = d;
    config.current_drive = 'C';
    platform::machine::install(config);
    toolkit::register_libraries();
    if (!toolkit::session::start_frame("bench")) {
        return false;
    }
    if (!toolkit::session::start_install(toolkit::session::toolkit_handle(),
                                         toolkit::session::frame_window())) {
        return false;
    }
    if (!toolkit::install::read_inf("D:\\BENCH.INF", 1, 0)) {
        return false;
    }
    // Every section, in the order the INF lists them, as the installer adds its rows.
    FILE* f = std::fopen((medium / "BENCH.INF").c_str(), "rb");
    int sections = 0;
    // Counts the '[' characters that begin a line. prev starts as a newline so that a heading at
    // the very first byte would count as well, and a file that did not open leaves the count at 0.
    for (int ch, prev = '\n'; f && (ch = std::fgetc(f)) != EOF; prev = ch) {
        sections += prev == '\n' && ch == '[';
    }
    if (f) {
        std::fclose(f);
    }
    // Names are rebuilt from the count rather than read from the INF, which works because generate
    // numbers its headings from 0 without gaps.
    for (int i = 0; i < sections; ++i) {
        std::string sec = section_name(i);
        std::string dir = "C:\\" + sec;
        if (!toolkit::install::create_dir(dir.c_str(), 1) ||
            !toolkit::install::add_section(sec.c_str(), "D:\\CLIPART", dir.c_str())) {
            return false;
        }
    }
    return sections > 0;
}

}  // namespace

// Exits with 0 on success, 1 when the work failed, and 2 for a wrong command line or sizes that
// generate rejects.
int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 7) {
        return generate(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]),
                        static_cast<unsigned>(std::atol(argv[6])));
    }
    if ((mode == "install" && (argc == 4 || argc == 5)) || (mode == "cost" && argc == 4)) {
        if (!start(argv[2], argv[3])) {
            std::fprintf(stderr, "toolkit_bench: the medium cannot be installed\n");
            return 1;
        }
        if (mode == "cost") {
            toolkit::install::CostArea a{}, b{}, c{};
            long r = toolkit::install::copy_cost(&a, &b, &c);
            std::printf("cost %ld\n", r);
            return 0;
        }
        // Flushing is on only for the exact word durable; another fourth argument is accepted and
        // leaves it off.
        toolkit::copier::set_flush(argc == 5 && std::string(argv[4]) == "durable");
        INT16 r = toolkit::copier::copy_files(toolkit::session::toolkit_handle());
        if (r != 0) {
            std::fprintf(stderr, "toolkit_bench: the copy ended with %d\n", r);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: toolkit_bench generate MEDIUM FILES MIN MAX SEED\n"
                 "       toolkit_bench install MEDIUM DEST [durable]\n"
                 "       toolkit_bench cost MEDIUM DEST\n");
    return 2;
}
