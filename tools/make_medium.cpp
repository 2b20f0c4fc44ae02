// Writes a sample distribution medium: one INF file (clip300.inf, clip200.inf or
// clip500.inf) listing every section that INF lets the installer take, each file with its
// size and CRC-32, and the files themselves in clipart/, with the collection's DIR.FLD.
// By default the files are small Windows metafiles drawn from the seed; with a size range
// they are filler of random sizes, for media large enough to measure a copy on.
//
//   make_medium DIR [--inf NAME] [--files-per-section N | --files N]
//                   [--min-size SIZE] [--max-size SIZE] [--sizes uniform|pareto]
//                   [--sections N] [--seed N]
//
// SIZE is bytes, or a number followed by K or M. Only what the tool itself writes is
// replaced in DIR (clipart/ and the three INF names), so pointing it at the wrong folder
// loses nothing else.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kSections300[] = {"bus01", "bus02", "bus03", "bus04", "bus05", "bus06",  "bus07",
                                    "bus08", "gov01", "map01", "gen01", "gen02", "clipart"};
const char* const kSections200[] = {"bus10", "bus11", "bus12", "bus13", "gov02", "gov03",
                                    "map02", "gen03", "gen04", "gen05", "bus09", "clipart"};
const char* const kInfNames[] = {"clip300.inf", "clip200.inf", "clip500.inf"};

// Names of the form STEM + 3 base-36 digits give each section this many files.
constexpr long kMaxPerSection = 36L * 36 * 36;
constexpr uint64_t kMaxSize = 1ull << 31;

// CRC-32 (polynomial EDB88320h), eight bytes a step: a gigabyte must not take long.
struct Crc32 {
    uint32_t table[8][256];
    Crc32() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
            table[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int t = 1; t < 8; ++t) {
                table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xFF];
            }
        }
    }
    uint32_t operator()(const uint8_t* p, size_t n) const {
        uint32_t crc = 0xFFFFFFFFu;
        while (n >= 8) {
            uint32_t lo = (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24) ^
                          crc;
            crc = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
                  table[4][lo >> 24] ^ table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^
                  table[0][p[7]];
            p += 8;
            n -= 8;
        }
        while (n-- > 0) {
            crc = (crc >> 8) ^ table[0][(crc ^ *p++) & 0xFF];
        }
        return ~crc;
    }
};

// splitmix64: fast, and the same bytes from the same seed on every machine.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + next() % (hi - lo + 1); }
    // Uniform in (0, 1].
    double unit() { return static_cast<double>((next() >> 11) + 1) * 0x1.0p-53; }
    // A bounded Pareto draw between lo and hi: most files small, a few large, as clip-art
    // collections have them. The shape gives a mean of about 28 KB over 2 KB to 200 KB.
    uint64_t pareto(uint64_t lo, uint64_t hi) {
        const double shape = 0.291;
        double l = static_cast<double>(lo), h = static_cast<double>(hi);
        double tail = 1.0 - std::pow(l / h, shape);
        double x = l / std::pow(1.0 - unit() * tail, 1.0 / shape);
        return std::clamp<uint64_t>(static_cast<uint64_t>(x), lo, hi);
    }
};

struct Metafile {
    std::vector<uint8_t> bytes;
    uint32_t max_record = 0;

    void word(uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    void dword(uint32_t d) {
        word(static_cast<uint16_t>(d & 0xFFFF));
        word(static_cast<uint16_t>(d >> 16));
    }
    void record(uint16_t function, std::initializer_list<int16_t> params) {
        uint32_t size = 3 + static_cast<uint32_t>(params.size());
        max_record = size > max_record ? size : max_record;
        dword(size);
        word(function);
        for (int16_t p : params) {
            word(static_cast<uint16_t>(p));
        }
    }
};

// A picture of a few filled shapes; the seed picks colours and positions.
std::vector<uint8_t> draw(uint32_t seed) {
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int16_t>((seed >> 16) & 0x7FFF);
    };
    Metafile body;
    body.record(0x020B, {0, 0});      // window origin
    body.record(0x020C, {400, 400});  // window extent (y, x)
    int shapes = 3 + next() % 4;
    for (int i = 0; i < shapes; ++i) {
        uint32_t colour =
            (static_cast<uint32_t>(next()) << 8 | static_cast<uint32_t>(next())) & 0xFFFFFF;
        // A solid brush: style, colour (two words), hatch; then select it and delete after use.
        body.record(0x02FC, {0, static_cast<int16_t>(colour & 0xFFFF),
                             static_cast<int16_t>(colour >> 16), 0});
        body.record(0x012D, {0});
        int16_t l = next() % 300, t = next() % 300;
        int16_t r = static_cast<int16_t>(l + 20 + next() % 100);
        int16_t b = static_cast<int16_t>(t + 20 + next() % 100);
        body.record(i % 2 ? 0x0418 : 0x041B, {b, r, t, l});  // ellipse or rectangle
        body.record(0x01F0, {0});                            // delete the brush
    }
    body.record(0x0000, {});  // end of file

    Metafile file;
    file.word(1);       // in memory... as a disk file it is type 1 all the same
    file.word(9);       // header words
    file.word(0x0300);  // version
    file.dword(static_cast<uint32_t>((18 + body.bytes.size()) / 2));
    file.word(1);  // objects
    file.dword(body.max_record);
    file.word(0);
    file.bytes.insert(file.bytes.end(), body.bytes.begin(), body.bytes.end());
    return file.bytes;
}

// Filler of n bytes, eight at a time.
void fill(std::vector<uint8_t>& out, size_t n, Rng& rng) {
    out.resize(n);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v = rng.next();
        std::memcpy(out.data() + i, &v, 8);
    }
    if (i < n) {
        uint64_t v = rng.next();
        std::memcpy(out.data() + i, &v, n - i);
    }
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

// The file's 8.3 name: "BUS01A.WMF" while a section has at most 26 files, else three
// base-36 digits, "BUS01A3Z.WMF". Names differ across sections, which share one folder.
std::string file_name(const std::string& section, long k, long count) {
    std::string stem = section == "clipart" ? "INDEX" : section;
    for (char& c : stem) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    stem = stem.substr(0, 5);
    if (count <= 26) {
        return stem + static_cast<char>('A' + k) + ".WMF";
    }
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return stem + digits[k / 1296] + digits[(k / 36) % 36] + digits[k % 36] + ".WMF";
}

// "20000", "2K", "200k", "1M".
bool parse_size(const char* text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || errno != 0 || text[0] == '-') {
        return false;
    }
    uint64_t unit = 1;
    if (*end == 'K' || *end == 'k') {
        unit = 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        unit = 1024 * 1024;
        ++end;
    }
    if (*end != '\0' || v > kMaxSize / unit) {
        return false;
    }
    out = v * unit;
    return true;
}

bool parse_count(const char* text, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1 || v > max) {
        return false;
    }
    out = v;
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make_medium DIR [--inf clip300.inf|clip200.inf|clip500.inf]\n"
                 "                   [--files-per-section N | --files N]\n"
                 "                   [--min-size SIZE] [--max-size SIZE]\n"
                 "                   [--sizes uniform|pareto] [--sections N] [--seed N]\n"
                 "  SIZE: bytes, or a number followed by K or M; with any size option the\n"
                 "  files are random filler of 2K to 200K unless given, else small metafiles.\n"
                 "  --sizes pareto: most files small (mean about 28K over 2K to 200K).\n"
                 "  --sections N: only the INF's first N sections (N folders).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        return usage();
    }
    fs::path dir = argv[1];
    std::string inf = "clip300.inf";
    long per_section = 4;
    long total = 0;  // 0: per_section decides
    bool sized = false;
    uint64_t min_size = 2 * 1024, max_size = 200 * 1024;
    uint64_t seed = 1;
    bool pareto = false;
    long only_sections = 0;  // 0: all of the INF's
    for (int i = 2; i < argc; ++i) {
        const char* opt = argv[i];
        const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
        if (val == nullptr) {
            return usage();
        }
        ++i;
        bool ok = true;
        if (std::strcmp(opt, "--inf") == 0) {
            inf = val;
        } else if (std::strcmp(opt, "--files-per-section") == 0) {
            ok = parse_count(val, kMaxPerSection, per_section);
        } else if (std::strcmp(opt, "--files") == 0) {
            ok = parse_count(val, kMaxPerSection * 25, total);
        } else if (std::strcmp(opt, "--min-size") == 0) {
            ok = parse_size(val, min_size);
            sized = true;
        } else if (std::strcmp(opt, "--max-size") == 0) {
            ok = parse_size(val, max_size);
            sized = true;
        } else if (std::strcmp(opt, "--sizes") == 0) {
            pareto = std::strcmp(val, "pareto") == 0;
            ok = pareto || std::strcmp(val, "uniform") == 0;
            sized = true;
        } else if (std::strcmp(opt, "--sections") == 0) {
            ok = parse_count(val, 1000, only_sections);
        } else if (std::strcmp(opt, "--seed") == 0) {
            char* end = nullptr;
            seed = std::strtoull(val, &end, 10);
            ok = end != val && *end == '\0' && val[0] != '-';
        } else {
            ok = false;
        }
        if (!ok) {
            return usage();
        }
    }
    if (sized && (min_size > max_size || min_size == 0)) {
        std::fprintf(stderr, "make_medium: --min-size must be at least 1 and at most --max-size\n");
        return 2;
    }

    std::vector<std::string> sections;
    if (inf == "clip200.inf") {
        sections.assign(std::begin(kSections200), std::end(kSections200));
    } else if (inf == "clip500.inf") {
        sections.assign(std::begin(kSections300), std::end(kSections300) - 1);
        sections.insert(sections.end(), std::begin(kSections200), std::end(kSections200));
    } else if (inf == "clip300.inf") {
        sections.assign(std::begin(kSections300), std::end(kSections300));
    } else {
        return usage();
    }

    if (only_sections > 0 && static_cast<size_t>(only_sections) < sections.size()) {
        sections.resize(static_cast<size_t>(only_sections));
    }

    // A total is spread evenly, the first sections taking one more each.
    std::vector<long> counts(sections.size(), per_section);
    if (total > 0) {
        long n = static_cast<long>(sections.size());
        if (total < n || total > kMaxPerSection * n) {
            std::fprintf(stderr, "make_medium: --files must be between %ld and %ld for %s\n", n,
                         kMaxPerSection * n, inf.c_str());
            return 2;
        }
        for (long s = 0; s < n; ++s) {
            counts[s] = total / n + (s < total % n ? 1 : 0);
        }
    }

    std::error_code ec;
    fs::remove_all(dir / "clipart", ec);
    for (const char* name : kInfNames) {
        fs::remove(dir / name, ec);
    }
    ec.clear();
    fs::create_directories(dir / "clipart", ec);
    if (ec) {
        std::fprintf(stderr, "make_medium: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }

    static const Crc32 crc32;
    Rng rng{seed};
    uint32_t picture_seed = static_cast<uint32_t>(seed);
    std::vector<uint8_t> bytes;
    std::string text = "; Sample medium of the clip-art collection, made by make_medium.\r\n";
    uint64_t files = 0, total_bytes = 0;
    auto add = [&](const std::string& name) {
        if (!write_file(dir / "clipart" / name, bytes)) {
            std::fprintf(stderr, "make_medium: cannot write %s: %s\n",
                         (dir / "clipart" / name).c_str(), std::strerror(errno));
            return false;
        }
        char line[64];
        std::snprintf(line, sizeof line, "%s, %zu, %08x\r\n", name.c_str(), bytes.size(),
                      crc32(bytes.data(), bytes.size()));
        text += line;
        ++files;
        total_bytes += bytes.size();
        return true;
    };
    for (size_t s = 0; s < sections.size(); ++s) {
        const std::string& section = sections[s];
        text += "\r\n[" + section + "]\r\n";
        for (long k = 0; k < counts[s]; ++k) {
            if (sized) {
                fill(bytes,
                     pareto ? rng.pareto(min_size, max_size) : rng.between(min_size, max_size),
                     rng);
            } else {
                bytes = draw(picture_seed++);
            }
            if (!add(file_name(section, k, counts[s]))) {
                return 1;
            }
        }
        if (section == "clipart") {
            // The collection's index, which the browser opens in the destination.
            const std::string index = "Ondrix clip-art collection\r\n";
            bytes.assign(index.begin(), index.end());
            if (!add("DIR.FLD")) {
                return 1;
            }
        }
    }
    std::ofstream out(dir / inf, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_medium: cannot write %s\n", (dir / inf).c_str());
        return 1;
    }
    std::printf("%s: %s, %zu sections, %llu files, %llu bytes\n", dir.c_str(), inf.c_str(),
                sections.size(), static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(total_bytes));
    return 0;
}
