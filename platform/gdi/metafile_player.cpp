// Playing a metafile: the device context's state as the records change it (mapping,
// objects, colours, modes, clip, saved states), and every drawing record turned into
// device shapes for the device at hand. The load checked every size and index, so the
// player reads what it needs without refusing anything.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/gdi/font.h"
#include "platform/gdi/metafile_player.h"
#include "platform/gdi/metafile_records.h"
#include "platform/win16/little_endian.h"

namespace platform::gdi::metafile {

namespace {

// Saved states a file may keep at once; more are not saved (as a device runs out).
constexpr size_t kMaxSaved = 256;
// Pieces of an ellipse's outline at most, however large it is drawn.
constexpr int kMaxArcSegments = 512;
// Rectangles a clip region is cut into at most; beyond, exclusions are not made.
constexpr size_t kMaxClipRects = 512;
// Colours of a palette kept at most.
constexpr size_t kMaxPalette = 256;

// Parameters are addressed in 16-bit words, so word n begins at byte 2n. There is no bounds check:
// a record read through these helpers must have had its length checked at load.
uint16_t word_at(std::span<const uint8_t> b, size_t word) {
    return le::get16(&b[word * 2]);
}
// Coordinates and extents are signed, so the word 0xFFFF reads as -1, not 65535.
int16_t short_at(std::span<const uint8_t> b, size_t word) {
    return static_cast<int16_t>(word_at(b, word));
}
// The index still counts 16-bit words: dword_at(p, 1) takes words 1 and 2.
uint32_t dword_at(std::span<const uint8_t> b, size_t word) {
    return le::get32(&b[word * 2]);
}

// The pen as the file describes it. device_pen() scales it at each use, so a change of mapping
// after the pen is selected changes how thick it is drawn.
struct LogPen {
    int style = kPsSolid;
    int width = 0;  // logical units; 0 is one pixel whatever the mapping
    Colour colour = colour::kBlack;
};

// A positive height is that of the whole cell, a negative one that of the ascent alone, and 0
// picks a default size. Height and width are logical units, escapement is tenths of a degree;
// text_out turns them into device terms.
struct LogFont {
    int height = 0, width = 0, escapement = 0, weight = 400;
    bool italic = false, underline = false, strikeout = false;
    std::string face;
};

// One slot of the object table. `kind` says which of the other members counts, and kNone marks a
// slot that add_object may fill.
struct Object {
    enum Kind { kNone, kPen, kBrush, kFont, kPalette, kRegion };
    Kind kind = kNone;
    LogPen pen;
    Brush brush;
    LogFont font;
    std::vector<Colour> palette;
};

// The colours a palette-relative colour means before a file selects a palette: the
// default palette's twenty, the display's static colours.
std::vector<Colour> default_palette() {
    return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
            0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
            0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
}

// Everything SaveDc copies and RestoreDc brings back. Selected objects are held by value, so
// deleting or replacing a table slot leaves the selected pen, brush, font and palette as they
// were. The clip is in device units, while the current position stays logical.
struct State {
    int map_mode = kMmAnisotropic;
    double wox = 0, woy = 0, wex = 1, wey = 1;
    double vox = 0, voy = 0, vex = 1, vey = 1;
    Colour bk = colour::kWhite;
    bool bk_opaque = true;
    Colour text = colour::kBlack;
    int align = 0;
    int fill_mode = kAlternate;
    int rop2 = kR2CopyPen;
    int char_extra = 0;
    LogPen pen;
    Brush brush;  // stock white brush
    LogFont font;
    std::vector<Colour> palette = default_palette();
    double cx = 0, cy = 0;  // the current position, logical
    Clip clip;
};

// Logical units to the inch for the modes of fixed size, such as 254 tenths of a millimetre. 0
// tells set_map_mode that the mode has no such size.
double units_per_inch(int mode) {
    switch (mode) {
        case kMmLoMetric:
            return 254;
        case kMmHiMetric:
            return 2540;
        case kMmLoEnglish:
            return 100;
        case kMmHiEnglish:
            return 1000;
        case kMmTwips:
            return 1440;
        default:
            return 0;
    }
}

// Plays one metafile into one device. run() goes through the records in order, since each may
// depend on state set by those before it: state records change s_, object records fill objects_,
// and drawing records read both, convert with dev() and call the device. The state is not reset
// afterwards, so a Player serves for one run.
class Player {
  public:
    Player(const Metafile& mf, Device& device, const Placement& where, PlayStats* stats)
        : mf_(mf), dev_(device), at_(where), stats_(stats), slots_(mf.object_slots()) {
        // Window and viewport start as the same rectangle, so the scale is 1 and dev() applies
        // just the placement until a record changes the mapping.
        const Rect& w = mf.initial_window();
        s_.wox = s_.vox = w.left;
        s_.woy = s_.voy = w.top;
        s_.wex = s_.vex = w.width();
        s_.wey = s_.vey = w.height();
        // The modes of fixed size need a positive number of units to the inch, so a header without
        // one gets 96.
        ref_inch_ = mf.frame().inch > 0 ? mf.frame().inch : 96;
        s_.brush.kind = Brush::kSolid;
        s_.brush.colour = colour::kWhite;
    }

    void run() {
        // The device is told the starting clip before the first record, as a file may draw without
        // ever setting one.
        dev_.set_clip(s_.clip);
        for (const auto& r : mf_.records()) {
            if (stats_) {
                stats_->records++;
            }
            // A record that cannot be drawn is counted and playing goes on with the next one.
            if (!play(r)) {
                skip(r.function);
            }
        }
    }

  private:
    // --- coordinates ---------------------------------------------------------------
    double scale_x() const {
        double sx = s_.vex / s_.wex;
        // Isotropic mapping gives both axes the smaller of the two magnitudes, each keeping its
        // own sign. With 2 across and -3 down, the scales become 2 and -2.
        if (s_.map_mode == kMmIsotropic) {
            const double sy = s_.vey / s_.wey;
            sx = std::copysign(std::min(std::abs(sx), std::abs(sy)), sx);
        }
        return sx * at_.sx;
    }
    // Must pick the same magnitude as scale_x() in isotropic mode, or circles would be drawn as
    // ovals.
    double scale_y() const {
        double sy = s_.vey / s_.wey;
        if (s_.map_mode == kMmIsotropic) {
            const double sx = s_.vex / s_.wex;
            sy = std::copysign(std::min(std::abs(sx), std::abs(sy)), sy);
        }
        return sy * at_.sy;
    }
    // Logical to device: off with the window origin, scale, on with the viewport origin, then the
    // placement. With window origin 100, extents 400 to 200, viewport origin 10 and a plain
    // placement, x = 300 gives 200 * 0.5 + 10 = 110.
    PointF dev(double x, double y) const {
        return {(x - s_.wox) * scale_x() + s_.vox * at_.sx + at_.dx,
                (y - s_.woy) * scale_y() + s_.voy * at_.sy + at_.dy};
    }
    // The exact inverse of dev(), so a change to one needs the same change in the other. text_out
    // uses it to store the moved current position in logical units.
    PointF logical(const PointF& d) const {
        return {(d.x - at_.dx - s_.vox * at_.sx) / scale_x() + s_.wox,
                (d.y - at_.dy - s_.voy * at_.sy) / scale_y() + s_.woy};
    }
    // A rectangle's device corners, normalised (GDI orders them before drawing).
    void dev_rect(int l, int t, int r, int b, double& x0, double& y0, double& x1,
                  double& y1) const {
        const PointF a = dev(l, t), c = dev(r, b);
        x0 = std::min(a.x, c.x), x1 = std::max(a.x, c.x);
        y0 = std::min(a.y, c.y), y1 = std::max(a.y, c.y);
    }
    Rect dev_irect(int l, int t, int r, int b) const {
        double x0, y0, x1, y1;
        dev_rect(l, t, r, b, x0, y0, x1, y1);
        // The clamp comes before the cast because converting a double outside the range of int is
        // undefined.
        auto c = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1e8, 1e8)); };
        return Rect{c(x0), c(y0), c(x1), c(y1)};
    }

    // --- colours and objects -------------------------------------------------------
    Colour colour_ref(uint32_t ref) const {
        // A high byte of 1 marks an index into the selected palette, taken from the low 16 bits;
        // an index past its end is black. Any other value is read as plain red, green and blue.
        if ((ref >> 24) == 1) {
            const uint32_t index = ref & 0xFFFF;
            return index < s_.palette.size() ? s_.palette[index] : colour::kBlack;
        }
        // The file has red in the lowest byte, Colour has it in the highest of three: 0x0000FF
        // becomes 0xFF0000.
        return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
    }
    Colour colour_at(std::span<const uint8_t> p, size_t word) const {
        return colour_ref(dword_at(p, word));
    }

    // The table grows as objects are made, up to the slots the header declares (the load
    // made sure no file makes more), so a large declared table costs nothing.
    void add_object(Object o) {
        // The lowest free slot is taken first, because later records name objects by index. With
        // slots 0 to 2 in use, deleting 1 makes the next object number 1 again.
        for (auto& slot : objects_) {
            if (slot.kind == Object::kNone) {
                slot = std::move(o);
                return;
            }
        }
        if (objects_.size() < slots_) {
            objects_.push_back(std::move(o));
        }
    }
    // An index past the table gives an empty object, so callers need test just `kind`. The
    // reference points into objects_ and must not be kept across add_object, which may move the
    // table.
    const Object& object(size_t index) const {
        static const Object kEmpty;
        return index < objects_.size() ? objects_[index] : kEmpty;
    }

    Pen device_pen() const {
        Pen p;
        p.style = s_.pen.style & 0x0F;
        p.colour = s_.pen.colour;
        // The width follows the horizontal scale alone, so a pen is equally thick in both
        // directions. The floor of one output pixel is also what makes a width of 0 draw a thin
        // line.
        p.width = std::max(at_.pixel, std::abs(s_.pen.width * scale_x()));
        return p;
    }
    bool has_pen() const { return (s_.pen.style & 0x0F) != kPsNull; }
    bool has_brush() const { return s_.brush.kind != Brush::kNull; }
    Ink ink() const { return Ink{s_.rop2, s_.bk, s_.bk_opaque}; }

    // Counts the record and keeps its name once, however often that kind comes up. Without stats
    // there is nothing to do.
    void skip(uint16_t function) {
        if (!stats_) {
            return;
        }
        stats_->skipped++;
        const std::string name = record_name(function);
        if (std::find(stats_->skipped_kinds.begin(), stats_->skipped_kinds.end(), name) ==
            stats_->skipped_kinds.end()) {
            stats_->skipped_kinds.push_back(name);
        }
    }

    // --- shapes ----------------------------------------------------------------------
    void fill_and_frame(const std::vector<Ring>& rings, bool winding) {
        if (has_brush()) {
            dev_.fill(rings, winding, s_.brush, ink());
        }
        if (has_pen()) {
            const Pen pen = device_pen();
            for (const auto& ring : rings) {
                dev_.stroke(ring, true, pen, ink());
            }
        }
    }

    // The centre line of a frame drawn round a device rectangle. The device puts a line's
    // point at the corner of the pixel it draws, so a pen of one pixel sits on the
    // rectangle's first and last rows and columns, as GDI draws frames; a wider pen is
    // centred there, and an inside-frame pen moved in to keep all of its width inside.
    void inside(double& x0, double& y0, double& x1, double& y1) const {
        double half = 0;
        if (has_pen() && (s_.pen.style & 0x0F) == kPsInsideFrame) {
            // For a pen 3 wide with pixels of 1, half is 1, and a rectangle from 0 to 10 gets a
            // centre line from 1 to 8. Drawn half a pixel further on, the line covers exactly 0 to
            // 10.
            half = (device_pen().width - at_.pixel) / 2;
        }
        x0 += half, y0 += half;
        x1 -= half + at_.pixel, y1 -= half + at_.pixel;
        // A rectangle too small for its pen would turn inside out here; it shrinks to its middle
        // instead.
        if (x1 < x0) {
            x0 = x1 = (x0 + x1) / 2;
        }
        if (y1 < y0) {
            y0 = y1 = (y0 + y1) / 2;
        }
    }

    // One piece for about every two output pixels of outline, with pi * (rx + ry) standing for the
    // perimeter. Radii of 50 with pixels of 1 give 314 / 2, so 157 pieces; tiny ellipses still get
    // 8.
    int segments(double rx, double ry) const {
        const double perimeter = std::numbers::pi * (std::abs(rx) + std::abs(ry)) / at_.pixel;
        return std::clamp(static_cast<int>(perimeter / 2), 8, kMaxArcSegments);
    }

    // Points of an ellipse's arc from angle a0 to a1 (counterclockwise as seen).
    void arc_points(double cx, double cy, double rx, double ry, double a0, double a1,
                    Ring& out) const {
        // The arc gets its share of a full ellipse's pieces, plus one, and at least 2. A quarter
        // of a 157-piece ellipse is 39 + 1 = 40 pieces, hence 41 points, as both ends are
        // included.
        const int n = std::max(
            2, static_cast<int>(segments(rx, ry) * (a1 - a0) / (2 * std::numbers::pi)) + 1);
        for (int i = 0; i <= n; ++i) {
            const double a = a0 + (a1 - a0) * i / n;
            // The sine is subtracted because y grows downwards on the device, which makes growing
            // angles run counterclockwise as seen.
            out.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
        }
    }

    void rectangle(std::span<const uint8_t> p) {
        double x0, y0, x1, y1;
        // The record holds its corners in reverse order: bottom, right, top, left.
        dev_rect(short_at(p, 3), short_at(p, 2), short_at(p, 1), short_at(p, 0), x0, y0, x1, y1);
        if (has_brush()) {
            // The fill takes the whole rectangle, so it must come before inside() moves the
            // corners in for the pen.
            dev_.fill({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, false, s_.brush, ink());
        }
        if (has_pen()) {
            inside(x0, y0, x1, y1);
            Pen pen = device_pen();
            pen.square_joins = true;
            dev_.stroke({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, pen, ink());
        }
    }

    // Words 0 and 1 are the height and width of the corner ellipse; the rectangle follows from
    // word 2, again bottom first.
    void round_rect(std::span<const uint8_t> p) {
        double x0, y0, x1, y1;
        dev_rect(short_at(p, 5), short_at(p, 4), short_at(p, 3), short_at(p, 2), x0, y0, x1, y1);
        inside(x0, y0, x1, y1);
        // A radius is at most half the side, so opposite corners cannot overlap: a corner ellipse
        // 40 wide on a frame 30 wide gets a radius of 15, not 20.
        const double rx = std::min(std::abs(short_at(p, 1) * scale_x()) / 2, (x1 - x0) / 2);
        const double ry = std::min(std::abs(short_at(p, 0) * scale_y()) / 2, (y1 - y0) / 2);
        Ring ring;
        const double h = std::numbers::pi / 2;
        // Four quarter turns from the right end of the top-right corner, counterclockwise. The
        // straight sides need no points of their own: they are the joins between one arc's last
        // point and the next one's first.
        arc_points(x1 - rx, y0 + ry, rx, ry, 0, h, ring);
        arc_points(x0 + rx, y0 + ry, rx, ry, h, 2 * h, ring);
        arc_points(x0 + rx, y1 - ry, rx, ry, 2 * h, 3 * h, ring);
        arc_points(x1 - rx, y1 - ry, rx, ry, 3 * h, 4 * h, ring);
        fill_and_frame({ring}, false);
    }

    void ellipse(std::span<const uint8_t> p) {
        double x0, y0, x1, y1;
        dev_rect(short_at(p, 3), short_at(p, 2), short_at(p, 1), short_at(p, 0), x0, y0, x1, y1);
        inside(x0, y0, x1, y1);
        Ring ring;
        const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
        arc_points(x0 + rx, y0 + ry, rx, ry, 0, 2 * std::numbers::pi, ring);
        // A full turn ends on the point it began with. The ring is closed by the device, so the
        // repeated point is dropped.
        ring.pop_back();
        fill_and_frame({ring}, false);
    }

    // Arc, pie and chord: the bounding rectangle, then the radials' end points.
    void arc(uint16_t function, std::span<const uint8_t> p) {
        double x0, y0, x1, y1;
        dev_rect(short_at(p, 7), short_at(p, 6), short_at(p, 5), short_at(p, 4), x0, y0, x1, y1);
        inside(x0, y0, x1, y1);
        // The two radial points give directions from the centre and need not lie on the ellipse.
        const PointF start = dev(short_at(p, 3), short_at(p, 2));
        const PointF end = dev(short_at(p, 1), short_at(p, 0));
        const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
        const double cx = x0 + rx, cy = y0 + ry;
        // Dividing by the radii yields the angle as arc_points counts it, which on a flattened
        // ellipse differs from the angle seen. The small floor avoids dividing by zero when
        // inside() has collapsed the frame.
        auto angle = [&](const PointF& q) {
            return std::atan2(-(q.y - cy) / std::max(ry, 1e-9), (q.x - cx) / std::max(rx, 1e-9));
        };
        const double a0 = angle(start);
        double a1 = angle(end);
        // The arc runs counterclockwise from start to end, so the end is lifted by full turns
        // until it lies beyond the start. From 90 degrees to 0 becomes 90 to 360, three quarters
        // of a turn; equal directions give the whole ellipse.
        while (a1 <= a0) {
            a1 += 2 * std::numbers::pi;
        }
        Ring ring;
        arc_points(cx, cy, rx, ry, a0, a1, ring);
        // An arc is an open line and never filled, even with a brush selected.
        if (function == kArc) {
            if (has_pen()) {
                dev_.stroke(ring, false, device_pen(), ink());
            }
            return;
        }
        // The centre as last point gives the pie its two straight edges once the ring is closed. A
        // chord adds nothing, so closing it draws one straight edge between the arc's ends.
        if (function == kPie) {
            ring.push_back({cx, cy});
        }
        fill_and_frame({ring}, false);
    }

    // Points are stored x first, unlike the y-first order of the single positions in other
    // records. `first_word` is where the first x stands.
    Ring points(std::span<const uint8_t> p, size_t first_word, size_t count) const {
        Ring ring;
        ring.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            ring.push_back(
                dev(short_at(p, first_word + 2 * i), short_at(p, first_word + 2 * i + 1)));
        }
        return ring;
    }

    void poly_polygon(std::span<const uint8_t> p) {
        const size_t n = word_at(p, 0);
        std::vector<Ring> rings;
        // The points start after the polygon count and the n point counts. For two polygons of 3
        // and 4 points that is word 3, and the second polygon's points begin at word 9.
        size_t at = 1 + n;
        for (size_t i = 0; i < n; ++i) {
            const size_t count = word_at(p, 1 + i);
            rings.push_back(points(p, at, count));
            at += 2 * count;
        }
        fill_and_frame(rings, s_.fill_mode == kWinding);
    }

    void line_to(std::span<const uint8_t> p) {
        const double x = short_at(p, 1), y = short_at(p, 0);
        if (has_pen()) {
            dev_.stroke({dev(s_.cx, s_.cy), dev(x, y)}, false, device_pen(), ink());
        }
        // The position moves even when the pen draws nothing, as the next line starts from here.
        s_.cx = x, s_.cy = y;
    }

    // --- text ----------------------------------------------------------------------
    void text_out(int x, int y, std::string_view text, const std::vector<int>* dx) {
        const LogFont& f = s_.font;
        double cell = f.height == 0 ? 16 : std::abs(f.height * scale_y());
        // A negative height asks for an ascent of that size, so the cell is enlarged until kAscent
        // * k equals it.
        if (f.height < 0) {
            cell = cell * font::kHeight / font::kAscent;
        }
        const double k = cell / font::kHeight;
        double x_scale = 1;
        if (f.width != 0) {
            // The wanted average width over the average width the system font has at this cell
            // height.
            x_scale = std::abs(f.width * scale_x()) / (k * font::average_width());
        }
        TextRun run;
        run.text = std::string(text);
        run.height = cell;
        run.x_scale = x_scale;
        run.ascent = font::kAscent * k;
        run.angle = f.escapement / 10.0 * std::numbers::pi / 180;
        run.colour = s_.text;
        run.italic = f.italic, run.underline = f.underline, run.strikeout = f.strikeout;
        run.weight = f.weight;
        run.face = f.face;
        run.opaque = s_.bk_opaque;
        run.bk = s_.bk;
        double total = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            double a;
            // Spacing from the record is taken as it stands; the extra character spacing is added
            // just to the font's own widths.
            if (dx != nullptr && i < dx->size()) {
                a = std::abs((*dx)[i] * scale_x());
            } else {
                a = font::char_width(static_cast<unsigned char>(text[i])) * k * x_scale +
                    std::abs(s_.char_extra * scale_x());
            }
            run.advances.push_back(a);
            total += a;
        }
        // With this flag the text starts at the current position and the record's own x and y are
        // ignored.
        const bool update_cp = (s_.align & kTaUpdateCp) != 0;
        const PointF ref = update_cp ? dev(s_.cx, s_.cy) : dev(x, y);
        // How far the start of the text lies before the reference point, measured along the
        // baseline.
        double along = 0;
        switch (s_.align & kTaHorizMask) {
            case kTaRight:
                along = total;
                break;
            case kTaCenter:
                along = total / 2;
                break;
            default:
                break;
        }
        // How far the top of the cell lies above the reference point; top alignment leaves it 0.
        double down = 0;
        switch (s_.align & kTaVertMask) {
            case kTaBottom:
                down = cell;
                break;
            case kTaBaseline:
                down = run.ascent;
                break;
            default:
                break;
        }
        const double c = std::cos(run.angle), s = std::sin(run.angle);
        // Along the baseline is (c, -s) on the device, down the cell (s, c).
        run.origin = {ref.x - c * along - s * down, ref.y + s * along - c * down};
        // The position moves to the far end of the text, forwards for left alignment and backwards
        // for right, and follows the baseline when it is tilted. Centred text leaves it alone.
        if (update_cp) {
            const int h = s_.align & kTaHorizMask;
            if (h != kTaCenter) {
                const double sign = h == kTaRight ? -1 : 1;
                const PointF moved = logical({ref.x + sign * c * total, ref.y - sign * s * total});
                s_.cx = moved.x, s_.cy = moved.y;
            }
        }
        dev_.text(run, ink());
    }

    // The parameters are y, x, count and options, then a rectangle if an option calls for one, the
    // characters padded to a whole word, and perhaps an advance for each character.
    void ext_text_out(std::span<const uint8_t> p) {
        const int y = short_at(p, 0), x = short_at(p, 1);
        const size_t count = word_at(p, 2);
        const uint16_t options = word_at(p, 3);
        size_t at = 4;
        // The four words of the rectangle are present only with one of these options. Without them
        // the text starts at word 4, not 8.
        const bool has_rect = (options & (kEtoOpaque | kEtoClipped)) != 0;
        Rect rect;
        if (has_rect) {
            rect = dev_irect(short_at(p, 4), short_at(p, 5), short_at(p, 6), short_at(p, 7));
            at = 8;
        }
        const std::string_view text(reinterpret_cast<const char*>(p.data()) + at * 2, count);
        // An odd count leaves one byte of padding: five characters from word 4 take three words,
        // so the advances start at word 7.
        const size_t dx_at = at + (count + 1) / 2;
        std::vector<int> dx;
        // The advances are optional, and only the record's length tells whether they are there. In
        // the case above it must reach 12 words; if it is shorter, the font's own widths are used.
        if (p.size() / 2 >= dx_at + count) {
            for (size_t i = 0; i < count; ++i) {
                dx.push_back(short_at(p, dx_at + i));
            }
        }
        // The rectangle is painted with a plain Ink, so the current raster operation does not
        // alter it, and before the text, which would otherwise be covered.
        if (options & kEtoOpaque) {
            Brush solid;
            solid.colour = s_.bk;
            dev_.fill({{{double(rect.left), double(rect.top)},
                        {double(rect.right), double(rect.top)},
                        {double(rect.right), double(rect.bottom)},
                        {double(rect.left), double(rect.bottom)}}},
                      false, solid, Ink{});
        }
        if (options & kEtoClipped) {
            // The narrower clip holds for this one string. State and device each keep a clip, so
            // both must be set before the text and both put back after it.
            const Clip saved = s_.clip;
            intersect_clip(rect);
            dev_.set_clip(s_.clip);
            text_out(x, y, text, dx.empty() ? nullptr : &dx);
            s_.clip = saved;
            dev_.set_clip(s_.clip);
            return;
        }
        text_out(x, y, text, dx.empty() ? nullptr : &dx);
    }

    // --- clipping --------------------------------------------------------------------
    void intersect_clip(const Rect& r) {
        // A clip of the whole device lists no rectangles, so there is nothing to intersect and `r`
        // itself becomes the clip.
        if (s_.clip.all) {
            s_.clip.all = false;
            s_.clip.rects = {r};
        } else {
            std::vector<Rect> out;
            for (const Rect& c : s_.clip.rects) {
                const Rect i{std::max(c.left, r.left), std::max(c.top, r.top),
                             std::min(c.right, r.right), std::min(c.bottom, r.bottom)};
                if (!i.empty()) {
                    out.push_back(i);
                }
            }
            s_.clip.rects = std::move(out);
        }
        // This matters for the first branch, where `r` may be empty. What is left is a clip with
        // `all` false and no rectangles, which lets nothing through.
        s_.clip.rects.erase(std::remove_if(s_.clip.rects.begin(), s_.clip.rects.end(),
                                           [](const Rect& x) { return x.empty(); }),
                            s_.clip.rects.end());
    }

    void exclude_clip(const Rect& r) {
        if (r.empty()) {
            return;
        }
        if (s_.clip.all) {
            // The whole device less r: the device has no edge here, so use a large one.
            constexpr int kFar = 1 << 28;
            s_.clip.all = false;
            s_.clip.rects = {Rect{-kFar, -kFar, kFar, kFar}};
        }
        std::vector<Rect> out;
        // Cutting 40..60 both ways out of a square 0..100 leaves full-width bands 0..40 and
        // 60..100, and between them the parts 0..40 and 60..100 across. The side parts are only as
        // tall as the hole, so the pieces never overlap, as Clip requires.
        for (const Rect& c : s_.clip.rects) {
            const Rect i{std::max(c.left, r.left), std::max(c.top, r.top),
                         std::min(c.right, r.right), std::min(c.bottom, r.bottom)};
            if (i.empty()) {
                out.push_back(c);
                continue;
            }
            // What is left of c: the bands above and below i, and the parts beside it.
            if (c.top < i.top) {
                out.push_back({c.left, c.top, c.right, i.top});
            }
            if (i.bottom < c.bottom) {
                out.push_back({c.left, i.bottom, c.right, c.bottom});
            }
            if (c.left < i.left) {
                out.push_back({c.left, i.top, i.left, i.bottom});
            }
            if (i.right < c.right) {
                out.push_back({i.right, i.top, c.right, i.bottom});
            }
        }
        if (out.size() <= kMaxClipRects) {
            s_.clip.rects = std::move(out);
        }
    }

    // --- blits -------------------------------------------------------------------------
    std::shared_ptr<const Dib> dib_of(uint16_t function, std::span<const uint8_t> p) const {
        // The start is counted in words, and 0 means the record carries no bitmap.
        const size_t start = dib_start(function, p.size() / 2);
        if (start == 0) {
            return nullptr;
        }
        return decode_dib(p.data() + start * 2, p.size() - start * 2,
                          dib_colour_use(function, p) == kDibPalColors, s_.palette);
    }

    // A blit onto the logical rectangle (x, y, w, h); false when the bitmap cannot be
    // drawn.
    bool blit(uint16_t function, std::span<const uint8_t> p, uint32_t rop, int x, int y, int w,
              int h, int sx, int sy, int sw, int sh) {
        std::shared_ptr<const Dib> src;
        // A record without a bitmap is still drawn, with a null source, by brush and destination
        // alone. One whose bitmap cannot be decoded draws nothing and returns false.
        if (dib_start(function, p.size() / 2) != 0) {
            src = dib_of(function, p);
            if (!src) {
                return false;
            }
        }
        // The DIB functions measure a bottom-up bitmap's rows from its last (the lower-left
        // corner is its origin); a blit from a bitmap in a memory context, from its top.
        if (src && src->bottom_up && (function == kStretchDib || function == kSetDibToDev)) {
            // Dib keeps its top row first, so the offset is turned round: in a bitmap 100 high, 20
            // rows from 10 above the bottom start at row 70.
            sy = src->height - (sy + sh);
        }
        // The device gets just the byte of the operation that holds its truth table: 0x00CC0020
        // passes on 0xCC.
        dev_.blit(dev_irect(x, y, x + w, y + h), src.get(), sx, sy, sw, sh, (rop >> 16) & 0xFF,
                  s_.brush, ink());
        return true;
    }

    bool bitmap_record(uint16_t f, std::span<const uint8_t> p) {
        switch (f) {
            case kPatBlt:
                dev_.blit(dev_irect(short_at(p, 5), short_at(p, 4), short_at(p, 5) + short_at(p, 3),
                                    short_at(p, 4) + short_at(p, 2)),
                          nullptr, 0, 0, 0, 0, (dword_at(p, 0) >> 16) & 0xFF, s_.brush, ink());
                return true;
            case kDibBitBlt: {
                const size_t o = dib_start(f, p.size() / 2) == 0 ? 1 : 0;  // the reserved word
                const int w = short_at(p, o + 5), h = short_at(p, o + 4);
                // Nothing is stretched, so the record has one width and height, used for source
                // and destination alike.
                return blit(f, p, dword_at(p, 0), short_at(p, o + 7), short_at(p, o + 6), w, h,
                            short_at(p, o + 3), short_at(p, o + 2), w, h);
            }
            case kDibStretchBlt: {
                // As above, a record without a bitmap has one more word after the operation, which
                // shifts the later parameters by one.
                const size_t o = dib_start(f, p.size() / 2) == 0 ? 1 : 0;
                return blit(f, p, dword_at(p, 0), short_at(p, o + 9), short_at(p, o + 8),
                            short_at(p, o + 7), short_at(p, o + 6), short_at(p, o + 5),
                            short_at(p, o + 4), short_at(p, o + 3), short_at(p, o + 2));
            }
            case kStretchDib:
                return blit(f, p, dword_at(p, 0), short_at(p, 10), short_at(p, 9), short_at(p, 8),
                            short_at(p, 7), short_at(p, 6), short_at(p, 5), short_at(p, 4),
                            short_at(p, 3));
            case kSetDibToDev: {
                // The bits go unchanged to the device: a SRCCOPY of the bitmap's rows
                // from StartScan, of which the record holds ScanCount.
                const int w = short_at(p, 6), h = short_at(p, 5);
                return blit(f, p, 0x00CC0020, short_at(p, 8), short_at(p, 7), w, h, short_at(p, 4),
                            short_at(p, 3), w, h);
            }
            default:
                return false;
        }
    }

    // --- the records ---------------------------------------------------------------------
    // Each family of records plays the kinds it knows and leaves the rest (nullopt);
    // false means the record was read but nothing of it was drawn.
    bool play(const Metafile::Record& r) {
        if (const auto played = play_mapping(r)) {
            return *played;
        }
        if (const auto played = play_state(r)) {
            return *played;
        }
        if (const auto played = play_objects(r)) {
            return *played;
        }
        if (const auto played = play_drawing(r)) {
            return *played;
        }
        if (const auto played = play_clip(r)) {
            return *played;
        }
        // The last family also takes the records nobody knows: its false makes run() count them as
        // skipped.
        return bitmap_record(r.function, r.params);
    }

    // Window, viewport and mapping mode: how logical units reach the device.
    std::optional<bool> play_mapping(const Metafile::Record& r) {
        const auto& p = r.params;
        switch (r.function) {
            case kSetWindowOrg:
                s_.woy = short_at(p, 0), s_.wox = short_at(p, 1);
                return true;
            case kSetWindowExt:
            case kSetViewportExt: {
                const int y = short_at(p, 0), x = short_at(p, 1);
                // Only these two modes let a file choose its scale; in the others the extents stay
                // as set_map_mode left them. Zero is refused because the scales divide by the
                // window's extents. An ignored record still counts as played.
                if ((s_.map_mode == kMmIsotropic || s_.map_mode == kMmAnisotropic) && x != 0 &&
                    y != 0) {
                    if (r.function == kSetWindowExt) {
                        s_.wex = x, s_.wey = y;
                    } else {
                        s_.vex = x, s_.vey = y;
                    }
                }
                return true;
            }
            case kSetViewportOrg:
                s_.voy = short_at(p, 0), s_.vox = short_at(p, 1);
                return true;
            case kOffsetWindowOrg:
                s_.woy += short_at(p, 0), s_.wox += short_at(p, 1);
                return true;
            case kOffsetViewportOrg:
                s_.voy += short_at(p, 0), s_.vox += short_at(p, 1);
                return true;
            case kScaleWindowExt:
            case kScaleViewportExt: {
                const int yd = short_at(p, 0), yn = short_at(p, 1), xd = short_at(p, 2),
                          xn = short_at(p, 3);
                // The divisors must not be zero, and neither may the multipliers, which would
                // leave an extent of 0 for scale_x() or scale_y() to work with.
                if ((s_.map_mode == kMmIsotropic || s_.map_mode == kMmAnisotropic) && xd != 0 &&
                    yd != 0 && xn != 0 && yn != 0) {
                    double& ex = r.function == kScaleWindowExt ? s_.wex : s_.vex;
                    double& ey = r.function == kScaleWindowExt ? s_.wey : s_.vey;
                    // The fraction applies to the extent as it is now, so repeated records
                    // multiply up: 200 scaled by 3 over 4 becomes 150.
                    ex = ex * xn / xd, ey = ey * yn / yd;
                }
                return true;
            }
            case kSetMapMode:
                set_map_mode(word_at(p, 0));
                return true;
            default:
                return std::nullopt;
        }
    }

    // The drawing state: colours, modes and the saved states.
    std::optional<bool> play_state(const Metafile::Record& r) {
        const auto& p = r.params;
        switch (r.function) {
            case kSetBkColor:
                s_.bk = colour_at(p, 0);
                return true;
            case kSetBkMode: {
                const int mode = word_at(p, 0);
                // An unknown mode leaves the current one in force.
                if (mode == kTransparent || mode == kOpaque) {
                    s_.bk_opaque = mode == kOpaque;
                }
                return true;
            }
            case kSetTextColor:
                s_.text = colour_at(p, 0);
                return true;
            case kSetTextAlign:
                s_.align = word_at(p, 0);
                return true;
            case kSetPolyFillMode:
                s_.fill_mode = word_at(p, 0) == kWinding ? kWinding : kAlternate;
                return true;
            case kSetRop2: {
                const int rop = word_at(p, 0);
                // There are sixteen binary raster operations, numbered from 1; other values change
                // nothing.
                if (rop >= 1 && rop <= 16) {
                    s_.rop2 = rop;
                }
                return true;
            }
            case kSetStretchBltMode:
            case kSetRelAbs:
            case kSetMapperFlags:
            case kRealizePalette:
            case kSetTextJustification:
                return true;  // no effect on these devices
            case kSetTextCharExtra:
                s_.char_extra = short_at(p, 0);
                return true;
            case kSaveDc:
                if (saved_.size() < kMaxSaved) {
                    saved_.push_back(s_);
                }
                return true;
            case kRestoreDc:
                restore(short_at(p, 0));
                return true;
            default:
                return std::nullopt;
        }
    }

    // Pens, brushes, fonts, palettes and regions: made, selected and deleted.
    std::optional<bool> play_objects(const Metafile::Record& r) {
        const auto& p = r.params;
        switch (r.function) {
            case kCreatePenIndirect: {
                Object o;
                o.kind = Object::kPen;
                o.pen.style = word_at(p, 0);
                // A single width is kept for both directions, so word 2 is passed over and the
                // colour is read from word 3.
                o.pen.width = short_at(p, 1);
                // A palette colour is looked up now, in the palette selected at this moment;
                // selecting another one later does not recolour the pen.
                o.pen.colour = colour_at(p, 3);
                add_object(std::move(o));
                return true;
            }
            case kCreateBrushIndirect:
                add_object(brush_object(p));
                return true;
            case kDibCreatePatternBrush:
                return dib_pattern_brush(p);
            case kCreateFontIndirect:
                add_object(font_object(p));
                return true;
            case kCreatePalette: {
                Object o;
                o.kind = Object::kPalette;
                o.palette = palette_entries(p, word_at(p, 1));
                add_object(std::move(o));
                return true;
            }
            case kCreatePatternBrush:
            case kCreateRegion: {
                // Drawn with neither, but each takes its slot, so later indices stay right.
                Object o;
                o.kind = r.function == kCreateRegion ? Object::kRegion : Object::kBrush;
                o.brush.kind = Brush::kSolid;
                o.brush.colour = colour::kBlack;
                add_object(std::move(o));
                return false;
            }
            case kSelectObject:
                return select_object(word_at(p, 0));
            case kSelectPalette: {
                const Object& o = object(word_at(p, 0));
                if (o.kind != Object::kPalette) {
                    return false;
                }
                // A copy, so SetPalEntries changes the selected colours and not those in the
                // object table.
                s_.palette = o.palette;
                return true;
            }
            case kSetPalEntries:
                set_pal_entries(p);
                return true;
            case kDeleteObject:
                if (word_at(p, 0) < objects_.size()) {
                    // The slot is emptied, not erased, as erasing would shift the index of each
                    // object after it.
                    objects_[word_at(p, 0)] = Object{};
                }
                return true;
            default:
                return std::nullopt;
        }
    }

    // Lines, shapes, pixels and text.
    std::optional<bool> play_drawing(const Metafile::Record& r) {
        const auto& p = r.params;
        switch (r.function) {
            case kMoveTo:
                s_.cy = short_at(p, 0), s_.cx = short_at(p, 1);
                return true;
            case kLineTo:
                line_to(p);
                return true;
            case kPolyline:
                if (has_pen()) {
                    // The first word is the point count. The line neither starts from the current
                    // position nor moves it.
                    dev_.stroke(points(p, 1, word_at(p, 0)), false, device_pen(), ink());
                }
                return true;
            case kPolygon:
                fill_and_frame({points(p, 1, word_at(p, 0))}, s_.fill_mode == kWinding);
                return true;
            case kPolyPolygon:
                poly_polygon(p);
                return true;
            case kRectangle:
                rectangle(p);
                return true;
            case kRoundRect:
                round_rect(p);
                return true;
            case kEllipse:
                ellipse(p);
                return true;
            case kArc:
            case kPie:
            case kChord:
                arc(r.function, p);
                return true;
            case kSetPixel: {
                // The colour takes words 0 and 1, with y and x after it.
                const PointF d = dev(short_at(p, 3), short_at(p, 2));
                dev_.pixel(d.x, d.y, colour_at(p, 0));
                return true;
            }
            case kTextOut: {
                const size_t count = word_at(p, 0);
                const std::string_view text(reinterpret_cast<const char*>(p.data()) + 2, count);
                // The position follows the padded text: five characters fill words 1 to 3, so y is
                // word 4 and x word 5.
                const size_t after = 1 + (count + 1) / 2;
                text_out(short_at(p, after + 1), short_at(p, after), text, nullptr);
                return true;
            }
            case kExtTextOut:
                ext_text_out(p);
                return true;
            default:
                return std::nullopt;
        }
    }

    // The clip: rectangles cut in or out, moved, or reset.
    std::optional<bool> play_clip(const Metafile::Record& r) {
        const auto& p = r.params;
        switch (r.function) {
            case kIntersectClipRect:
                // The rectangle is converted with the mapping in force now; later mapping records
                // do not move the clip.
                intersect_clip(
                    dev_irect(short_at(p, 3), short_at(p, 2), short_at(p, 1), short_at(p, 0)));
                dev_.set_clip(s_.clip);
                return true;
            case kExcludeClipRect:
                exclude_clip(
                    dev_irect(short_at(p, 3), short_at(p, 2), short_at(p, 1), short_at(p, 0)));
                dev_.set_clip(s_.clip);
                return true;
            case kOffsetClipRgn: {
                // An offset is a distance, so it is scaled without the origins. A clip of the
                // whole device has no rectangles and stays as it is.
                const int dx = static_cast<int>(std::lround(short_at(p, 1) * scale_x()));
                const int dy = static_cast<int>(std::lround(short_at(p, 0) * scale_y()));
                for (Rect& c : s_.clip.rects) {
                    c = Rect{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
                }
                dev_.set_clip(s_.clip);
                return true;
            }
            case kSelectClipRegion:
                if (object(word_at(p, 0)).kind == Object::kNone) {
                    // Selecting no region makes the whole device the clip again.
                    s_.clip = Clip{};
                    dev_.set_clip(s_.clip);
                    return true;
                }
                // A real region is not applied: the clip stays as it was and the record counts as
                // skipped.
                return false;
            default:
                return std::nullopt;
        }
    }

    void set_map_mode(int mode) {
        if (mode < kMmText || mode > kMmAnisotropic) {
            return;
        }
        s_.map_mode = mode;
        if (mode == kMmText) {
            s_.wex = s_.wey = s_.vex = s_.vey = 1;
        } else if (const double u = units_per_inch(mode); u > 0) {
            // In the modes of fixed size, u logical units span one inch of ref_inch_ units, and y
            // grows upwards, hence the minus. With 96 to the inch, 720 twips across come to 48.
            // The two free modes get 0 from units_per_inch and keep the extents they find.
            s_.wex = s_.wey = u;
            s_.vex = ref_inch_;
            s_.vey = -ref_inch_;
        }
    }

    void restore(int which) {
        // Negative: relative to the last save; positive: the n-th saved state.
        size_t keep;
        // With three states saved, -1 brings back the third (keep = 2) and 1 the first (keep = 0).
        // Zero, or a number beyond what is saved, changes nothing.
        if (which < 0) {
            if (size_t(-which) > saved_.size()) {
                return;
            }
            keep = saved_.size() + which;
        } else {
            if (which == 0 || size_t(which) > saved_.size()) {
                return;
            }
            keep = which - 1;
        }
        // The state must be copied out before the list is cut, as the cut removes it together with
        // those saved after it.
        s_ = saved_[keep];
        saved_.resize(keep);
        // The device holds a clip of its own and would go on using the one from before the
        // restore.
        dev_.set_clip(s_.clip);
    }

    Object brush_object(std::span<const uint8_t> p) const {
        Object o;
        o.kind = Object::kBrush;
        const int style = word_at(p, 0);
        o.brush.colour = colour_at(p, 1);
        // Styles other than null and hatched are painted as solid, in the colour the record gives.
        if (style == kBsNull) {
            o.brush.kind = Brush::kNull;
        } else if (style == kBsHatched) {
            o.brush.kind = Brush::kHatched;
            // The hatch styles run from 0 to 5, so a larger number is drawn as the last of them.
            o.brush.hatch = std::min<int>(word_at(p, 3), 5);
        } else {
            o.brush.kind = Brush::kSolid;
        }
        return o;
    }

    bool dib_pattern_brush(std::span<const uint8_t> p) {
        Object o;
        o.kind = Object::kBrush;
        o.brush.kind = Brush::kPattern;
        o.brush.pattern = dib_of(kDibCreatePatternBrush, p);
        const bool drawn = o.brush.pattern != nullptr;
        // A pattern that cannot be decoded becomes solid dark grey. It still takes its slot, which
        // keeps later indices right, while the false returned counts the record as skipped.
        if (!drawn) {
            o.brush.kind = Brush::kSolid;
            o.brush.colour = colour::kDarkGrey;
        }
        add_object(std::move(o));
        return drawn;
    }

    Object font_object(std::span<const uint8_t> p) const {
        Object o;
        o.kind = Object::kFont;
        LogFont& f = o.font;
        f.height = short_at(p, 0);
        f.width = short_at(p, 1);
        f.escapement = short_at(p, 2);
        f.weight = short_at(p, 4);
        // The flags are single bytes, so from here on the record is indexed by byte and not by
        // word.
        f.italic = (p[10] != 0);
        f.underline = (p[11] != 0);
        f.strikeout = (p[12] != 0);
        // The name ends at a zero byte, after 32 bytes or with the record, whichever comes first.
        for (size_t i = 18; i < p.size() && i < 18 + 32 && p[i] != 0; ++i) {
            f.face += static_cast<char>(p[i]);
        }
        return o;
    }

    std::vector<Colour> palette_entries(std::span<const uint8_t> p, size_t count) const {
        std::vector<Colour> out;
        // A palette of more colours than a DIB can index is cut: each saved state keeps a
        // copy of the palette.
        count = std::min(count, kMaxPalette);
        for (size_t i = 0; i < count; ++i) {
            // Entries start after two words and take four bytes each: red, green, blue and a flag
            // byte that is not used.
            const size_t at = 4 + 4 * i;
            out.push_back((Colour{p[at]} << 16) | (Colour{p[at + 1]} << 8) | p[at + 2]);
        }
        return out;
    }

    void set_pal_entries(std::span<const uint8_t> p) {
        const size_t start = word_at(p, 0);
        const std::vector<Colour> entries = palette_entries(p, word_at(p, 1));
        // Entries that would land past the end of the selected palette are dropped; it never grows
        // here.
        for (size_t i = 0; i < entries.size() && start + i < s_.palette.size(); ++i) {
            s_.palette[start + i] = entries[i];
        }
    }

    // Copies the object into the state according to its kind. False leaves the state untouched and
    // counts the record as skipped.
    bool select_object(size_t index) {
        const Object& o = object(index);
        switch (o.kind) {
            case Object::kPen:
                s_.pen = o.pen;
                return true;
            case Object::kBrush:
                s_.brush = o.brush;
                return true;
            case Object::kFont:
                s_.font = o.font;
                return true;
            case Object::kPalette:
                s_.palette = o.palette;
                return true;
            default:
                return false;  // an empty slot, or a region (clip regions are not drawn)
        }
    }

    // The metafile and the device are held by reference and must outlive the player.
    const Metafile& mf_;
    Device& dev_;
    Placement at_;
    PlayStats* stats_;
    size_t slots_;
    // Not part of State: restoring a saved state neither brings back deleted objects nor removes
    // new ones.
    std::vector<Object> objects_;
    State s_;
    std::vector<State> saved_;
    double ref_inch_ = 96;
};

}  // namespace

// Each call makes a new Player, so the same metafile can be played into one device after another,
// each time from the starting state. Counts are added to `stats`, not cleared first; it may be
// null.
void play_into(const Metafile& mf, Device& device, const Placement& where, PlayStats* stats) {
    Player(mf, device, where, stats).run();
}

// --- the bounds device ---------------------------------------------------------------

void BoundsDevice::add(double x, double y) {
    // An infinite coordinate would stretch the box without end, and a NaN as first point would
    // stay in it.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    // The first point sets all four sides. Growing from the initial zeros would wrongly draw the
    // origin into the box.
    if (!any_) {
        x0_ = x1_ = x, y0_ = y1_ = y;
        any_ = true;
        return;
    }
    x0_ = std::min(x0_, x), x1_ = std::max(x1_, x);
    y0_ = std::min(y0_, y), y1_ = std::max(y1_, y);
}

void BoundsDevice::fill(const std::vector<Ring>& rings, bool, const Brush&, const Ink&) {
    for (const auto& ring : rings) {
        for (const auto& p : ring) {
            add(p.x, p.y);
        }
    }
}

void BoundsDevice::stroke(const Ring& points, bool, const Pen& pen, const Ink&) {
    // As the raster device draws it: centred half a pixel past the point.
    const double h = pen.width / 2;
    // Each point adds a square as wide as the pen: width 3 at x = 10 covers 9 to 12.
    for (const auto& p : points) {
        add(p.x + 0.5 - h, p.y + 0.5 - h);
        add(p.x + 0.5 + h, p.y + 0.5 + h);
    }
}

// Adds the four corners of the text's box, turned by its angle: start and end of the top edge,
// then the same two a cell height further down. It must place them as text_out does, with (c, -s)
// along the baseline and (s, c) down the cell.
void BoundsDevice::text(const TextRun& run, const Ink&) {
    double total = 0;
    for (double a : run.advances) {
        total += a;
    }
    const double c = std::cos(run.angle), s = std::sin(run.angle);
    const PointF o = run.origin;
    add(o.x, o.y);
    add(o.x + c * total, o.y - s * total);
    add(o.x + s * run.height, o.y + c * run.height);
    add(o.x + c * total + s * run.height, o.y - s * total + c * run.height);
}

void BoundsDevice::pixel(double x, double y, Colour) {
    add(x, y);
    // A pixel covers the unit square from its point, so its far corner counts as well.
    add(x + 1, y + 1);
}

void BoundsDevice::blit(const Rect& dst, const Dib*, int, int, int, int, uint32_t, const Brush&,
                        const Ink&) {
    // The rectangle is upright, so two opposite corners are enough. The clip plays no part in the
    // bounds, as set_clip does nothing here.
    add(dst.left, dst.top);
    add(dst.right, dst.bottom);
}

}  // namespace platform::gdi::metafile
