// Our GDI's drawing surface: the emulated 640x480 screen in true colour (one 0x00RRGGBB
// word a pixel), and the primitives Windows 3.1 built its windows from. Everything is
// clipped to the screen, so a window partly off the screen draws its visible part only.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::gdi {

using Colour = uint32_t;  // 0x00RRGGBB

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// The Windows 3.1 default scheme and the sixteen VGA colours that icons use.
namespace colour {
constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kLightGrey = 0xC0C0C0;  // button face
constexpr Colour kDarkGrey = 0x808080;   // button shadow, grey text
constexpr Colour kNavy = 0x000080;       // active caption
constexpr Colour kBlue = 0x0000FF;
}  // namespace colour

// The sixteen colours of the VGA palette, in the order a 16-colour bitmap numbers them.
extern const Colour kVgaPalette[16];

// Left and top inside, right and bottom outside, as Windows rectangles are.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect inset(int dx, int dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    bool operator==(const Rect&) const = default;
};

class FrameBuffer {
  public:
    FrameBuffer() : pixels_(kScreenWidth * kScreenHeight, colour::kBlack) {}

    const std::vector<Colour>& pixels() const { return pixels_; }
    Colour at(int x, int y) const {
        return inside(x, y) ? pixels_[y * kScreenWidth + x] : colour::kBlack;
    }
    void set(int x, int y, Colour c) {
        if (inside(x, y)) {
            pixels_[y * kScreenWidth + x] = c;
        }
    }

    void fill(const Rect& r, Colour c);
    // A one-pixel outline just inside the rectangle.
    void frame(const Rect& r, Colour c);
    void hline(int x0, int x1, int y, Colour c);  // x0 to x1 - 1
    void vline(int x, int y0, int y1, Colour c);  // y0 to y1 - 1
    // A raised (or, swapped, sunken) 3-D edge `width` pixels wide just inside r: the light
    // colour on the top and left, the dark one on the bottom and right.
    void edge(const Rect& r, Colour light, Colour dark, int width);
    // The focus rectangle: every other pixel of the outline, as DrawFocusRect's pattern.
    void dotted_frame(const Rect& r, Colour c);

  private:
    static bool inside(int x, int y) {
        return x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight;
    }
    std::vector<Colour> pixels_;
};

}  // namespace platform::gdi
