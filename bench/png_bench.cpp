// The PNG writer and reader measured beside the hand-written codec they replaced (kept
// here, as it was, for the comparison), on the same pictures in the same run, the two
// alternating round by round; the table gives medians (bench/png.sh runs it):
//
//   png_bench MEDIUM_DIR SCREENS_DIR [--rounds R]
//
// The pictures: every .wmf of MEDIUM_DIR (the sample medium of tools/make_medium) drawn as
// a 96 x 96 thumbnail 4 x 4 supersampled, as the gallery draws them, and the same drawn
// on a 640 x 480 screen; and every .png of SCREENS_DIR (the reviewed screenshots of the
// tests), read once with libpng. Each round encodes every picture, then decodes what it
// encoded, with one codec and then the other; both must give back every pixel. Times are
// the thread's CPU time.
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/gdi/png.h"

namespace fs = std::filesystem;
namespace png = platform::gdi::png;
namespace mf = platform::gdi::metafile;
using platform::gdi::Colour;

namespace handwritten {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Pictures larger than this are not screens of ours: refuse them before allocating.
constexpr uint32_t kMaxSide = 8192;

// Writes the most significant byte first whatever the host's byte order, as PNG stores its
// integers: 640 (0x280) becomes 00 00 02 80.
void put32(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// The caller must make sure four bytes are there. Each shifted byte is widened to unsigned first,
// because a byte of 0x80 or more shifted by 24 as a signed int would reach the sign bit.
uint32_t get32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Appends one whole chunk, 12 bytes longer than its data. The length field counts the data alone,
// while the checksum covers type and data but not the length, which is why start is taken after
// the length is written.
void chunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data,
           size_t size) {
    put32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, static_cast<uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Picks whichever of left, above and above-left lies nearest to a + b - c. Ties must go to a, then
// b, or rows filtered by another encoder decode wrongly. With a=10, b=20, c=15 the estimate is 15,
// the distances are 5, 5 and 0, and c is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
}

std::vector<unsigned char> encode(const png::Image& image) {
    // Each row filtered with Sub: runs of one colour, which fill a screen, become zeros.
    std::vector<unsigned char> raw;
    // One filter byte plus three bytes a pixel for each row: a 96 x 96 thumbnail takes 96 x 289 =
    // 27,744 bytes.
    raw.reserve(size_t(image.height) * (1 + 3 * size_t(image.width)));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(1);
        // Starts again at zero on each row, since the reader takes the pixel before the first one
        // as zero; a colour carried over from the row above would spoil the row.
        Colour left = 0;
        for (int x = 0; x < image.width; ++x) {
            const Colour c = image.pixels[size_t(y) * image.width + x];
            for (int shift = 16; shift >= 0; shift -= 8) {
                // The mask drops the higher channels and makes the difference modulo 256: 10 after
                // 250 is stored as 16, and the decoder's 250 + 16 = 266 wraps back to 10.
                raw.push_back(static_cast<unsigned char>(((c >> shift) - (left >> shift)) & 0xFF));
            }
            left = c;
        }
    }
    // The worst-case size, so that even data that will not compress fits. compress2 then replaces
    // packed_size with the length really used, to which the buffer is cut.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
              Z_DEFAULT_COMPRESSION);
    packed.resize(packed_size);

    std::vector<unsigned char> out(kSignature, kSignature + 8);
    std::vector<unsigned char> header;
    put32(header, static_cast<uint32_t>(image.width));
    put32(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no interlace
    chunk(out, "IHDR", header.data(), header.size());
    chunk(out, "IDAT", packed.data(), packed.size());
    chunk(out, "IEND", nullptr, 0);
    return out;
}

// Gathers the compressed data from the chunks first, then inflates it in one go and undoes the row
// filters. On failure error says why, and out is not to be used: a bad row filter leaves it sized
// and partly filled.
bool decode(const std::vector<unsigned char>& file, png::Image& out, std::string& error) {
    out = png::Image{};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<unsigned char> packed;
    bool header = false, end = false;
    for (size_t pos = 8; pos < file.size() && !end;) {
        // The 12 bytes are length, type and checksum, the least a chunk can take. Checking them
        // first keeps the subtraction in the next length test from wrapping below zero.
        if (file.size() - pos < 12) {
            error = "a chunk is cut short";
            return false;
        }
        const uint32_t length = get32(&file[pos]);
        if (length > file.size() - pos - 12) {
            error = "a chunk is cut short";
            return false;
        }
        const unsigned char* type = &file[pos + 4];
        const unsigned char* data = &file[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13) {
                error = "bad header";
                return false;
            }
            width = get32(data);
            height = get32(data + 4);
            const int depth = data[8], colour_type = data[9], interlace = data[12];
            if (depth != 8 || (colour_type != 2 && colour_type != 6) || interlace != 0 ||
                data[10] != 0 || data[11] != 0) {
                error = "only 8-bit RGB or RGBA pictures without interlace are read";
                return false;
            }
            // With both sides held to 8192, the unpacked rows take at most 8192 x (8192 x 4 + 1)
            // bytes, about 268 million.
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
                error = "bad picture size";
                return false;
            }
            channels = colour_type == 2 ? 3 : 4;
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The compressed stream may be split between IDAT chunks at any byte, so the pieces
            // are joined before anything is inflated.
            packed.insert(packed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            end = true;
        }
        // Chunks of other types are passed over by their length alone.
        pos += 12 + size_t{length};
    }
    if (!header || !end) {
        error = header ? "no end chunk" : "no header";
        return false;
    }
    const size_t stride = size_t{width} * channels;
    std::vector<unsigned char> raw(size_t{height} * (stride + 1));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    // The buffer holds exactly the rows the header promises: longer data makes uncompress fail,
    // and shorter data is caught by comparing raw_size.
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) !=
            Z_OK ||
        raw_size != raw.size()) {
        error = "the picture data is damaged";
        return false;
    }
    // The zeros stand in for the row above the first one, so the filters that look upwards need no
    // special case.
    std::vector<unsigned char> prev(stride, 0), cur(stride);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* line = &raw[y * (stride + 1)];
        const int filter = line[0];
        if (filter > 4) {
            error = "bad row filter";
            return false;
        }
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours are the same channel of the pixel to the left, above and above-left,
            // hence the step of 3 or 4 bytes. They are taken from rows already decoded, not from
            // the filtered bytes.
            const int a = i >= size_t(channels) ? cur[i - channels] : 0;
            const int b = prev[i];
            const int c = i >= size_t(channels) ? prev[i - channels] : 0;
            // The sums are made in int, so the average filter does not wrap: 101 and 200 give 150.
            // Only the final cast to a byte reduces modulo 256.
            const int predictor = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                                : paeth(a, b, c);
            cur[i] = static_cast<unsigned char>(line[1 + i] + predictor);
        }
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &cur[x * channels];
            // Packs red, green and blue from the top down, the order in which encode takes them
            // apart; a fourth byte, the alpha, is dropped.
            out.pixels[size_t{y} * width + x] = (Colour{p[0]} << 16) | (Colour{p[1]} << 8) | p[2];
        }
        // The finished row becomes the row above; the old one is reused and wholly overwritten by
        // the next pass.
        std::swap(prev, cur);
    }
    return true;
}

}  // namespace handwritten

namespace {

// Gives both codecs one shape, so that the same timing code runs either of them.
struct Codec {
    const char* name;
    std::function<std::vector<unsigned char>(const png::Image&)> encode;
    std::function<bool(const std::vector<unsigned char>&, png::Image&, std::string&)> decode;
};

// Totals for one codec over the whole set of pictures, not for each picture.
struct Round {
    double encode_ms = 0, decode_ms = 0;
    size_t bytes = 0;
};

// The time this thread has run, in ms: the figures stay comparable on a busy machine,
// where wall time mostly measures the other processes.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// All pictures are encoded before any is decoded, so that each half is timed as one stretch. The
// pixel comparison falls inside the decoding time, for both codecs alike. A picture that does not
// come back ends the program, so no table is printed for a codec that loses pixels.
Round one_round(const Codec& c, const std::vector<png::Image>& pictures) {
    Round r;
    std::vector<std::vector<unsigned char>> files;
    files.reserve(pictures.size());
    double t = cpu_ms();
    for (const png::Image& p : pictures) {
        files.push_back(c.encode(p));
    }
    r.encode_ms = cpu_ms() - t;
    t = cpu_ms();
    png::Image back;
    std::string error;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!c.decode(files[i], back, error) || back.pixels != pictures[i].pixels) {
            std::fprintf(stderr, "png_bench: %s does not give picture %zu back: %s\n", c.name, i,
                         error.c_str());
            std::exit(1);
        }
    }
    r.decode_ms = cpu_ms() - t;
    for (const auto& f : files) {
        r.bytes += f.size();
    }
    return r;
}

// Sorts its own copy. The list must not be empty; an even count gives the upper of the two middle
// values, so four rounds report the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char* what, const std::vector<png::Image>& pictures, int rounds) {
    const Codec codecs[2] = {
        {"hand-written", handwritten::encode, handwritten::decode},
        {"libpng", png::encode, png::decode},
    };
    // Indexed by codec, not by turn, so the changing order never mixes the two columns.
    std::vector<double> enc[2], dec[2];
    size_t bytes[2] = {0, 0};
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const int c = (r + k) % 2;  // alternate which goes first
            const Round got = one_round(codecs[c], pictures);
            enc[c].push_back(got.encode_ms);
            dec[c].push_back(got.decode_ms);
            // Replaced each round rather than added up: the table shows the size of one pass over
            // the pictures.
            bytes[c] = got.bytes;
        }
    }
    std::printf("%-34s %10s %10s\n", what, codecs[0].name, codecs[1].name);
    std::printf("  %-32s %10.1f %10.1f\n", "encode, CPU ms (median)", median(enc[0]),
                median(enc[1]));
    std::printf("  %-32s %10.1f %10.1f\n", "decode, CPU ms (median)", median(dec[0]),
                median(dec[1]));
    std::printf("  %-32s %10zu %10zu\n", "bytes written", bytes[0], bytes[1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: png_bench MEDIUM_DIR SCREENS_DIR [--rounds R]\n");
        return 2;
    }
    int rounds = 5;
    // The option is recognised only straight after the two folders. A value that is not a number
    // reads as 0 and is raised to 1, which keeps the medians from meeting an empty list.
    if (argc >= 5 && std::strcmp(argv[3], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[4]));
    }
    std::vector<png::Image> thumbs, drawn_screens, screens;
    std::vector<fs::path> wmfs;
    for (const auto& e : fs::recursive_directory_iterator(argv[1])) {
        std::string ext = e.path().extension().string();
        // Lowering the extension lets CLIP.WMF from a DOS-style medium match as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".wmf") {
            wmfs.push_back(e.path());
        }
    }
    // Directory order is unspecified; sorting gives each run the same sequence of pictures.
    std::sort(wmfs.begin(), wmfs.end());
    for (const fs::path& p : wmfs) {
        const mf::Loaded l = mf::load_file(p.string());
        // A metafile that does not load is left out of both lists, so they stay equally long and
        // the check for empty thumbs below covers drawn_screens too.
        if (l) {
            thumbs.push_back(mf::render(*l.file, 96, 96, 4));
            drawn_screens.push_back(mf::render(*l.file, 640, 480, 1));
        }
    }
    // Unlike the medium, this folder is read without its subfolders, and a picture that libpng
    // cannot read is skipped.
    for (const auto& e : fs::directory_iterator(argv[2])) {
        png::Image img;
        std::string error;
        if (e.path().extension() == ".png" && png::read_file(e.path().string(), img, error)) {
            screens.push_back(std::move(img));
        }
    }
    if (thumbs.empty() || screens.empty()) {
        std::fprintf(stderr, "png_bench: no pictures (%zu metafiles, %zu screens)\n", thumbs.size(),
                     screens.size());
        return 1;
    }
    std::printf("PNG codecs, %d rounds, alternating\n", rounds);
    char what[96];
    std::snprintf(what, sizeof what, "%zu thumbnails 96 x 96", thumbs.size());
    measure(what, thumbs, rounds);
    std::snprintf(what, sizeof what, "%zu pictures drawn 640 x 480", drawn_screens.size());
    measure(what, drawn_screens, rounds);
    std::snprintf(what, sizeof what, "%zu screenshots 640 x 480", screens.size());
    measure(what, screens, rounds);
    return 0;
}
