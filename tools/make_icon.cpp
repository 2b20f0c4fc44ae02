// Draws the setup program's icon, a floppy disk whose label holds a framed picture, and
// writes it as a 32x32 16-colour .ico file: make_icon OUTPUT.ico
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 32;

// The sixteen colours of the classic VGA palette, as red, green, blue.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

enum Colour : uint8_t {
    kBlack = 0,
    kMaroon = 1,
    kGreen = 2,
    kOlive = 3,
    kNavy = 4,
    kSilver = 7,
    kGrey = 8,
    kYellow = 11,
    kBlue = 12,
    kCyan = 14,
    kWhite = 15,
};

struct Canvas {
    uint8_t pixel[kSize][kSize] = {};  // [y][x], y = 0 at the top
    bool opaque[kSize][kSize] = {};

    void fill(int x0, int y0, int x1, int y1, uint8_t colour) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                pixel[y][x] = colour;
                opaque[y][x] = true;
            }
        }
    }
    void frame(int x0, int y0, int x1, int y1, uint8_t colour) {
        fill(x0, y0, x1, y0, colour);
        fill(x0, y1, x1, y1, colour);
        fill(x0, y0, x0, y1, colour);
        fill(x1, y0, x1, y1, colour);
    }
};

Canvas draw() {
    Canvas c;
    // The disk: a navy body with a clipped top-right corner and a black outline.
    c.fill(2, 2, 29, 29, kNavy);
    c.frame(2, 2, 29, 29, kBlack);
    for (int r = 0; r < 3; ++r) {
        int y = 2 + r;
        c.pixel[y][26 + r] = kBlack;
        for (int x = 27 + r; x <= 29; ++x) {
            c.opaque[y][x] = false;
            c.pixel[y][x] = kBlack;
        }
    }
    // The metal shutter at the top, with its window.
    c.fill(9, 3, 22, 10, kSilver);
    c.frame(9, 3, 22, 10, kGrey);
    c.fill(17, 4, 20, 9, kNavy);
    // The label, and on it the picture frame: wood around a landscape.
    c.fill(5, 14, 26, 28, kWhite);
    c.frame(8, 16, 23, 27, kMaroon);
    c.frame(9, 17, 22, 26, kOlive);
    c.fill(10, 18, 21, 25, kCyan);
    c.fill(18, 19, 20, 21, kYellow);
    for (int x = 10; x <= 21; ++x) {
        // A hill whose top follows a shallow arc.
        int dx = x - 14;
        int top = 22 + (dx * dx) / 8;
        if (top <= 25) {
            c.fill(x, top, x, 25, kGreen);
        }
    }
    c.fill(10, 25, 21, 25, kGreen);
    c.fill(12, 21, 12, 23, kBlue);  // a small blue figure on the hill
    return c;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

std::vector<uint8_t> encode(const Canvas& c) {
    constexpr uint32_t kXorBytes = kSize * kSize / 2;
    constexpr uint32_t kAndBytes = kSize * 4;  // one bit a pixel, rows of 32 bits
    constexpr uint32_t kImageBytes = 40 + 16 * 4 + kXorBytes + kAndBytes;
    std::vector<uint8_t> out;
    // Directory with its single entry.
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(16);
    out.push_back(0);
    put16(out, 1);
    put16(out, 4);
    put32(out, kImageBytes);
    put32(out, 6 + 16);
    // The bitmap header: the height counts the colour image and the mask.
    put32(out, 40);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, kXorBytes + kAndBytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, 16);
    put32(out, 0);
    for (const auto& rgb : kPalette) {
        out.push_back(rgb[2]);
        out.push_back(rgb[1]);
        out.push_back(rgb[0]);
        out.push_back(0);
    }
    // Rows run bottom-up; the mask's set bits are the transparent pixels.
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; x += 2) {
            out.push_back(static_cast<uint8_t>((c.pixel[y][x] << 4) | c.pixel[y][x + 1]));
        }
    }
    for (int y = kSize - 1; y >= 0; --y) {
        for (int byte = 0; byte < 4; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (!c.opaque[y][byte * 8 + bit]) {
                    bits |= static_cast<uint8_t>(0x80 >> bit);
                }
            }
            out.push_back(bits);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    std::vector<uint8_t> bytes = encode(draw());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
