// The raster device: shapes filled by scanlines at pixel centres (a pixel belongs to a
// shape when its centre is inside, so a rectangle from 0 to 10 fills pixels 0 to 9 as GDI
// does), lines one pixel wide by Bresenham's steps, wider or supersampled ones as filled
// outlines, text from the system font scaled and sampled, bitmaps sampled nearest. Every
// pixel goes through the clip rectangles and the raster operation.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <type_traits>

#include "platform/gdi/font.h"
#include "platform/gdi/metafile_device.h"
#include "platform/gdi/metafile_records.h"

namespace platform::gdi::metafile {

namespace {

// The work a play may do, in pixels drawn (and edges passed), for each pixel of the
// device: a picture drawn over a thousand times has surely been drawn.
constexpr int64_t kWorkPerPixel = 1024;

// The six hatch patterns, 8 x 8, a row a byte, bit 7 the left column.
constexpr uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Dash patterns of the cosmetic pen styles, in output pixels: on, off, on, off ...
const std::vector<int>& dashes(int style) {
    static const std::vector<int> kDash = {18, 6}, kDot = {3, 3}, kDashDot = {9, 6, 3, 6},
                                  kDashDotDot = {9, 3, 3, 3, 3, 3}, kNone = {};
    switch (style) {
        case kPsDash:
            return kDash;
        case kPsDot:
            return kDot;
        case kPsDashDot:
            return kDashDot;
        case kPsDashDotDot:
            return kDashDotDot;
        default:
            return kNone;
    }
}

// Turns a ring to run one way round, so that rings filled together with the nonzero rule
// make their union.
void orient(Ring& r) {
    double area = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const PointF& a = r[i];
        const PointF& b = r[(i + 1) % r.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0) {
        std::reverse(r.begin(), r.end());
    }
}

// The 16 binary raster operations: code - 1 is the truth table of (pen, destination).
Colour rop2(int code, Colour pen, Colour dst) {
    const unsigned t = static_cast<unsigned>(code - 1) & 0xF;
    Colour r = 0;
    if (t & 1)
        r |= ~pen & ~dst;
    if (t & 2)
        r |= ~pen & dst;
    if (t & 4)
        r |= pen & ~dst;
    if (t & 8)
        r |= pen & dst;
    return r & 0xFFFFFF;
}

// Whether drawing with the operation twice gives what drawing once gives (copying the
// pen does; inverting does not).
bool idempotent(int code) {
    for (Colour p : {Colour{0}, Colour{0xFFFFFF}}) {
        for (Colour d : {Colour{0}, Colour{0xFFFFFF}}) {
            const Colour once = rop2(code, p, d);
            if (rop2(code, p, once) != once) {
                return false;
            }
        }
    }
    return true;
}

// A ternary raster operation of pattern, source and destination.
Colour rop3(uint32_t code, Colour p, Colour s, Colour d) {
    Colour r = 0;
    for (int i = 0; i < 8; ++i) {
        if (code & (1u << i)) {
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
    }
    return r & 0xFFFFFF;
}

struct Edge {
    double x0, y0, x1, y1;
    int dir;
    double slope;  // x per y
};

class RasterDevice : public Device {
  public:
    RasterDevice(std::vector<Colour>& px, int w, int h, int scale)
        : px_(px), w_(w), h_(h), scale_(scale), budget_(int64_t{w} * h * kWorkPerPixel) {
        set_clip(Clip{});
    }

    void set_clip(const Clip& clip) override {
        rects_.clear();
        const Rect all{0, 0, w_, h_};
        if (clip.all) {
            rects_.push_back(all);
            return;
        }
        for (const Rect& c : clip.rects) {
            const Rect r{std::max(c.left, 0), std::max(c.top, 0), std::min(c.right, w_),
                         std::min(c.bottom, h_)};
            if (!r.empty()) {
                rects_.push_back(r);
            }
        }
    }

    void fill(const std::vector<Ring>& rings, bool winding, const Brush& brush,
              const Ink& ink) override {
        if (brush.kind == Brush::kNull) {
            return;
        }
        scan(rings, winding, [&](int y, int x0, int x1) { brush_span(y, x0, x1, brush, ink); });
    }

    void stroke(const Ring& pts, bool closed, const Pen& pen, const Ink& ink) override {
        if (pen.style == kPsNull || pts.empty()) {
            return;
        }
        // A point names the pixel whose corner it is: its centre is half a pixel on.
        const double half = scale_ / 2.0;
        Ring line;
        line.reserve(pts.size() + 1);
        for (const auto& p : pts) {
            line.push_back({p.x + half, p.y + half});
        }
        if (closed && pts.size() > 1) {
            line.push_back(line.front());
        }
        const auto& pattern = dashes(pen.style);
        const bool cosmetic = pen.width <= scale_ * 1.5;
        if (!pattern.empty() && cosmetic) {
            dashed(line, pen, ink, pattern);
        } else {
            solid_line(line, pen, ink, !closed);
        }
    }

    void text(const TextRun& run, const Ink& ink) override {
        const double k = run.height / font::kHeight;
        if (!(k > 0) || !std::isfinite(k) || run.height > 4 * (w_ + h_)) {
            return;
        }
        const double c = std::cos(run.angle), s = std::sin(run.angle);
        double along = 0;
        for (size_t i = 0; i < run.text.size(); ++i) {
            const double adv = i < run.advances.size() ? run.advances[i] : 0;
            const PointF o{run.origin.x + c * along, run.origin.y - s * along};
            glyph(o, static_cast<unsigned char>(run.text[i]), adv, k, run, c, s, ink);
            along += adv;
        }
    }

    void pixel(double x, double y, Colour colour) override {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return;
        }
        const double px = std::floor(x / scale_) * scale_, py = std::floor(y / scale_) * scale_;
        if (px < -scale_ || py < -scale_ || px > w_ || py > h_) {
            return;
        }
        for (int yy = int(py); yy < int(py) + scale_; ++yy) {
            span(yy, int(px), int(px) + scale_, [&](Colour) { return colour; });
        }
    }

    void blit(const Rect& dst, const Dib* src, int sx, int sy, int sw, int sh, uint32_t rop,
              const Brush& brush, const Ink& ink) override {
        if (dst.empty()) {
            return;
        }
        const bool uses_source = ((rop >> 2) & 0x33) != (rop & 0x33);
        if (uses_source && (src == nullptr || sw == 0 || sh == 0)) {
            return;
        }
        const int y0 = std::max(dst.top, 0), y1 = std::min(dst.bottom, h_);
        for (int y = y0; y < y1; ++y) {
            int v = 0;
            if (uses_source) {
                v = sy + static_cast<int>(std::floor((y + 0.5 - dst.top) * sh / dst.height()));
                if (v < 0 || v >= src->height) {
                    continue;
                }
            }
            span(y, dst.left, dst.right, [&](Colour d, int x) -> std::optional<Colour> {
                Colour s = 0;
                if (uses_source) {
                    const int u =
                        sx + static_cast<int>(std::floor((x + 0.5 - dst.left) * sw / dst.width()));
                    if (u < 0 || u >= src->width) {
                        return std::nullopt;
                    }
                    s = src->pixels[size_t(v) * src->width + u];
                }
                const auto p = brush_at(brush, ink, x, y);
                return rop3(rop, p.value_or(colour::kWhite), s, d);
            });
        }
    }

  private:
    // --- spans -----------------------------------------------------------------------
    // Calls f(dst, x) (or f(dst)) for each pixel of row y from x0 to x1 - 1 inside the
    // clip; what it returns (if anything) replaces the pixel.
    // Whether the play has used up its work: past it nothing more is drawn, so that no
    // file, however many records it holds, keeps a play going for long.
    bool spent(int64_t work) {
        work_ += std::max<int64_t>(work, 1);
        return work_ > budget_;
    }

    template <typename F>
    void span(int y, int x0, int x1, F&& f) {
        if (y < 0 || y >= h_ || spent(x1 - x0)) {
            return;
        }
        for (const Rect& r : rects_) {
            if (y < r.top || y >= r.bottom) {
                continue;
            }
            const int a = std::max(x0, r.left), b = std::min(x1, r.right);
            Colour* row = px_.data() + size_t(y) * w_;
            for (int x = a; x < b; ++x) {
                std::optional<Colour> v;
                if constexpr (std::is_invocable_v<F, Colour, int>) {
                    v = f(row[x], x);
                } else {
                    v = f(row[x]);
                }
                if (v) {
                    row[x] = *v;
                }
            }
        }
    }

    // The most common span of all: one colour copied.
    void fill_span(int y, int x0, int x1, Colour c) {
        if (y < 0 || y >= h_ || spent(x1 - x0)) {
            return;
        }
        Colour* row = px_.data() + size_t(y) * w_;
        for (const Rect& r : rects_) {
            if (y >= r.top && y < r.bottom) {
                const int a = std::max(x0, r.left), b = std::min(x1, r.right);
                if (a < b) {
                    std::fill(row + a, row + b, c);
                }
            }
        }
    }

    std::optional<Colour> brush_at(const Brush& b, const Ink& ink, int x, int y) const {
        switch (b.kind) {
            case Brush::kSolid:
                return b.colour;
            case Brush::kHatched: {
                const int px = (x / scale_) & 7, py = (y / scale_) & 7;
                if (kHatch[b.hatch][py] & (0x80 >> px)) {
                    return b.colour;
                }
                if (ink.bk_opaque) {
                    return ink.bk;
                }
                return std::nullopt;
            }
            case Brush::kPattern: {
                const Dib& d = *b.pattern;
                const int px = (x / scale_) % d.width, py = (y / scale_) % d.height;
                return d.pixels[size_t(py) * d.width + px];
            }
            default:
                return std::nullopt;
        }
    }

    void brush_span(int y, int x0, int x1, const Brush& brush, const Ink& ink) {
        if (brush.kind == Brush::kSolid && ink.rop2 == kR2CopyPen) {
            fill_span(y, x0, x1, brush.colour);
            return;
        }
        if (brush.kind == Brush::kSolid) {
            const Colour c = brush.colour;
            span(y, x0, x1, [&](Colour d) { return rop2(ink.rop2, c, d); });
            return;
        }
        span(y, x0, x1, [&](Colour d, int x) -> std::optional<Colour> {
            const auto p = brush_at(brush, ink, x, y);
            if (!p) {
                return std::nullopt;
            }
            return rop2(ink.rop2, *p, d);
        });
    }

    // --- scanline fill ---------------------------------------------------------------
    template <typename F>
    void scan(const std::vector<Ring>& rings, bool winding, F&& emit) {
        // Scratch space kept between shapes: a play fills thousands of them.
        std::vector<Edge>& edges = edges_;
        edges.clear();
        double top = 1e300, bottom = -1e300;
        for (const auto& ring : rings) {
            for (size_t i = 0; i < ring.size(); ++i) {
                const PointF& a = ring[i];
                const PointF& b = ring[(i + 1) % ring.size()];
                if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
                    !std::isfinite(b.y) || a.y == b.y) {
                    continue;
                }
                if (a.y < b.y) {
                    edges.push_back({a.x, a.y, b.x, b.y, 1, (b.x - a.x) / (b.y - a.y)});
                } else {
                    edges.push_back({b.x, b.y, a.x, a.y, -1, (a.x - b.x) / (a.y - b.y)});
                }
                top = std::min(top, std::min(a.y, b.y));
                bottom = std::max(bottom, std::max(a.y, b.y));
            }
        }
        if (edges.empty()) {
            return;
        }
        std::sort(edges.begin(), edges.end(),
                  [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
        const int y0 = static_cast<int>(std::max(0.0, std::floor(top)));
        const int y1 = static_cast<int>(std::min<double>(h_, std::ceil(bottom)));
        std::vector<const Edge*>& active = active_;
        std::vector<std::pair<double, int>>& xs = xs_;
        active.clear();
        size_t next = 0;
        for (int y = y0; y < y1; ++y) {
            const double cy = y + 0.5;
            if (spent(int64_t(active.size()))) {
                return;
            }
            while (next < edges.size() && edges[next].y0 <= cy) {
                active.push_back(&edges[next++]);
            }
            xs.clear();
            size_t kept = 0;
            for (const Edge* e : active) {
                if (e->y1 <= cy) {
                    continue;  // ended above this row
                }
                active[kept++] = e;
                xs.push_back({e->x0 + (cy - e->y0) * e->slope, e->dir});
            }
            active.resize(kept);
            if (xs.size() == 2) {
                if (xs[1] < xs[0]) {
                    std::swap(xs[0], xs[1]);
                }
            } else {
                std::sort(xs.begin(), xs.end());
            }
            int count = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                count += winding ? xs[i].second : 1;
                const bool in = winding ? count != 0 : (count & 1) != 0;
                if (!in) {
                    continue;
                }
                // Pixels whose centres lie in [xa, xb).
                const double xa = std::max(-1.0, std::ceil(xs[i].first - 0.5));
                const double xb = std::min<double>(w_ + 1, std::ceil(xs[i + 1].first - 0.5));
                if (xa < xb) {
                    emit(y, static_cast<int>(xa), static_cast<int>(xb));
                }
            }
        }
    }

    // --- lines -------------------------------------------------------------------------
    void solid_line(const Ring& line, const Pen& pen, const Ink& ink, bool skip_last) {
        if (scale_ == 1 && pen.width <= 1.5) {
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                thin(line[i], line[i + 1], pen.colour, ink, skip_last || i + 2 < line.size());
            }
            if (line.size() == 1) {
                thin(line[0], line[0], pen.colour, ink, false);
            }
            return;
        }
        wide(line, pen, ink);
    }

    // Bresenham from a to b; the last point is left out (as LineTo leaves it) when asked.
    void thin(PointF a, PointF b, Colour c, const Ink& ink, bool skip_last) {
        if (!clip_segment(a, b)) {
            return;
        }
        int x0 = static_cast<int>(std::floor(a.x)), y0 = static_cast<int>(std::floor(a.y));
        const int x1 = static_cast<int>(std::floor(b.x)), y1 = static_cast<int>(std::floor(b.y));
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            const bool last = x0 == x1 && y0 == y1;
            if (last && skip_last && (dx != 0 || dy != 0)) {
                break;
            }
            span(y0, x0, x0 + 1, [&](Colour d) { return rop2(ink.rop2, c, d); });
            if (last) {
                break;
            }
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy, x0 += sx;
            }
            if (e2 <= dx) {
                err += dx, y0 += sy;
            }
        }
    }

    // Cuts a segment to the device (with a margin) so that no walk runs far off it.
    bool clip_segment(PointF& a, PointF& b) const {
        const double lo_x = -2, lo_y = -2, hi_x = w_ + 2, hi_y = h_ + 2;
        double t0 = 0, t1 = 1;
        const double dx = b.x - a.x, dy = b.y - a.y;
        auto edge = [&](double p, double q) {
            if (p == 0) {
                return q >= 0;
            }
            const double r = q / p;
            if (p < 0) {
                if (r > t1)
                    return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0)
                    return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        if (!std::isfinite(dx) || !std::isfinite(dy)) {
            return false;
        }
        if (!edge(-dx, a.x - lo_x) || !edge(dx, hi_x - a.x) || !edge(-dy, a.y - lo_y) ||
            !edge(dy, hi_y - a.y)) {
            return false;
        }
        const PointF na{a.x + t0 * dx, a.y + t0 * dy}, nb{a.x + t1 * dx, a.y + t1 * dy};
        a = na, b = nb;
        return true;
    }

    // A pen wider than a pixel, or any pen when supersampling: each piece as a filled
    // band, with round joins and ends as GDI's geometric pens have.
    void wide(const Ring& line, const Pen& pen, const Ink& ink) {
        const double h = pen.width / 2;
        std::vector<Ring> rings;
        // Round joins and ends once a pen is wider than a pixel and a half; thinner ones
        // need none to look joined.
        const bool round = pen.width > scale_ * 1.5;
        auto cap = [&](const PointF& p) {
            Ring r;
            if (pen.square_joins) {
                r = {
                    {p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}};
            } else {
                const int n = std::clamp(static_cast<int>(2 * pen.width / scale_), 6, 64);
                for (int i = 0; i < n; ++i) {
                    const double a = 2 * std::numbers::pi * i / n;
                    r.push_back({p.x + h * std::cos(a), p.y + h * std::sin(a)});
                }
            }
            orient(r);
            rings.push_back(std::move(r));
        };
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            const PointF a = line[i], b = line[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len = std::hypot(dx, dy);
            if (!(len > 0) || !std::isfinite(len)) {
                continue;
            }
            const double nx = -dy / len * h, ny = dx / len * h;
            Ring band = {{a.x + nx, a.y + ny},
                         {b.x + nx, b.y + ny},
                         {b.x - nx, b.y - ny},
                         {a.x - nx, a.y - ny}};
            orient(band);
            rings.push_back(std::move(band));
        }
        if (round || line.size() == 1) {
            for (const auto& p : line) {
                cap(p);
            }
        }
        Brush solid;
        solid.colour = pen.colour;
        auto emit = [&](int y, int x0, int x1) { brush_span(y, x0, x1, solid, ink); };
        if (idempotent(ink.rop2)) {
            // Drawing a pixel twice changes nothing: each piece on its own, which is far
            // quicker than one scan of all of them together.
            for (const Ring& r : rings) {
                one_.assign(1, r);
                scan(one_, true, emit);
            }
        } else {
            scan(rings, true, emit);
        }
    }

    // A cosmetic dashed line: the pattern runs on along the whole line, in output pixels.
    void dashed(const Ring& line, const Pen& pen, const Ink& ink, const std::vector<int>& pattern) {
        const double unit = scale_;
        size_t piece = 0;
        double left = pattern[0] * unit;  // of the current piece
        bool on = true;
        int pieces = 0;
        constexpr int kMaxPieces = 100000;  // beyond, the rest is drawn solid
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            PointF a = line[i];
            const PointF b = line[i + 1];
            double len = std::hypot(b.x - a.x, b.y - a.y);
            if (!std::isfinite(len)) {
                continue;
            }
            const double ux = len > 0 ? (b.x - a.x) / len : 0, uy = len > 0 ? (b.y - a.y) / len : 0;
            while (len > 0) {
                if (++pieces > kMaxPieces) {
                    solid_line({a, b}, pen, ink, true);
                    break;
                }
                const double step = std::min(left, len);
                const PointF e{a.x + ux * step, a.y + uy * step};
                if (on) {
                    solid_line({a, e}, pen, ink, true);
                } else if (ink.bk_opaque) {
                    Pen gap = pen;
                    gap.colour = ink.bk;
                    solid_line({a, e}, gap, ink, true);
                }
                a = e;
                len -= step;
                left -= step;
                if (left <= 1e-9) {
                    piece = (piece + 1) % pattern.size();
                    left = pattern[piece] * unit;
                    on = !on;
                }
            }
        }
    }

    // --- text --------------------------------------------------------------------------
    void glyph(const PointF& o, unsigned char ch, double advance, double k, const TextRun& run,
               double c, double s, const Ink& ink) {
        const double xs = k * run.x_scale;
        const double cell_w = std::max(advance, font::char_width(ch) * xs);
        // The cell's corners on the device, to bound the pixels to look at.
        const double h = run.height;
        const double cx[4] = {o.x, o.x + c * cell_w, o.x + s * h, o.x + c * cell_w + s * h};
        const double cy[4] = {o.y, o.y - s * cell_w, o.y + c * h, o.y - s * cell_w + c * h};
        const double slant = run.italic ? 0.25 * k : 0;
        const double pad = slant * font::kHeight;
        const int x0 = static_cast<int>(std::floor(*std::min_element(cx, cx + 4) - pad));
        const int x1 = static_cast<int>(std::ceil(*std::max_element(cx, cx + 4) + pad));
        const int y0 = static_cast<int>(std::floor(*std::min_element(cy, cy + 4)));
        const int y1 = static_cast<int>(std::ceil(*std::max_element(cy, cy + 4)));
        if (x1 < 0 || y1 < 0 || x0 > w_ || y0 > h_) {
            return;
        }
        const int underline = run.underline ? font::kUnderline : -1;
        const int strike = run.strikeout ? (font::kAscent + font::kCapTop) / 2 : -1;
        for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y) {
            span(y, std::max(x0, 0), std::min(x1, w_),
                 [&](Colour d, int x) -> std::optional<Colour> {
                     // Back from the device to the cell: along the baseline u, down the cell v.
                     const double px = x + 0.5 - o.x, py = y + 0.5 - o.y;
                     const double along = px * c - py * s, down = px * s + py * c;
                     if (along < 0 || along >= cell_w || down < 0 || down >= h) {
                         return std::nullopt;
                     }
                     const int v = static_cast<int>(down / k);
                     const double italic_shift = slant * (font::kAscent - down / k);
                     const int u = static_cast<int>(std::floor((along - italic_shift) / xs));
                     const bool inked = (u >= 0 && u < 32 && (font::ink_row(ch, v) >> u) & 1) ||
                                        v == underline || v == strike;
                     if (inked) {
                         return rop2(ink.rop2, run.colour, d);
                     }
                     if (run.opaque) {
                         return run.bk;
                     }
                     return std::nullopt;
                 });
        }
    }

    std::vector<Colour>& px_;
    int w_, h_, scale_;
    int64_t budget_, work_ = 0;
    std::vector<Rect> rects_;
    std::vector<Edge> edges_;
    std::vector<const Edge*> active_;
    std::vector<std::pair<double, int>> xs_;
    std::vector<Ring> one_;
};

}  // namespace

std::unique_ptr<Device> make_raster_device(std::vector<Colour>& pixels, int width, int height,
                                           int scale) {
    return std::make_unique<RasterDevice>(pixels, width, height, std::max(scale, 1));
}

void downsample(const std::vector<Colour>& big, int width, int height, int scale,
                std::vector<Colour>& out) {
    out.resize(size_t(width) * height);
    const size_t bw = size_t(width) * scale;
    const unsigned n = unsigned(scale * scale);
    std::vector<unsigned> sum(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0u);
        for (int j = 0; j < scale; ++j) {
            const Colour* row = &big[(size_t(y) * scale + j) * bw];
            for (int x = 0; x < width; ++x) {
                unsigned r = 0, g = 0, b = 0;
                for (int i = 0; i < scale; ++i) {
                    const Colour c = row[size_t(x) * scale + i];
                    r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, b += c & 0xFF;
                }
                sum[3 * size_t(x)] += r, sum[3 * size_t(x) + 1] += g, sum[3 * size_t(x) + 2] += b;
            }
        }
        for (int x = 0; x < width; ++x) {
            const unsigned* v = &sum[3 * size_t(x)];
            out[size_t(y) * width + x] =
                (((v[0] + n / 2) / n) << 16) | (((v[1] + n / 2) / n) << 8) | ((v[2] + n / 2) / n);
        }
    }
}

}  // namespace platform::gdi::metafile
