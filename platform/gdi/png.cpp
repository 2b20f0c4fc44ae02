#include "platform/gdi/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::gdi::png {

namespace {

// Pictures larger than this are not screens of ours: refuse them before allocating.
constexpr uint32_t kMaxSide = 8192;

// libpng reports an error by a jump back to where the call began, after its message is
// kept here; its warnings (an ancillary chunk it passes over) are no concern of ours.
struct Failure {
    std::jmp_buf jump;
    char message[160] = "";
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* f = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(f->message, sizeof f->message, "%s", message);
    std::longjmp(f->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flush(png_structp) {}

// The bytes of a file in memory, handed to libpng as it asks; asking past the end is a
// file cut short.
struct Source {
    const unsigned char* data;
    size_t size;
    size_t at = 0;
};

void take(png_structp png, png_bytep out, size_t size) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (size > s->size - s->at) {
        png_error(png, "the file is cut short");
    }
    std::memcpy(out, s->data + s->at, size);
    s->at += size;
}

// Both halves below keep every object with a destructor outside the stretch a jump may
// cross: what they fill is made before and checked after.

// Writes rows (3 bytes a pixel, height of them) as an 8-bit RGB PNG into out. Each row is
// filtered with Sub: runs of one colour, which fill a screen, become zeros.
bool write_png(const unsigned char* rows, uint32_t width, uint32_t height,
               std::vector<unsigned char>* out) {
    Failure failure;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(failure.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // zlib's own defaults: libpng would take Z_FILTERED for filtered rows, which packs our
    // pictures larger and slower.
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    // The whole packed picture in few pieces, as the hand-written writer made it in one.
    png_set_compression_buffer_size(png, 1 << 16);
    png_write_info(png, info);
    const size_t stride = size_t{width} * 3;
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, rows + y * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The header of a PNG libpng has begun to read: what this reader takes, or why not.
const char* refusal(png_structp png, png_infop info) {
    if (png_get_bit_depth(png, info) != 8 ||
        (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB &&
         png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        return "only 8-bit RGB or RGBA pictures without interlace are read";
    }
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return "bad picture size";
    }
    return nullptr;
}

// The decoded picture: its size, and its rows as 3 bytes a pixel (alpha dropped).
struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> rows;
};

// Reads a whole PNG into out; false with the reason in why. The header is read and judged
// before any row is allocated, and the rows are read to the end chunk, whose absence, like
// any damage to the data, fails the read.
bool read_png(const Source& bytes, Decoded* out, char (&why)[160]) {
    Failure failure;
    Source source = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(why, sizeof why, "out of memory");
        return false;
    }
    if (setjmp(failure.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(why, sizeof why, "%s", failure.message);
        return false;
    }
    png_set_read_fn(png, &source, take);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    if (const char* refused = refusal(png, info)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(why, sizeof why, "%s", refused);
        return false;
    }
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_strip_alpha(png);
        png_read_update_info(png, info);
    }
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    const size_t stride = size_t{out->width} * 3;
    out->rows.resize(stride * out->height);
    for (uint32_t y = 0; y < out->height; ++y) {
        png_read_row(png, out->rows.data() + y * stride, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Image from(const FrameBuffer& fb) {
    return Image{kScreenWidth, kScreenHeight, fb.pixels()};
}

std::vector<unsigned char> encode(const Image& image) {
    std::vector<unsigned char> rows;
    rows.reserve(size_t(image.height) * 3 * size_t(image.width));
    for (Colour c : image.pixels) {
        rows.push_back(static_cast<unsigned char>(c >> 16));
        rows.push_back(static_cast<unsigned char>(c >> 8));
        rows.push_back(static_cast<unsigned char>(c));
    }
    std::vector<unsigned char> out;
    if (!write_png(rows.data(), static_cast<uint32_t>(image.width),
                   static_cast<uint32_t>(image.height), &out)) {
        out.clear();
    }
    return out;
}

bool decode(const std::vector<unsigned char>& file, Image& out, std::string& error) {
    out = Image{};
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    Decoded d;
    char why[160] = "";
    if (!read_png(Source{file.data(), file.size()}, &d, why)) {
        error = why;
        return false;
    }
    out.width = static_cast<int>(d.width);
    out.height = static_cast<int>(d.height);
    out.pixels.resize(size_t{d.width} * d.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const unsigned char* p = &d.rows[3 * i];
        out.pixels[i] = (Colour{p[0]} << 16) | (Colour{p[1]} << 8) | p[2];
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
