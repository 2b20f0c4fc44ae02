// Inside the metafile player: what it hands its devices (the raster picture, the SVG text,
// the bounds finder). The player turns every record into device coordinates, so a device
// sees only shapes, pens, brushes, text runs and pictures, already placed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"

namespace platform::gdi::metafile {

struct PointF {
    double x = 0, y = 0;
};
using Ring = std::vector<PointF>;

// A decoded device-independent bitmap, top row first.
struct Dib {
    int width = 0, height = 0;
    bool bottom_up = true;  // stored from its last row up, as most are
    std::vector<Colour> pixels;
};

struct Brush {
    enum Kind { kSolid, kNull, kHatched, kPattern };
    Kind kind = kSolid;
    Colour colour = colour::kWhite;
    int hatch = 0;  // HS_* for kHatched
    std::shared_ptr<const Dib> pattern;
};

struct Pen {
    int style = 0;     // PS_* (the low four bits)
    double width = 1;  // in device units, at least one output pixel
    Colour colour = colour::kBlack;
    bool square_joins = false;  // a rectangle's frame keeps its corners square
};

// The state that decides how a shape's pixels combine with what is there.
struct Ink {
    int rop2 = 13;  // R2_COPYPEN
    Colour bk = colour::kWhite;
    bool bk_opaque = true;  // OPAQUE background mode: hatch gaps and dash gaps are filled
};

// The clip region in device units: a union of rectangles that do not overlap, or the
// whole device when `all`.
struct Clip {
    bool all = true;
    std::vector<Rect> rects;
};

// A line of text placed on the device: glyph cells of the system font scaled to `height`
// device units, the first one's top-left corner at `origin`, each advancing along the
// baseline direction `angle` (radians, counterclockwise as seen) by its advance.
struct TextRun {
    std::string text;  // code page 1252
    std::vector<double> advances;
    PointF origin;
    double height = 16;  // of the cell
    double x_scale = 1;  // glyph width over its natural width at this height
    double angle = 0;
    double ascent = 13;  // from the cell's top to the baseline, device units
    Colour colour = colour::kBlack;
    bool italic = false, underline = false, strikeout = false;
    int weight = 400;
    std::string face;
    bool opaque = false;  // fill the cells with `bk` first
    Colour bk = colour::kWhite;
};

class Device {
  public:
    virtual ~Device() = default;
    virtual void set_clip(const Clip& clip) = 0;
    // Fills the rings together (winding: nonzero rule, else even-odd).
    virtual void fill(const std::vector<Ring>& rings, bool winding, const Brush& brush,
                      const Ink& ink) = 0;
    // Strokes one line of connected points (closed: back to the first).
    virtual void stroke(const Ring& points, bool closed, const Pen& pen, const Ink& ink) = 0;
    virtual void text(const TextRun& run, const Ink& ink) = 0;
    virtual void pixel(double x, double y, Colour c) = 0;
    // A bitmap operation onto the device rectangle dst: src (may be null: the ternary
    // raster operation uses only the brush and the destination) is the part of the
    // bitmap from (sx, sy), sw x sh, stretched to dst.
    virtual void blit(const Rect& dst, const Dib* src, int sx, int sy, int sw, int sh,
                      uint32_t rop3, const Brush& brush, const Ink& ink) = 0;
};

// Each device below draws in device units; `scale` is how many device units make one
// output pixel (the supersampling factor), which patterns and hatches are measured in.
std::unique_ptr<Device> make_raster_device(std::vector<Colour>& pixels, int width, int height,
                                           int scale);
// A raster device's pixels averaged down scale x scale.
void downsample(const std::vector<Colour>& big, int width, int height, int scale,
                std::vector<Colour>& out);

std::unique_ptr<Device> make_svg_device(std::string& out, int width, int height);
// Ends the document a device writes into `out`.
void finish_svg(Device& device);

// Finds the device rectangle that everything drawn covers.
class BoundsDevice : public Device {
  public:
    bool empty() const { return !any_; }
    double left() const { return x0_; }
    double top() const { return y0_; }
    double right() const { return x1_; }
    double bottom() const { return y1_; }

    void set_clip(const Clip&) override {}
    void fill(const std::vector<Ring>& rings, bool, const Brush&, const Ink&) override;
    void stroke(const Ring& points, bool, const Pen& pen, const Ink&) override;
    void text(const TextRun& run, const Ink&) override;
    void pixel(double x, double y, Colour) override;
    void blit(const Rect& dst, const Dib*, int, int, int, int, uint32_t, const Brush&,
              const Ink&) override;

  private:
    void add(double x, double y);
    bool any_ = false;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

// The decoding of a DIB (a BITMAPINFOHEADER or BITMAPCOREHEADER, its colours, its bits)
// inside a record: null when it does not fit in `size` bytes or is of a kind not drawn.
// Palette indices (DIB_PAL_COLORS) are looked up in `palette`.
std::shared_ptr<const Dib> decode_dib(const uint8_t* data, size_t size, bool palette_indices,
                                      const std::vector<Colour>& palette);
// Whether the DIB's header, colours and bits fit in size bytes (the load's check).
bool dib_fits(const uint8_t* data, size_t size, bool palette_indices, std::string& why);

}  // namespace platform::gdi::metafile
