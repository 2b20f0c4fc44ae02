// Device-independent bitmaps inside metafile records: the two header forms, 1, 4, 8, 16,
// 24 and 32 bits a pixel, uncompressed (or 16 and 32 bits with colour masks). Compressed
// bitmaps are not drawn; nothing is read outside the record.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/gdi/metafile_device.h"
#include "platform/win16/little_endian.h"

namespace platform::gdi::metafile {

namespace {

// Bitmaps larger than this are not drawn (a record may declare any size in its header).
constexpr uint64_t kMaxPixels = 4u << 20;
// A compression other than these two still passes dib_fits, and decode_dib then answers null for
// it.
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;

// What read_layout learns before a colour or pixel is touched. dib_fits turns it into byte counts
// and decode_dib into offsets: the colour table starts at `header`, the bits right after the
// table.
struct Layout {
    int width = 0, height = 0;
    bool top_down = false;
    int bits = 0;
    uint32_t compression = kBiRgb;
    size_t colours = 0;       // entries in the colour table
    size_t colour_bytes = 0;  // bytes each
    size_t header = 0;        // bytes of header (and masks)
    uint32_t masks[3] = {0, 0, 0};
    size_t stride = 0;
};

// Fills `l` from either header form, or returns false with the reason in `why`. Whether the colour
// table and the bits fit is left to dib_fits.
bool read_layout(const uint8_t* d, size_t size, bool palette_indices, Layout& l, std::string& why) {
    if (size < 4) {
        why = "its bitmap header is cut short";
        return false;
    }
    const uint32_t header = le::get32(d);
    if (header == 12) {
        if (size < 12) {
            why = "its bitmap header is cut short";
            return false;
        }
        l.width = static_cast<int16_t>(le::get16(d + 4));
        l.height = static_cast<int16_t>(le::get16(d + 6));
        l.bits = static_cast<int>(le::get16(d + 10));
        l.colour_bytes = palette_indices ? 2 : 3;
        l.header = 12;
    } else if (header >= 40 && header <= 124) {
        if (size < header) {
            why = "its bitmap header is cut short";
            return false;
        }
        l.width = static_cast<int32_t>(le::get32(d + 4));
        l.height = static_cast<int32_t>(le::get32(d + 8));
        l.bits = static_cast<int>(le::get16(d + 14));
        l.compression = le::get32(d + 16);
        l.colours = le::get32(d + 32);
        l.colour_bytes = palette_indices ? 2 : 4;
        l.header = header;
        if (l.compression == kBiBitfields && header == 40) {
            if (size < 52) {
                why = "its colour masks are cut short";
                return false;
            }
            // With a 40-byte header the three masks follow as 12 more bytes; counting them as
            // header puts the colour table at offset 52.
            l.header = 52;
        }
        if (l.compression == kBiBitfields) {
            for (int i = 0; i < 3; ++i) {
                l.masks[i] = le::get32(d + 40 + 4 * i);
            }
        }
    } else {
        why = "its bitmap header size " + std::to_string(header) + " is not one of a DIB";
        return false;
    }
    if (l.height < 0) {
        l.top_down = true;
        // INT32_MIN has no positive counterpart, so negating it would overflow; as 0 it is refused
        // by the next check.
        l.height = l.height == INT32_MIN ? 0 : -l.height;
    }
    if (l.width <= 0 || l.height <= 0) {
        why = "its bitmap is " + std::to_string(l.width) + " by " + std::to_string(l.height);
        return false;
    }
    switch (l.bits) {
        case 1:
        case 4:
        case 8:
            // A count of 0 means a full table, and a count beyond what the depth can index is cut
            // to that: at 4 bits both 0 and 500 become 16.
            if (l.colours == 0 || l.colours > (1u << l.bits)) {
                l.colours = size_t{1} << l.bits;
            }
            break;
        case 16:
        case 24:
        case 32:
            // No pixel looks its colour up in a table at these depths, but the table lies between
            // the header and the bits, so its entries count towards where the bits begin.
            l.colours = std::min<size_t>(l.colours, 256);
            break;
        default:
            why = "its bitmap has " + std::to_string(l.bits) + " bits a pixel";
            return false;
    }
    // Rows are padded to four bytes, worked out in 64 bits so that a huge width does not wrap. Ten
    // pixels at 24 bits are 240 bits: (240 + 31) / 32 * 4 gives 32 bytes, two of them padding.
    l.stride = (uint64_t{uint32_t(l.width)} * l.bits + 31) / 32 * 4;
    return true;
}

}  // namespace

bool dib_fits(const uint8_t* data, size_t size, bool palette_indices, std::string& why) {
    Layout l;
    if (!read_layout(data, size, palette_indices, l, why)) {
        return false;
    }
    const uint64_t table = uint64_t{l.colours} * l.colour_bytes;
    if (l.header + table > size) {
        why = "its bitmap's colours run past the record";
        return false;
    }
    if (l.compression != kBiRgb && l.compression != kBiBitfields) {
        return true;  // compressed bits have no size to check here; they are not drawn
    }
    // Even with width and height both 2^31 - 1 at 32 bits a pixel, this product stays below 2^64,
    // so the comparison is made with the true size.
    const uint64_t bits = uint64_t{l.stride} * uint32_t(l.height);
    if (l.header + table + bits > size) {
        why = "its bitmap of " + std::to_string(l.width) + " by " + std::to_string(l.height) +
              " needs " + std::to_string(bits) + " bytes of bits, the record holds " +
              std::to_string(size - l.header - table);
        return false;
    }
    return true;
}

namespace {

// The colour table: RGB quads, or indices into the palette selected when it is played.
std::vector<Colour> colour_table(const uint8_t* data, const Layout& l, bool palette_indices,
                                 const std::vector<Colour>& palette) {
    std::vector<Colour> table(l.colours, colour::kBlack);
    const uint8_t* c = data + l.header;
    // The step is 2 bytes for palette indices, 3 after the short header and 4 after the long one,
    // whose fourth byte is passed over. dib_fits must have accepted the table before this reads
    // it.
    for (size_t i = 0; i < l.colours; ++i, c += l.colour_bytes) {
        if (palette_indices) {
            const uint32_t index = le::get16(c);
            table[i] = index < palette.size() ? palette[index] : colour::kBlack;
        } else {
            table[i] = (Colour{c[2]} << 16) | (Colour{c[1]} << 8) | c[0];
        }
    }
    return table;
}

// The red, green and blue masks of a 16- or 32-bit pixel: the header's, else 5-5-5 or 8-8-8.
struct Masks {
    uint32_t m[3] = {0x7C00, 0x03E0, 0x001F};
};

Masks masks_of(const Layout& l) {
    Masks masks;
    if (l.bits == 32) {
        masks.m[0] = 0xFF0000, masks.m[1] = 0x00FF00, masks.m[2] = 0x0000FF;
    }
    if (l.compression == kBiBitfields) {
        std::copy(l.masks, l.masks + 3, masks.m);
    }
    return masks;
}

// One channel of a masked pixel, scaled to 0..255.
uint32_t channel(uint32_t v, uint32_t mask) {
    // A zero mask has no lowest set bit: the shift below would be by 32 and the division by zero.
    if (mask == 0) {
        return 0;
    }
    // Dropping the mask's trailing zeros gives the channel's own range. With mask 0x7C00, the
    // value 0x4000 becomes 16 of 31, and 16 * 255 / 31 is 131.
    const int shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    return ((v & mask) >> shift) * 255 / max;
}

Colour masked(uint32_t v, const Masks& masks) {
    return (channel(v, masks.m[0]) << 16) | (channel(v, masks.m[1]) << 8) | channel(v, masks.m[2]);
}

// One row of the bitmap's pixels, as colours.
void decode_row(const uint8_t* src, const Layout& l, const std::vector<Colour>& table,
                const Masks& masks, Colour* out) {
    // The table may hold fewer colours than the depth can index, so a pixel that points past its
    // end comes out black.
    auto lookup = [&](uint32_t index) {
        return index < table.size() ? table[index] : colour::kBlack;
    };
    for (int x = 0; x < l.width; ++x) {
        switch (l.bits) {
            case 1:
                // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6.
                out[x] = lookup((src[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                out[x] = lookup((src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
                break;
            case 8:
                out[x] = lookup(src[x]);
                break;
            case 16:
                out[x] = masked(le::get16(src + 2 * x), masks);
                break;
            case 24:
                out[x] =
                    (Colour{src[3 * x + 2]} << 16) | (Colour{src[3 * x + 1]} << 8) | src[3 * x];
                break;
            default:
                out[x] = masked(le::get32(src + 4 * x), masks);
                break;
        }
    }
}

}  // namespace

std::shared_ptr<const Dib> decode_dib(const uint8_t* data, size_t size, bool palette_indices,
                                      const std::vector<Colour>& palette) {
    Layout l;
    std::string why;
    // dib_fits keeps its layout to itself, so the header is read a second time to get one here.
    if (!dib_fits(data, size, palette_indices, why) ||
        !read_layout(data, size, palette_indices, l, why)) {
        return nullptr;
    }
    // Colour masks mean something only for 16- and 32-bit pixels. The size is multiplied in 64
    // bits before any memory is asked for: 2048 by 2048 is just drawn, one column more is not.
    if ((l.compression != kBiRgb && l.compression != kBiBitfields) ||
        (l.compression == kBiBitfields && l.bits != 16 && l.bits != 32) ||
        uint64_t{uint32_t(l.width)} * uint32_t(l.height) > kMaxPixels) {
        return nullptr;
    }
    const std::vector<Colour> table = colour_table(data, l, palette_indices, palette);
    const uint8_t* bits = data + l.header + l.colours * l.colour_bytes;
    auto dib = std::make_shared<Dib>();
    dib->width = l.width;
    dib->height = l.height;
    dib->bottom_up = !l.top_down;
    dib->pixels.resize(size_t(l.width) * l.height);
    const Masks masks = masks_of(l);
    for (int row = 0; row < l.height; ++row) {
        // Rows are stored last first unless the height was negative. In a bottom-up bitmap of
        // height 3, stored row 0 goes to y = 2, so `pixels` is top row first either way.
        const int y = l.top_down ? row : l.height - 1 - row;
        decode_row(bits + size_t(row) * l.stride, l, table, masks,
                   &dib->pixels[size_t(y) * l.width]);
    }
    return dib;
}

}  // namespace platform::gdi::metafile
