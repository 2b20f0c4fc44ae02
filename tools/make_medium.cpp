// Writes a sample distribution medium: clip300.inf and its clip-art in clipart/, small
// Windows metafiles drawn from a seed, so the installer has something real to copy.
//
//   make_medium DIR [--inf NAME] [--files-per-section N]

#include <cctype>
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

uint32_t crc32(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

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

int usage() {
    std::fprintf(stderr,
                 "usage: make_medium DIR [--inf clip300.inf|clip200.inf|clip500.inf] "
                 "[--files-per-section N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    fs::path dir = argv[1];
    std::string inf = "clip300.inf";
    int per_section = 4;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inf") == 0 && i + 1 < argc) {
            inf = argv[++i];
        } else if (std::strcmp(argv[i], "--files-per-section") == 0 && i + 1 < argc) {
            per_section = std::atoi(argv[++i]);
            if (per_section < 1 || per_section > 26) {
                return usage();
            }
        } else {
            return usage();
        }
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

    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "clipart", ec);
    if (ec) {
        std::fprintf(stderr, "make_medium: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::ofstream out(dir / inf, std::ios::binary);
    out << "; Sample medium of the clip-art collection, made by make_medium.\r\n";
    uint32_t seed = 1;
    for (const std::string& section : sections) {
        out << "\r\n[" << section << "]\r\n";
        for (int k = 0; k < per_section; ++k) {
            std::string stem = section == "clipart" ? "INDEX" : section;
            for (char& c : stem) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            std::string name = stem.substr(0, 6) + static_cast<char>('A' + k) + ".WMF";
            std::vector<uint8_t> picture = draw(seed++);
            std::ofstream f(dir / "clipart" / name, std::ios::binary);
            f.write(reinterpret_cast<const char*>(picture.data()),
                    static_cast<std::streamsize>(picture.size()));
            char line[64];
            std::snprintf(line, sizeof line, "%s, %zu, %08x\r\n", name.c_str(), picture.size(),
                          crc32(picture));
            out << line;
        }
        if (section == "clipart") {
            // The collection's index, which the browser opens in the destination.
            std::string index = "Ondrix clip-art collection\r\n";
            std::ofstream f(dir / "clipart" / "DIR.FLD", std::ios::binary);
            f << index;
            std::vector<uint8_t> bytes(index.begin(), index.end());
            char line[64];
            std::snprintf(line, sizeof line, "DIR.FLD, %zu, %08x\r\n", bytes.size(), crc32(bytes));
            out << line;
        }
    }
    if (!out) {
        std::fprintf(stderr, "make_medium: cannot write %s\n", (dir / inf).c_str());
        return 1;
    }
    std::printf("%s: %zu sections, %zu files\n", dir.c_str(), sections.size(),
                sections.size() * static_cast<size_t>(per_section));
    return 0;
}
