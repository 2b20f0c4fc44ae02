// Writes a sample distribution medium: one INF file (clip300.inf, clip200.inf or
// clip500.inf) listing every section that INF lets the installer take, each file with its
// size and CRC-32, and the files themselves in clipart/, with the collection's DIR.FLD.
// By default the files are little Windows metafile drawings (shapes, colours and the
// file's name as a label), different for each file and fixed by the seed; with a size range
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
        record(function, std::vector<int16_t>(params));
    }
    void record(uint16_t function, const std::vector<int16_t>& params) {
        uint32_t size = 3 + static_cast<uint32_t>(params.size());
        max_record = size > max_record ? size : max_record;
        dword(size);
        word(function);
        for (int16_t p : params) {
            word(static_cast<uint16_t>(p));
        }
    }
};

// Windows metafile records the pictures use, by function number.
enum : uint16_t {
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetPolyFillMode = 0x0106,
    kSetTextAlign = 0x012E,
    kSelectObject = 0x012D,
    kDeleteObject = 0x01F0,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreatePen = 0x02FA,
    kCreateFont = 0x02FB,
    kCreateBrush = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kTextOut = 0x0521,
    kRoundRect = 0x061C,
};

// Colours a clip-art of the time would use: bright, and a few darker ones.
constexpr uint32_t kPalette[] = {0x0000FF, 0x00C000, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                                 0x0080FF, 0x8000FF, 0x008080, 0x800000, 0x808000, 0x4080C0};
constexpr int16_t kWidth = 400;  // the picture's window, in its own units
constexpr int16_t kHeight = 300;

int16_t lo(uint32_t colour) {
    return static_cast<int16_t>(colour & 0xFFFF);
}
int16_t hi(uint32_t colour) {
    return static_cast<int16_t>(colour >> 16);
}

// A little drawing: a sky and ground, a few outlined shapes, a line across, and the
// file's name as a label. The seed picks shapes, colours and places, so every file of a
// medium differs and the same seed makes the same medium.
std::vector<uint8_t> draw(uint64_t seed, const std::string& label) {
    Rng rng{seed};
    auto pick = [&rng](int lo_v, int hi_v) {
        return static_cast<int16_t>(
            rng.between(static_cast<uint64_t>(lo_v), static_cast<uint64_t>(hi_v)));
    };
    auto colour = [&rng] { return kPalette[rng.next() % (sizeof kPalette / sizeof kPalette[0])]; };
    Metafile body;
    // Objects take the lowest free slot: the pen 0, the brush 1, the font 2.
    auto pen = [&](uint32_t c, int16_t width) {
        body.record(kCreatePen, {0, width, 0, lo(c), hi(c)});
        body.record(kSelectObject, {0});
    };
    auto brush = [&](uint32_t c) {
        body.record(kCreateBrush, {0, lo(c), hi(c), 0});
        body.record(kSelectObject, {1});
    };
    auto done = [&] {
        body.record(kDeleteObject, {0});
        body.record(kDeleteObject, {1});
    };
    body.record(kSetMapMode, {8});  // anisotropic: the window is the whole picture
    body.record(kSetWindowOrg, {0, 0});
    body.record(kSetWindowExt, {kHeight, kWidth});
    body.record(kSetBkMode, {1});        // transparent
    body.record(kSetPolyFillMode, {2});  // winding

    const uint32_t sky = rng.next() % 2 ? 0xFFF0D0 : 0xF0FFF0;  // 0x00BBGGRR, pale
    pen(sky, 1);
    brush(sky);
    body.record(kRectangle, {kHeight, kWidth, 0, 0});
    done();
    const uint32_t ground = rng.next() % 2 ? 0x40A040 : 0x80C0E0;
    pen(ground, 1);
    brush(ground);
    body.record(kRectangle, {kHeight, kWidth, static_cast<int16_t>(kHeight - 70), 0});
    done();

    const int shapes = 3 + static_cast<int>(rng.next() % 4);
    for (int i = 0; i < shapes; ++i) {
        pen(0x000000, 3);
        brush(colour());
        const int16_t w = pick(50, 140), h = pick(40, 120);
        const int16_t l = pick(10, kWidth - 10 - w), t = pick(10, kHeight - 60 - h);
        const int16_t r = static_cast<int16_t>(l + w), b = static_cast<int16_t>(t + h);
        switch (rng.next() % 5) {
            case 0:
                body.record(kRectangle, {b, r, t, l});
                break;
            case 1:
                body.record(kEllipse, {b, r, t, l});
                break;
            case 2:
                body.record(kRoundRect,
                            {static_cast<int16_t>(h / 3), static_cast<int16_t>(w / 3), b, r, t, l});
                break;
            case 3:  // a triangle
                body.record(kPolygon, {3, static_cast<int16_t>(l + w / 2), t, r, b, l, b});
                break;
            default: {  // a five-pointed star, drawn as one winding line
                const int16_t cx = static_cast<int16_t>(l + w / 2),
                              cy = static_cast<int16_t>(t + h / 2);
                const int16_t rx = static_cast<int16_t>(w / 2), ry = static_cast<int16_t>(h / 2);
                // The points of a star, every second of five round the circle (sin, cos x 1000).
                static const int16_t kSin[] = {0, 588, -951, 951, -588};
                static const int16_t kCos[] = {-1000, 809, -309, -309, 809};
                std::vector<int16_t> p = {5};
                for (int k = 0; k < 5; ++k) {
                    p.push_back(static_cast<int16_t>(cx + rx * kSin[k] / 1000));
                    p.push_back(static_cast<int16_t>(cy + ry * kCos[k] / 1000));
                }
                body.record(kPolygon, p);
            }
        }
        done();
    }
    // A line across the picture, and one straight stroke.
    pen(colour(), 4);
    brush(0xFFFFFF);
    std::vector<int16_t> wave = {6};
    for (int k = 0; k < 6; ++k) {
        wave.push_back(static_cast<int16_t>(20 + k * 72));
        wave.push_back(pick(kHeight - 110, kHeight - 80));
    }
    body.record(kPolyline, wave);
    body.record(kMoveTo, {pick(20, 60), pick(20, 120)});
    body.record(kLineTo, {pick(20, 60), pick(280, 380)});
    done();

    // The label: the file's name, centred on the ground.
    std::vector<int16_t> font = {-36, 0, 0, 0, 700, 0, 0, 0, 0};
    const char face[] = "Arial";
    for (size_t k = 0; k < 32; k += 2) {
        const uint8_t a = k < sizeof face ? static_cast<uint8_t>(face[k]) : 0;
        const uint8_t b = k + 1 < sizeof face ? static_cast<uint8_t>(face[k + 1]) : 0;
        font.push_back(static_cast<int16_t>(a | b << 8));
    }
    body.record(kCreateFont, font);
    body.record(kSelectObject, {0});
    body.record(kSetTextColor, {0, 0});
    body.record(kSetTextAlign, {6});  // centred, top
    std::vector<int16_t> text = {static_cast<int16_t>(label.size())};
    for (size_t k = 0; k < label.size(); k += 2) {
        const uint8_t a = static_cast<uint8_t>(label[k]);
        const uint8_t b = k + 1 < label.size() ? static_cast<uint8_t>(label[k + 1]) : 0;
        text.push_back(static_cast<int16_t>(a | b << 8));
    }
    text.push_back(static_cast<int16_t>(kHeight - 52));
    text.push_back(static_cast<int16_t>(kWidth / 2));
    body.record(kTextOut, text);
    body.record(kDeleteObject, {0});
    body.record(0x0000, {});  // end of file

    Metafile file;
    file.word(1);  // a disk file
    file.word(9);  // header words
    file.word(0x0300);
    file.dword(static_cast<uint32_t>((18 + body.bytes.size()) / 2));
    file.word(2);  // objects: a pen and a brush at once, or the font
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
    // Each picture's own seed, from the medium's: the same medium from the same seed.
    Rng pictures{seed ^ 0x5DEECE66Dull};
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
                const std::string name = file_name(section, k, counts[s]);
                bytes = draw(pictures.next(), name.substr(0, name.find('.')));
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
