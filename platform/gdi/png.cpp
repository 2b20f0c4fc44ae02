#include "platform/gdi/png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::gdi::png {

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Pictures larger than this are not screens of ours: refuse them before allocating.
constexpr uint32_t kMaxSide = 8192;

void put32(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

uint32_t get32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void chunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data,
           size_t size) {
    put32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, static_cast<uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
}

}  // namespace

Image from(const FrameBuffer& fb) {
    return Image{kScreenWidth, kScreenHeight, fb.pixels()};
}

std::vector<unsigned char> encode(const Image& image) {
    // Each row filtered with Sub: runs of one colour, which fill a screen, become zeros.
    std::vector<unsigned char> raw;
    raw.reserve(size_t(image.height) * (1 + 3 * size_t(image.width)));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(1);
        Colour left = 0;
        for (int x = 0; x < image.width; ++x) {
            const Colour c = image.pixels[size_t(y) * image.width + x];
            for (int shift = 16; shift >= 0; shift -= 8) {
                raw.push_back(static_cast<unsigned char>(((c >> shift) - (left >> shift)) & 0xFF));
            }
            left = c;
        }
    }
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

bool decode(const std::vector<unsigned char>& file, Image& out, std::string& error) {
    out = Image{};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<unsigned char> packed;
    bool header = false, end = false;
    for (size_t pos = 8; pos < file.size() && !end;) {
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
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
                error = "bad picture size";
                return false;
            }
            channels = colour_type == 2 ? 3 : 4;
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            packed.insert(packed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            end = true;
        }
        pos += 12 + size_t{length};
    }
    if (!header || !end) {
        error = header ? "no end chunk" : "no header";
        return false;
    }
    const size_t stride = size_t{width} * channels;
    std::vector<unsigned char> raw(size_t{height} * (stride + 1));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) !=
            Z_OK ||
        raw_size != raw.size()) {
        error = "the picture data is damaged";
        return false;
    }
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
            const int a = i >= size_t(channels) ? cur[i - channels] : 0;
            const int b = prev[i];
            const int c = i >= size_t(channels) ? prev[i - channels] : 0;
            const int predictor = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                                : paeth(a, b, c);
            cur[i] = static_cast<unsigned char>(line[1 + i] + predictor);
        }
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &cur[x * channels];
            out.pixels[size_t{y} * width + x] = (Colour{p[0]} << 16) | (Colour{p[1]} << 8) | p[2];
        }
        std::swap(prev, cur);
    }
    return true;
}

bool write_file(const std::string& path, const Image& image, std::string& error) {
    const std::vector<unsigned char> bytes = encode(image);
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        error = path + ": the write failed";
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

bool read_file(const std::string& path, Image& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!decode(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace platform::gdi::png
