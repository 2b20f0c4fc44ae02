/*
 * Supplies icons as two parallel row-by-row arrays, colours and opacity flags, and paints them
 * onto the frame buffer. The system icons are drawn in code on a small canvas of palette indices
 * and converted once. Program icons come from a resource block: a group entry is picked, its image
 * is found by number and the bitmap is decoded. Both routes end in the same Icon form, so one
 * drawing routine serves them.
 */
#include "platform/gdi/icons.h"

#include <cstring>
#include <string>

#include "platform/kernel/resources.h"
#include "platform/win16/little_endian.h"

namespace platform::gdi {

namespace {

constexpr int kSize = 32;
// Lies outside the sixteen palette indices, so it can mark an untouched pixel without clashing
// with a colour.
constexpr uint8_t kClear = 0xFF;

// VGA palette indices.
enum : uint8_t {
    kBlackI = 0,
    kGreyI = 8,
    kSilverI = 7,
    kRedI = 9,
    kYellowI = 11,
    kBlueI = 12,
    kWhiteI = 15,
};

// Later drawing overwrites earlier drawing, so the background shape has to come before the picture
// on it. Pixels nobody touched become transparent.
struct Canvas {
    uint8_t px[kSize][kSize];
    Canvas() { std::memset(px, kClear, sizeof px); }

    // A disc of radius r around the centre of the 32x32 square, with an outline.
    void disc(int r, uint8_t fill, uint8_t outline) {
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Twice the distance from the square's centre (15.5, 15.5).
                const int dx = 2 * x - 31, dy = 2 * y - 31;
                const int d2 = dx * dx + dy * dy;
                // Distances are doubled, so the radius is too. For r = 15 the limit is 900: the
                // pixel at 15, 1 gives 1 + 841 = 842 and is inside, and as that exceeds 4 * 14 *
                // 14 = 784 it belongs to the outline.
                if (d2 <= 4 * r * r) {
                    px[y][x] = d2 > 4 * (r - 1) * (r - 1) ? outline : fill;
                }
            }
        }
    }
    // A picture drawn in rows of '#' (the colour given) and '.' (left alone), its top
    // left corner at x, y.
    void art(int x, int y, const char* const* rows, int count, uint8_t c) {
        for (int r = 0; r < count; ++r) {
            for (int i = 0; rows[r][i]; ++i) {
                if (rows[r][i] == '#') {
                    px[y + r][x + i] = c;
                }
            }
        }
    }
    Icon icon() const {
        Icon out;
        out.width = out.height = kSize;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const bool on = px[y][x] != kClear;
                out.pixels.push_back(on ? kVgaPalette[px[y][x]] : 0);
                out.opaque.push_back(on ? 1 : 0);
            }
        }
        return out;
    }
};

// A stop sign: a red octagon with a white rim and the word on it.
Icon draw_hand() {
    Canvas c;
    for (int y = 1; y < 31; ++y) {
        for (int x = 1; x < 31; ++x) {
            // The octagon: the square with its corners cut at 45 degrees.
            const int cx = x < 16 ? x - 1 : 30 - x, cy = y < 16 ? y - 1 : 30 - y;
            if (cx + cy < 8) {
                continue;
            }
            // The outermost ring is black and the next one white. On the slanted sides the sums 8
            // and 9 play the part that distances 0 and 1 play on the straight ones.
            const bool rim = cx == 0 || cy == 0 || cx + cy == 8;
            const bool white = cx == 1 || cy == 1 || cx + cy == 9;
            c.px[y][x] = rim ? kBlackI : white ? kWhiteI : kRedI;
        }
    }
    static const char* const kStop[] = {
        ".####.#####..###..####.", "#.......#...#...#.#...#", "#.......#...#...#.#...#",
        ".###....#...#...#.####.", "....#...#...#...#.#....", "....#...#...#...#.#....",
        "####....#....###..#....",
    };
    c.art(4, 12, kStop, 7, kWhiteI);
    return c.icon();
}

Icon draw_question() {
    Canvas c;
    c.disc(15, kWhiteI, kBlackI);
    static const char* const kMark[] = {
        "..######..", ".########.", "###....###", "###....###", ".......###",
        "......###.", ".....###..", "....###...", "....###...", "....###...",
        "..........", "....###...", "....###...", "....###...",
    };
    c.art(11, 8, kMark, 14, kBlueI);
    return c.icon();
}

Icon draw_exclamation() {
    Canvas c;
    c.disc(15, kYellowI, kBlackI);
    static const char* const kMark[] = {
        "####", "####", "####", "####", "####", ".##.", ".##.",
        ".##.", ".##.", "....", "....", "####", "####",
    };
    c.art(14, 7, kMark, 13, kBlackI);
    return c.icon();
}

// A blue disc with a white letter i.
Icon draw_asterisk() {
    Canvas c;
    c.disc(15, kBlueI, kBlackI);
    static const char* const kMark[] = {
        "..###.", "..###.", "......", "......", "####..", "..###.",
        "..###.", "..###.", "..###.", "..###.", "..###.", "######",
    };
    c.art(13, 8, kMark, 12, kWhiteI);
    return c.icon();
}

}  // namespace

const Icon& system_icon(SystemIcon which) {
    // The enumerator's value is the index, so this order must follow SystemIcon's. The icons are
    // built on the first call and live on, so callers may keep the reference.
    static const Icon kIcons[] = {draw_hand(), draw_question(), draw_exclamation(),
                                  draw_asterisk()};
    return kIcons[static_cast<int>(which)];
}

// Reads a bitmap header, a palette, the colour rows and then a one-bit mask, in that order. Only
// uncompressed images up to 256x256 are taken; on failure out is left as an empty icon.
bool decode_icon(const unsigned char* data, size_t size, Icon& out) {
    out = Icon{};
    // The fields read below reach byte 35, so the size has to be checked before any of them is
    // touched.
    if (data == nullptr || size < 40) {
        return false;
    }
    const uint32_t header = le::get32(data);
    const int32_t width = static_cast<int32_t>(le::get32(data + 4));
    // The stored height counts the colour rows and the mask rows together, hence twice the icon's
    // height and necessarily even.
    const int32_t height2 = static_cast<int32_t>(le::get32(data + 8));
    const uint16_t bits = le::get16(data + 14);
    const uint32_t compression = le::get32(data + 16);
    uint32_t colours = le::get32(data + 32);
    if (header < 40 || header > size || width <= 0 || width > 256 || height2 <= 0 ||
        height2 > 512 || height2 % 2 != 0 || compression != 0) {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return false;
    }
    const int height = height2 / 2;
    if (bits <= 8) {
        // A count of zero means the full palette for this depth, and a larger count is cut down to
        // it.
        if (colours == 0 || colours > (1u << bits)) {
            colours = 1u << bits;
        }
    } else {
        colours = 0;
    }
    const size_t palette = header;
    const size_t xor_bits = palette + 4 * size_t{colours};
    // Rows are padded to whole 32-bit words. A 32x32 icon with 16 colours and a 40-byte header has
    // its colours at 104 in rows of 16 bytes, its mask at 616 in rows of 4, and ends at 744.
    const size_t xor_stride = ((size_t(width) * bits + 31) / 32) * 4;
    const size_t and_bits = xor_bits + xor_stride * height;
    const size_t and_stride = ((size_t(width) + 31) / 32) * 4;
    // This single test covers every read in the loops below, because the mask is the last part of
    // the data.
    if (and_bits + and_stride * height > size) {
        return false;
    }
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    out.opaque.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom up.
        const unsigned char* row = data + xor_bits + xor_stride * (height - 1 - y);
        const unsigned char* mask = data + and_bits + and_stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            Colour c = 0;
            if (bits <= 8) {
                const int per_byte = 8 / bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int shift = (per_byte - 1 - x % per_byte) * bits;
                const uint32_t index = (row[x / per_byte] >> shift) & ((1u << bits) - 1);
                // An index beyond a shortened palette stays black instead of reading colour rows
                // as palette entries.
                if (index < colours) {
                    const unsigned char* q = data + palette + 4 * index;  // blue, green, red
                    c = (Colour{q[2]} << 16) | (Colour{q[1]} << 8) | q[0];
                }
            } else {
                // At 32 bits the fourth byte is ignored; transparency comes from the mask alone.
                const unsigned char* q = row + x * (bits / 8);
                c = (Colour{q[2]} << 16) | (Colour{q[1]} << 8) | q[0];
            }
            // A set mask bit means transparent, and its colour is stored as 0 whatever the colour
            // rows hold.
            const bool clear = (mask[x / 8] >> (7 - x % 8)) & 1;
            out.pixels[size_t(y) * width + x] = clear ? 0 : c;
            out.opaque[size_t(y) * width + x] = clear ? 0 : 1;
        }
    }
    return true;
}

// Only the first icon group counts: if it cannot be parsed, is empty or its image is not found,
// the result is false and no later group is tried.
bool first_icon_of(const unsigned char* res, size_t res_size, Icon& out) {
    out = Icon{};
    std::vector<resources::Resource> all;
    if (res == nullptr || !resources::parse(res, res_size, all)) {
        return false;
    }
    constexpr WORD kGroupIcon = 14, kIconType = 3;
    for (const resources::Resource& r : all) {
        if (!r.type.is_ordinal || r.type.ordinal != kGroupIcon) {
            continue;
        }
        std::vector<resources::IconEntry> entries;
        if (!resources::parse_icon_group(r.data, r.size, entries) || entries.empty()) {
            return false;
        }
        // The first entry is the fallback when the group has no 32x32 image.
        const resources::IconEntry* chosen = &entries.front();
        for (const resources::IconEntry& e : entries) {
            if (e.width == 32 && e.height == 32) {
                chosen = &e;
                break;
            }
        }
        // The image is looked up by number, written in the "#5" form that stands for a numeric
        // resource name.
        const std::string id = "#" + std::to_string(chosen->id);
        const resources::Resource* image =
            resources::find(all, MAKEINTRESOURCE(kIconType), id.c_str());
        return image != nullptr && decode_icon(image->data, image->size, out);
    }
    return false;
}

// Transparent pixels leave the background as it was, and an icon partly off the screen is clipped
// by set.
void draw_icon(FrameBuffer& fb, int x, int y, const Icon& icon) {
    for (int r = 0; r < icon.height; ++r) {
        for (int col = 0; col < icon.width; ++col) {
            const size_t i = size_t(r) * icon.width + col;
            if (icon.opaque[i]) {
                fb.set(x + col, y + r, icon.pixels[i]);
            }
        }
    }
}

}  // namespace platform::gdi
