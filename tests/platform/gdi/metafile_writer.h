// The tests' metafile writer: records as a Windows 3.x program's GDI writes them (the
// parameters in the reverse order of the call's arguments), the header's sizes and the
// placeable header's checksum filled in, so each test states only its records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mftest {

// Red lies in the low byte, so rgb(1, 2, 3) is 0x00030201. The parts are not masked: each must be
// 0 to 255, or its upper bits run into the next colour.
constexpr uint32_t rgb(int r, int g, int b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

// Each call that adds a record appends it whole to body_ and returns the writer, so a test chains
// its calls. Both headers and the end record are made by bytes() from the fields, which is why
// placeable() and objects() may come anywhere in the chain. The static helpers are public, so a
// test can build its own parameters for raw().
class Writer {
  public:
    // A placeable header with this bounding box and units an inch.
    Writer& placeable(int left, int top, int right, int bottom, int inch = 1440) {
        placeable_ = true;
        bbox_[0] = left, bbox_[1] = top, bbox_[2] = right, bbox_[3] = bottom;
        inch_ = inch;
        return *this;
    }
    // The count is what the header states, not a tally of the pens, brushes and fonts written; a
    // test that creates more than 8 objects sets it itself.
    Writer& objects(int n) {
        objects_ = n;
        return *this;
    }
    // A record of 16-bit words.
    Writer& rec(uint16_t function, std::initializer_list<int> words) {
        std::vector<uint8_t> p;
        for (int w : words) {
            put16(p, w);
        }
        return raw(function, p);
    }
    // Sizes are counted in 16-bit words: two for the size itself, one for the function, then the
    // parameters rounded up. Five parameter bytes give 3 + 6 / 2 = 6 words, which are 12 bytes
    // with the padding.
    Writer& raw(uint16_t function, const std::vector<uint8_t>& params) {
        const uint32_t size = 3 + uint32_t(params.size() + 1) / 2;
        put32(body_, size);
        put16(body_, function);
        body_.insert(body_.end(), params.begin(), params.end());
        // The padding byte keeps the next record on a word boundary and body_ at an even length,
        // on which the division by 2 in bytes() relies.
        if (params.size() % 2) {
            body_.push_back(0);
        }
        // The header states the size of the largest record, so it is tracked here, where all
        // records pass.
        max_record_ = std::max(max_record_, size);
        return *this;
    }

    // The calls clip-art makes, each as its record.
    Writer& window_org(int x, int y) { return rec(0x020B, {y, x}); }
    Writer& window_ext(int x, int y) { return rec(0x020C, {y, x}); }
    Writer& viewport_org(int x, int y) { return rec(0x020D, {y, x}); }
    Writer& viewport_ext(int x, int y) { return rec(0x020E, {y, x}); }
    Writer& map_mode(int m) { return rec(0x0103, {m}); }
    Writer& bk_mode(int m) { return rec(0x0102, {m}); }
    // A colour is one 32-bit argument: its low word goes first, unlike separate arguments, which
    // are reversed.
    Writer& bk_colour(uint32_t c) { return rec(0x0201, {lo(c), hi(c)}); }
    Writer& text_colour(uint32_t c) { return rec(0x0209, {lo(c), hi(c)}); }
    Writer& text_align(int a) { return rec(0x012E, {a}); }
    Writer& fill_mode(int m) { return rec(0x0106, {m}); }
    Writer& rop2(int r) { return rec(0x0104, {r}); }
    // The parameters are a LOGPEN structure, so they keep its order and are not reversed. The
    // width is a POINT there, and the 0 is its unused y.
    Writer& pen(int style, int width, uint32_t c) {
        return rec(0x02FA, {style, width, 0, lo(c), hi(c)});
    }
    // A LOGBRUSH in its own order; the hatch matters only to a hatched style.
    Writer& brush(int style, uint32_t c, int hatch = 0) {
        return rec(0x02FC, {style, lo(c), hi(c), hatch});
    }
    // A LOGFONT in its own order: 18 bytes of fixed fields, then the face name. "Arial" with its
    // NUL makes 24 bytes, a record of 15 words.
    Writer& font(int height, const std::string& face, int escapement = 0, int weight = 400,
                 bool italic = false, bool underline = false) {
        std::vector<uint8_t> p;
        put16(p, height);
        put16(p, 0);
        put16(p, escapement);
        // The second one is the orientation of the characters, kept equal to the escapement of the
        // line.
        put16(p, escapement);
        put16(p, weight);
        p.push_back(italic);
        p.push_back(underline);
        p.push_back(0);  // strike-out
        p.push_back(0);  // character set
        // Output precision, clipping precision, quality, and pitch and family, all left at their
        // defaults.
        p.push_back(0), p.push_back(0), p.push_back(0), p.push_back(0);
        for (char c : face) {
            p.push_back(static_cast<uint8_t>(c));
        }
        // The name ends at its NUL and is not filled up to the 32 bytes of the structure in
        // memory; raw() evens out an odd length.
        p.push_back(0);
        return raw(0x02FB, p);
    }
    // Objects are named by their slot in the player's table. A new object takes the lowest free
    // slot, counted from 0, so after remove(0) the next one created is 0 again.
    Writer& select(int i) { return rec(0x012D, {i}); }
    Writer& remove(int i) { return rec(0x01F0, {i}); }
    Writer& save() { return rec(0x001E, {}); }
    // A negative number counts back from the latest save, so -1, stored as FFFF, undoes the last
    // one.
    Writer& restore(int n = -1) { return rec(0x0127, {n}); }
    Writer& move_to(int x, int y) { return rec(0x0214, {y, x}); }
    Writer& line_to(int x, int y) { return rec(0x0213, {y, x}); }
    Writer& rectangle(int l, int t, int r, int b) { return rec(0x041B, {b, r, t, l}); }
    Writer& round_rect(int l, int t, int r, int b, int w, int h) {
        return rec(0x061C, {h, w, b, r, t, l});
    }
    Writer& ellipse(int l, int t, int r, int b) { return rec(0x0418, {b, r, t, l}); }
    // Arc (0x0817), pie (0x081A), chord (0x0830).
    Writer& arc_kind(uint16_t f, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
        return rec(f, {y2, x2, y1, x1, b, r, t, l});
    }
    // Points are an array in memory, so x stays before y and the points keep their order; only the
    // count precedes them. Three points take 14 bytes, a record of 10 words.
    Writer& poly(uint16_t f, std::initializer_list<std::pair<int, int>> pts) {
        std::vector<uint8_t> p;
        put16(p, int(pts.size()));
        for (auto [x, y] : pts) {
            put16(p, x), put16(p, y);
        }
        return raw(f, p);
    }
    Writer& polygon(std::initializer_list<std::pair<int, int>> pts) { return poly(0x0324, pts); }
    Writer& polyline(std::initializer_list<std::pair<int, int>> pts) { return poly(0x0325, pts); }
    // All the counts come before the first point, hence the two loops. A triangle and a square
    // give the words 2, 3, 4 and then 14 words of coordinates.
    Writer& poly_polygon(const std::vector<std::vector<std::pair<int, int>>>& polys) {
        std::vector<uint8_t> p;
        put16(p, int(polys.size()));
        for (const auto& poly : polys) {
            put16(p, int(poly.size()));
        }
        for (const auto& poly : polys) {
            for (auto [x, y] : poly) {
                put16(p, x), put16(p, y);
            }
        }
        return raw(0x0538, p);
    }
    // The count is that of the text without padding. "abc" takes 2 bytes of count, 4 of padded
    // text and 4 of position: 10 bytes, a record of 8 words.
    Writer& text_out(int x, int y, const std::string& s) {
        std::vector<uint8_t> p;
        put16(p, int(s.size()));
        p.insert(p.end(), s.begin(), s.end());
        // Here the padding lies inside the parameters, where raw() cannot add it: without it, y
        // and x would start at an odd offset after text of odd length.
        if (s.size() % 2) {
            p.push_back(0);
        }
        put16(p, y), put16(p, x);
        return raw(0x0521, p);
    }
    // The rectangle is written in the order given (left, top, right, bottom) and not checked
    // against the options: a player expects it just when they ask for an opaque or clipped
    // rectangle, so a test must keep the two in step. An empty dx writes no spacing.
    Writer& ext_text_out(int x, int y, int options, std::initializer_list<int> rect,
                         const std::string& s, std::initializer_list<int> dx = {}) {
        std::vector<uint8_t> p;
        put16(p, y), put16(p, x), put16(p, int(s.size())), put16(p, options);
        for (int v : rect) {
            put16(p, v);
        }
        p.insert(p.end(), s.begin(), s.end());
        // The spacing after the text must start on a word boundary, so the text is padded even
        // where no spacing follows.
        if (s.size() % 2) {
            p.push_back(0);
        }
        for (int v : dx) {
            put16(p, v);
        }
        return raw(0x0A32, p);
    }
    Writer& set_pixel(int x, int y, uint32_t c) { return rec(0x041F, {lo(c), hi(c), y, x}); }
    Writer& pat_blt(int x, int y, int w, int h, uint32_t rop) {
        return rec(0x061D, {lo(rop), hi(rop), h, w, y, x});
    }
    Writer& intersect_clip(int l, int t, int r, int b) { return rec(0x0416, {b, r, t, l}); }
    Writer& exclude_clip(int l, int t, int r, int b) { return rec(0x0415, {b, r, t, l}); }

    // A DIB of 24 bits a pixel (rows given top first), as records carry them.
    static std::vector<uint8_t> dib24(int w, int h, const std::vector<uint32_t>& rgb_top_first) {
        // The vector must hold w * h colours; the index into it is not checked.
        std::vector<uint8_t> d;
        put32(d, 40), put32(d, w), put32(d, h);
        put16(d, 1), put16(d, 24);
        // No compression, then image size, the two resolutions and the two colour counts, all 0 as
        // an uncompressed DIB allows.
        put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 0);
        // Rows are padded to whole 32-bit units: 3 pixels are 9 bytes and take 12, while 4 pixels
        // are 12 bytes and need no padding.
        const int stride = (w * 3 + 3) / 4 * 4;
        // A positive height means the bottom row is stored first, so the rows given are walked
        // backwards.
        for (int y = h - 1; y >= 0; --y) {
            int n = 0;
            for (int x = 0; x < w; ++x, n += 3) {
                const uint32_t c = rgb_top_first[size_t(y) * w + x];  // 0x00BBGGRR
                // A DIB stores blue, green, red, the reverse of the byte order in the colour
                // value.
                d.push_back(uint8_t(c >> 16)), d.push_back(uint8_t(c >> 8)),
                    d.push_back(uint8_t(c));
            }
            for (; n < stride; ++n) {
                d.push_back(0);
            }
        }
        return d;
    }
    // A DIB of 1 bit a pixel with two colours, rows of bits given top first (bit 7 left).
    static std::vector<uint8_t> dib1(int w, int h, uint32_t c0, uint32_t c1,
                                     const std::vector<uint8_t>& rows_top_first) {
        // One byte is taken for each row, so the width can be at most 8 pixels for the bits to
        // reach across it.
        std::vector<uint8_t> d;
        put32(d, 40), put32(d, w), put32(d, h);
        put16(d, 1), put16(d, 1);
        put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 2), put32(d, 0);
        // The colour table has four bytes an entry: blue, green, red and an unused 0.
        for (uint32_t c : {c0, c1}) {
            d.push_back(uint8_t(c >> 16)), d.push_back(uint8_t(c >> 8)), d.push_back(uint8_t(c)),
                d.push_back(0);
        }
        // Bits are rounded up to 32: any width from 1 to 32 gives 4 bytes, of which the loop below
        // fills three with 0.
        const int stride = (w + 31) / 32 * 4;
        for (int y = h - 1; y >= 0; --y) {
            d.push_back(rows_top_first[size_t(y)]);
            for (int n = 1; n < stride; ++n) {
                d.push_back(0);
            }
        }
        return d;
    }
    // The colour use stands between the raster operation and the source size, giving 11 words
    // before the DIB. It must match the DIB's table: the default 0 is for colours, as dib1()
    // writes them, and 1 for the indices of dib1_indexed().
    Writer& stretch_dib(int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                        const std::vector<uint8_t>& dib, uint32_t rop = 0x00CC0020,
                        int colour_use = 0) {
        std::vector<uint8_t> p;
        put16(p, lo(rop)), put16(p, hi(rop)), put16(p, colour_use);
        put16(p, sh), put16(p, sw), put16(p, sy), put16(p, sx);
        put16(p, h), put16(p, w), put16(p, y), put16(p, x);
        p.insert(p.end(), dib.begin(), dib.end());
        return raw(0x0F43, p);
    }
    // The same as stretch_dib() without the colour use, so the DIB starts one word earlier, after
    // 10 words.
    Writer& dib_stretch_blt(int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                            const std::vector<uint8_t>& dib, uint32_t rop = 0x00CC0020) {
        std::vector<uint8_t> p;
        put16(p, lo(rop)), put16(p, hi(rop));
        put16(p, sh), put16(p, sw), put16(p, sy), put16(p, sx);
        put16(p, h), put16(p, w), put16(p, y), put16(p, x);
        p.insert(p.end(), dib.begin(), dib.end());
        return raw(0x0B41, p);
    }
    // Nothing is stretched, so there is no source size: 8 words stand before the DIB.
    Writer& dib_bit_blt(int x, int y, int w, int h, int sx, int sy, const std::vector<uint8_t>& dib,
                        uint32_t rop = 0x00CC0020) {
        std::vector<uint8_t> p;
        put16(p, lo(rop)), put16(p, hi(rop));
        put16(p, sy), put16(p, sx), put16(p, h), put16(p, w), put16(p, y), put16(p, x);
        p.insert(p.end(), dib.begin(), dib.end());
        return raw(0x0940, p);
    }
    // The form of DIBBITBLT with no bitmap: the brush and the destination only.
    Writer& dib_bit_blt_no_bitmap(int x, int y, int w, int h, uint32_t rop) {
        // After the source position comes an unused word. The record is thus 12 words long, and
        // this length is how a player tells it from the form with a bitmap, which has the same
        // function number.
        return rec(0x0940, {lo(rop), hi(rop), 0, 0, 0, h, w, y, x});
    }
    // A DIB of 1 bit a pixel whose two colours are indices into the selected palette
    // (DIB_PAL_COLORS), rows of bits given top first.
    static std::vector<uint8_t> dib1_indexed(int w, int h, int i0, int i1,
                                             const std::vector<uint8_t>& rows_top_first) {
        std::vector<uint8_t> d;
        put32(d, 40), put32(d, w), put32(d, h);
        put16(d, 1), put16(d, 1);
        put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 0), put32(d, 2), put32(d, 0);
        // Each entry is a 16-bit index instead of a four-byte colour, so the table takes 4 bytes
        // where that of dib1() takes 8, and the rows start earlier.
        put16(d, i0), put16(d, i1);
        const int stride = (w + 31) / 32 * 4;
        for (int y = h - 1; y >= 0; --y) {
            d.push_back(rows_top_first[size_t(y)]);
            for (int n = 1; n < stride; ++n) {
                d.push_back(0);
            }
        }
        return d;
    }
    Writer& dib_pattern_brush(const std::vector<uint8_t>& dib) {
        std::vector<uint8_t> p;
        // The style of a DIB pattern brush, then the colour use: 0 means the table holds colours,
        // so the DIB should come from dib1() or dib24(), not dib1_indexed().
        put16(p, 5), put16(p, 0);
        p.insert(p.end(), dib.begin(), dib.end());
        return raw(0x0142, p);
    }
    Writer& palette(const std::vector<uint32_t>& colours) {
        std::vector<uint8_t> p;
        // The version and the count of a LOGPALETTE. Its entries are red, green, blue and flags,
        // so red comes first, unlike in a DIB's table.
        put16(p, 0x300), put16(p, int(colours.size()));
        for (uint32_t c : colours) {
            p.push_back(uint8_t(c)), p.push_back(uint8_t(c >> 8)), p.push_back(uint8_t(c >> 16)),
                p.push_back(0);
        }
        return raw(0x00F7, p);
    }
    Writer& select_palette(int i) { return rec(0x0234, {i}); }

    // The whole file: placeable header (when asked), header, records, end record.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        if (placeable_) {
            put32(out, 0x9AC6CDD7);
            put16(out, 0);
            for (int v : bbox_) {
                put16(out, v);
            }
            put16(out, inch_);
            put32(out, 0);
            uint16_t sum = 0;
            // The checksum is the exclusive or of the ten words before it. The offsets hold
            // because this header is the first thing written to out.
            for (size_t i = 0; i < 20; i += 2) {
                sum ^= uint16_t(out[i] | (out[i + 1] << 8));
            }
            put16(out, sum);
        }
        // The header's 9 words, the records and the end record's 3; the placeable header is not
        // counted. With map_mode() alone, a record of 4 words, this is 16.
        const uint32_t words = 9 + uint32_t(body_.size() / 2) + 3;
        put16(out, 1), put16(out, 9), put16(out, 0x0300);
        put32(out, words);
        put16(out, objects_);
        put32(out, std::max<uint32_t>(max_record_, 3));
        put16(out, 0);
        out.insert(out.end(), body_.begin(), body_.end());
        // The end record is written here and not kept in body_, so bytes() can be called
        // repeatedly and more records added in between.
        put32(out, 3), put16(out, 0);
        return out;
    }

    // Low byte first. Only the low 16 bits are kept, so -1 becomes FF FF and 70000 becomes 0x1170
    // without a complaint.
    static void put16(std::vector<uint8_t>& v, int x) {
        v.push_back(uint8_t(x & 0xFF));
        v.push_back(uint8_t((x >> 8) & 0xFF));
    }
    static void put32(std::vector<uint8_t>& v, uint32_t x) {
        put16(v, int(x & 0xFFFF));
        put16(v, int(x >> 16));
    }
    static int lo(uint32_t c) { return int(c & 0xFFFF); }
    static int hi(uint32_t c) { return int(c >> 16); }

  private:
    bool placeable_ = false;
    int bbox_[4] = {0, 0, 0, 0};
    int inch_ = 1440;
    int objects_ = 8;
    // Starts at 3 because the end record, which does not pass through raw(), has that size.
    uint32_t max_record_ = 3;
    // Whole records, padded to an even length, without headers or end record.
    std::vector<uint8_t> body_;
};

}  // namespace mftest
