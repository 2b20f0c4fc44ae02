// The SVG device: each filled shape a path (its fill rule kept), each line a stroked
// path, text as text elements in the file's font, bitmaps as embedded PNG pictures, hatch
// and bitmap brushes as patterns, the clip as clip paths of rectangles. Raster operations
// other than copying have no SVG form; shapes drawn with them are left out (counted by
// no one: they are how pictures once drew on top of themselves, rare in clip-art).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "platform/gdi/metafile_device.h"
#include "platform/gdi/metafile_records.h"
#include "platform/gdi/png.h"
#include "platform/host/text.h"

namespace platform::gdi::metafile {

namespace {

// Formats a coordinate with at most two decimals and no trailing zeros: 12.50 becomes "12.5",
// 100.00 becomes "100", and -0.001 prints as "-0.00", shrinks to "-0" and is returned as "0". NaN
// and infinities become 0, since neither is a valid SVG number.
std::string num(double v) {
    if (!std::isfinite(v)) {
        v = 0;
    }
    // The limit keeps the longest result, "-10000000.00", well inside buf.
    v = std::clamp(v, -1e7, 1e7);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// The mask leaves six digits at most, so "#rrggbb" and its NUL exactly fill the eight bytes.
std::string hex(Colour c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", c & 0xFFFFFF);
    return buf;
}

// Text of code page 1252 as XML character data in UTF-8; the positions the code page
// leaves undefined as the replacement character.
std::string xml_text(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        char32_t u = platform::text::cp1252_code(c);
        if (u >= 0x80 && u < 0xA0) {
            u = 0xFFFD;
        }
        // The continue in each case goes on with the next character of the loop, so only
        // characters without an entity reach the code below the switch.
        switch (u) {
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '&':
                out += "&amp;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            default:
                break;
        }
        if (u < 0x20) {
            // Control characters are not allowed in XML 1.0: shown as blanks.
            out += ' ';
        } else {
            platform::text::append_utf8(out, u);
        }
    }
    return out;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits; a short last group is
// filled with zero bits and marked with '='. The single byte 0x4D gives n = 0x4D0000, digits 19
// and 16, hence "TQ==".
std::string base64(const std::vector<unsigned char>& data) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const uint32_t n = (uint32_t{data[i]} << 16) |
                           (i + 1 < data.size() ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < data.size() ? data[i + 2] : 0);
        out += k[(n >> 18) & 63];
        out += k[(n >> 12) & 63];
        out += i + 1 < data.size() ? k[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? k[n & 63] : '=';
    }
    return out;
}

std::string png_uri(const Dib& d) {
    png::Image image{d.width, d.height, d.pixels};
    return "data:image/png;base64," + base64(png::encode(image));
}

// Lines for one 8 by 8 tile, indexed by the brush's hatch number in paint(). The 4.5 centres a
// line of width 1 on row or column 4, so that it covers whole pixels.
const char* const kHatchPaths[6] = {
    "M0 4.5H8", "M4.5 0V8", "M0 0L8 8", "M8 0L0 8", "M0 4.5H8M4.5 0V8", "M0 0L8 8M8 0L0 8",
};

// The largest SVG text a play writes; what would go beyond is left out, so that a small
// file of many large shapes cannot make a document without end.
constexpr size_t kMaxSvgBytes = 32u << 20;

// Collects the drawing in body_ and hands it over only in finish(); until then out_ holds just the
// XML header and the opening svg tag. Each drawing call first checks full() and then appends
// complete elements. At most one clip group is open at a time, and what is drawn while it is open
// falls inside it.
class SvgDevice : public Device {
  public:
    // Keeps a reference to out and empties it at once, so the string must outlive the device.
    SvgDevice(std::string& out, int w, int h) : out_(out), w_(w), h_(h) {
        out_.clear();
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ +=
            "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
            std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " +
            std::to_string(w) + " " + std::to_string(h) + "\">\n";
    }

    // Must run after the last drawing call: body_ is copied here, and anything appended later
    // would not reach out_. A second call does nothing, so the closing tag is written once.
    void finish() {
        if (finished_) {
            return;
        }
        // Writes its closing tag into body_, so it has to come before body_ is copied.
        close_group();
        out_ += body_;
        out_ += "</svg>\n";
        finished_ = true;
    }

    // A new clip replaces the one before rather than narrowing it, so the open group is closed
    // first. A clip that covers everything needs no group.
    void set_clip(const Clip& clip) override {
        close_group();
        if (clip.all || full()) {
            return;
        }
        const std::string id = "c" + std::to_string(++clips_);
        body_ += "<clipPath id=\"" + id + "\">";
        for (const Rect& r : clip.rects) {
            // Cuts the rectangle to one unit beyond the picture on each side, which changes
            // nothing visible: in a picture 100 wide, -500 to 500 becomes -1 to 101. A rectangle
            // wholly outside turns empty and is skipped. If none remains, the empty clipPath hides
            // the whole group, as an empty clip should.
            const Rect c{std::max(r.left, -1), std::max(r.top, -1), std::min(r.right, w_ + 1),
                         std::min(r.bottom, h_ + 1)};
            if (c.empty()) {
                continue;
            }
            body_ += "<rect x=\"" + num(c.left) + "\" y=\"" + num(c.top) + "\" width=\"" +
                     num(c.width()) + "\" height=\"" + num(c.height()) + "\"/>";
        }
        body_ += "</clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
        open_ = true;
    }

    void fill(const std::vector<Ring>& rings, bool winding, const Brush& brush,
              const Ink& ink) override {
        if (brush.kind == Brush::kNull || !copies(ink) || rings.empty() || full()) {
            return;
        }
        // Empty when every ring is empty; there is then nothing to fill.
        std::string d = path(rings, true);
        if (d.empty()) {
            return;
        }
        // SVG fills by the nonzero rule unless told otherwise, so only the even-odd rule has to be
        // written.
        const std::string rule = winding ? "" : " fill-rule=\"evenodd\"";
        // The hatch pattern holds only its lines, so an opaque background is laid down first as a
        // solid fill of the same outline.
        if (brush.kind == Brush::kHatched && ink.bk_opaque) {
            body_ += "<path d=\"" + d + "\" fill=\"" + hex(ink.bk) + "\"" + rule + "/>\n";
        }
        // paint() may itself append a pattern definition to body_. It runs while the right-hand
        // side is built, so the definition lands whole before this path.
        body_ += "<path d=\"" + d + "\" fill=\"" + paint(brush) + "\"" + rule + "/>\n";
    }

    void stroke(const Ring& pts, bool closed, const Pen& pen, const Ink& ink) override {
        if (pen.style == kPsNull || !copies(ink) || pts.empty() || full()) {
            return;
        }
        // SVG centres a stroke on its coordinates. Moved by half a unit, a line of width 1 at x =
        // 10 runs along 10.5 and covers exactly the pixel column from 10 to 11.
        Ring shifted;
        for (const auto& p : pts) {
            shifted.push_back({p.x + 0.5, p.y + 0.5});
        }
        std::string d = path({shifted}, closed);
        // A lone move draws nothing; the zero-length segment gives round caps something to show as
        // a dot.
        if (pts.size() == 1) {
            d += "h0";
        }
        std::string dash;
        // Dash lengths are in picture units and do not grow with the pen's width. Any other style
        // is drawn solid.
        switch (pen.style) {
            case kPsDash:
                dash = " stroke-dasharray=\"18 6\"";
                break;
            case kPsDot:
                dash = " stroke-dasharray=\"3 3\"";
                break;
            case kPsDashDot:
                dash = " stroke-dasharray=\"9 6 3 6\"";
                break;
            case kPsDashDotDot:
                dash = " stroke-dasharray=\"9 3 3 3 3 3\"";
                break;
            default:
                break;
        }
        body_ += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + hex(pen.colour) +
                 "\" stroke-width=\"" + num(pen.width) +
                 (pen.square_joins ? "\" stroke-linejoin=\"miter\""
                                   : "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"") +
                 dash + "/>\n";
    }

    void text(const TextRun& run, const Ink& ink) override {
        if (!copies(ink) || run.text.empty() || full()) {
            return;
        }
        // The sum of the advances is the width of the opaque background.
        double total = 0;
        for (double a : run.advances) {
            total += a;
        }
        // The angle is in radians, and its sign is turned because a positive SVG rotation runs
        // clockwise with y pointing down: pi/2 becomes -90 degrees. Background and text share this
        // rotation about the run's origin, so they stay together.
        const double deg = -run.angle * 180 / std::numbers::pi;
        const std::string rotate = run.angle != 0
                                       ? " transform=\"rotate(" + num(deg) + " " +
                                             num(run.origin.x) + " " + num(run.origin.y) + ")\""
                                       : "";
        if (run.opaque) {
            body_ += "<rect x=\"" + num(run.origin.x) + "\" y=\"" + num(run.origin.y) +
                     "\" width=\"" + num(total) + "\" height=\"" + num(run.height) + "\" fill=\"" +
                     hex(run.bk) + "\"" + rotate + "/>\n";
        }
        // Each character placed where the file puts it: x holds every position.
        std::string xs;
        double along = 0;
        // Positions run along the unrotated line: origin 10 with advances 6, 5 and 7 gives "10 16
        // 21". xml_text() yields one character per byte, so positions and characters match one to
        // one. A missing advance counts as 0.
        for (size_t i = 0; i < run.text.size(); ++i) {
            xs += (i ? " " : "") + num(run.origin.x + along);
            along += i < run.advances.size() ? run.advances[i] : 0;
        }
        std::string face = xml_text(run.face);
        // SVG's y is the baseline, hence the ascent added to the origin. The font size is 13/16 of
        // the run's height, so 16 gives 13. Blanks are preserved because collapsing them would
        // shift later characters onto the wrong positions.
        body_ += "<text x=\"" + xs + "\" y=\"" + num(run.origin.y + run.ascent) +
                 "\" font-family=\"" + (face.empty() ? "" : face + ", ") +
                 "sans-serif\" font-size=\"" + num(run.height * 13 / 16) + "\" fill=\"" +
                 hex(run.colour) + "\"" + (run.weight >= 600 ? " font-weight=\"bold\"" : "") +
                 (run.italic ? " font-style=\"italic\"" : "") +
                 (run.underline || run.strikeout
                      ? std::string(" text-decoration=\"") +
                            (run.underline ? "underline" : "line-through") + "\""
                      : "") +
                 " xml:space=\"preserve\"" + rotate + ">" + xml_text(run.text) + "</text>\n";
    }

    void pixel(double x, double y, Colour c) override {
        if (full()) {
            return;
        }
        // Rounds down to the pixel that holds the point, for negative values too: 3.7 gives 3 and
        // -0.5 gives -1.
        body_ += "<rect x=\"" + num(std::floor(x)) + "\" y=\"" + num(std::floor(y)) +
                 "\" width=\"1\" height=\"1\" fill=\"" + hex(c) + "\"/>\n";
    }

    void blit(const Rect& dst, const Dib* src, int sx, int sy, int sw, int sh, uint32_t rop,
              const Brush& brush, const Ink&) override {
        if (dst.empty() || full()) {
            return;
        }
        const std::string box = "x=\"" + num(dst.left) + "\" y=\"" + num(dst.top) + "\" width=\"" +
                                num(dst.width()) + "\" height=\"" + num(dst.height()) + "\"";
        // The first three operations use no source bitmap and return before src is looked at. The
        // four source operations are all written as a plain picture of the source; any other code
        // draws nothing.
        switch (rop) {
            case 0xF0:  // PATCOPY
                if (brush.kind != Brush::kNull) {
                    body_ += "<rect " + box + " fill=\"" + paint(brush) + "\"/>\n";
                }
                return;
            case 0x00:  // BLACKNESS
                body_ += "<rect " + box + " fill=\"#000000\"/>\n";
                return;
            case 0xFF:  // WHITENESS
                body_ += "<rect " + box + " fill=\"#ffffff\"/>\n";
                return;
            case 0xCC:  // SRCCOPY
            case 0xEE:  // SRCPAINT
            case 0x88:  // SRCAND
            case 0x66:  // SRCINVERT
                break;
            default:
                return;
        }
        if (src == nullptr || sw <= 0 || sh <= 0) {
            return;
        }
        // The part of the bitmap the record names, as its own picture.
        Dib part;
        // Cuts the part to what the bitmap holds: from column 90 of 100, a width of 20 leaves 10,
        // so the copy below stays inside each row. The max keeps a negative start out of the
        // subtraction; such a start is then refused.
        part.width = std::min(sw, src->width - std::max(sx, 0));
        part.height = std::min(sh, src->height - std::max(sy, 0));
        if (sx < 0 || sy < 0 || part.width <= 0 || part.height <= 0) {
            return;
        }
        for (int y = 0; y < part.height; ++y) {
            for (int x = 0; x < part.width; ++x) {
                // The cast comes before the multiplication, so the index is computed in size_t and
                // not in int.
                part.pixels.push_back(src->pixels[size_t(sy + y) * src->width + sx + x]);
            }
        }
        // Without preserveAspectRatio "none" the picture would keep its proportions instead of
        // stretching to the destination box.
        body_ += "<image " + box +
                 " preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" "
                 "style=\"image-rendering:pixelated\" xlink:href=\"" +
                 png_uri(part) + "\"/>\n";
    }

  private:
    static bool copies(const Ink& ink) { return ink.rop2 == kR2CopyPen; }
    // Tested before a shape is built, never in the middle of one, so elements are left out whole
    // and the XML stays well formed. body_ only grows, so once this is true it remains so.
    bool full() const { return body_.size() > kMaxSvgBytes; }

    void close_group() {
        if (open_) {
            body_ += "</g>\n";
            open_ = false;
        }
    }

    // Each ring becomes its own subpath, so that holes work under the fill rule: (0,0), (8,0),
    // (8,8) closed gives "M0 0L8 0L8 8Z".
    std::string path(const std::vector<Ring>& rings, bool close) const {
        std::string d;
        for (const auto& ring : rings) {
            if (ring.empty()) {
                continue;
            }
            d += "M" + num(ring[0].x) + " " + num(ring[0].y);
            for (size_t i = 1; i < ring.size(); ++i) {
                d += "L" + num(ring[i].x) + " " + num(ring[i].y);
            }
            if (close) {
                d += "Z";
            }
        }
        return d;
    }

    // A brush's fill: a colour, or a pattern defined once per brush look.
    std::string paint(const Brush& b) {
        if (b.kind == Brush::kSolid) {
            return hex(b.colour);
        }
        // The definition is built with '%' in place of its id, so that equal looks give equal
        // text, which serves as the key in patterns_.
        std::string def;
        if (b.kind == Brush::kHatched) {
            def =
                "<pattern id=\"%\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\">"
                "<path d=\"" +
                std::string(kHatchPaths[b.hatch % 6]) + "\" stroke=\"" + hex(b.colour) +
                "\" stroke-width=\"1\"/></pattern>";
        } else if (b.kind == Brush::kPattern && b.pattern) {
            // userSpaceOnUse ties the tiles to the picture's coordinates and not to each shape's
            // box, so the pattern runs on evenly from one shape to its neighbour.
            def = "<pattern id=\"%\" patternUnits=\"userSpaceOnUse\" width=\"" +
                  std::to_string(b.pattern->width) + "\" height=\"" +
                  std::to_string(b.pattern->height) + "\"><image width=\"" +
                  std::to_string(b.pattern->width) + "\" height=\"" +
                  std::to_string(b.pattern->height) + "\" xlink:href=\"" + png_uri(*b.pattern) +
                  "\"/></pattern>";
        } else {
            // A null brush, or a pattern brush without a bitmap, paints nothing.
            return "none";
        }
        auto it = patterns_.find(def);
        if (it == patterns_.end()) {
            const std::string id = "p" + std::to_string(patterns_.size() + 1);
            it = patterns_.emplace(def, id).first;
            std::string named = def;
            // The id attribute comes first in the text, so the first '%' found is the placeholder.
            named.replace(named.find('%'), 1, id);
            body_ += "<defs>" + named + "</defs>\n";
        }
        return "url(#" + it->second + ")";
    }

    std::string& out_;
    std::string body_;
    int w_, h_;
    int clips_ = 0;
    bool open_ = false;
    bool finished_ = false;
    // From a definition's text, with '%' for the id, to the id it was given; ids run p1, p2 and so
    // on. For a bitmap brush the key includes the whole encoded picture.
    std::map<std::string, std::string> patterns_;
};

}  // namespace

std::unique_ptr<Device> make_svg_device(std::string& out, int width, int height) {
    return std::make_unique<SvgDevice>(out, width, height);
}

// The cast is unchecked: device must come from make_svg_device(). The string given there is a
// complete document only after this call.
void finish_svg(Device& device) {
    static_cast<SvgDevice&>(device).finish();
}

}  // namespace platform::gdi::metafile
