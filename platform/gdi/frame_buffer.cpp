/*
 * Draws rectangles, lines and borders into the pixel array, row after row. Solid shapes all end in
 * fill, which clips once for the whole rectangle, while the dotted outline goes through set, which
 * checks each pixel.
 */
#include "platform/gdi/frame_buffer.h"

#include <algorithm>

namespace platform::gdi {

const Colour kVgaPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

void FrameBuffer::fill(const Rect& r, Colour c) {
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, kScreenWidth);
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, kScreenHeight);
    // A rectangle wholly to one side of the screen leaves x0 beyond x1, and std::fill must not get
    // a reversed range. An empty vertical range needs no test, as the loop then does not run.
    if (x0 >= x1) {
        return;
    }
    for (int y = y0; y < y1; ++y) {
        std::fill(pixels_.begin() + y * kScreenWidth + x0, pixels_.begin() + y * kScreenWidth + x1,
                  c);
    }
}

void FrameBuffer::hline(int x0, int x1, int y, Colour c) {
    fill({x0, y, x1, y + 1}, c);
}

void FrameBuffer::vline(int x, int y0, int y1, Colour c) {
    fill({x, y0, x + 1, y1}, c);
}

void FrameBuffer::frame(const Rect& r, Colour c) {
    if (r.empty()) {
        return;
    }
    hline(r.left, r.right, r.top, c);
    hline(r.left, r.right, r.bottom - 1, c);
    vline(r.left, r.top, r.bottom, c);
    vline(r.right - 1, r.top, r.bottom, c);
}

// Draws nested one-pixel rings from the outside in: for a 10 by 10 rectangle at 0, 0 and width 2,
// the second ring covers 1 to 8 both ways. It stops early once the inset leaves nothing.
void FrameBuffer::edge(const Rect& r, Colour light, Colour dark, int width) {
    for (int i = 0; i < width; ++i) {
        const Rect e = r.inset(i, i);
        if (e.empty()) {
            return;
        }
        // The dark sides win the two corners they share with the light ones.
        hline(e.left, e.right - 1, e.top, light);
        vline(e.left, e.top, e.bottom - 1, light);
        hline(e.left, e.right, e.bottom - 1, dark);
        vline(e.right - 1, e.top, e.bottom, dark);
    }
}

void FrameBuffer::dotted_frame(const Rect& r, Colour c) {
    if (r.empty()) {
        return;
    }
    // One pattern across the screen, so that the dots of neighbouring sides line up.
    for (int x = r.left; x < r.right; ++x) {
        // A pixel is drawn where x + y is even, on all four sides, so a corner reached from two
        // sides gets the same answer twice.
        if ((x + r.top) % 2 == 0) {
            set(x, r.top, c);
        }
        if ((x + r.bottom - 1) % 2 == 0) {
            set(x, r.bottom - 1, c);
        }
    }
    for (int y = r.top; y < r.bottom; ++y) {
        if ((r.left + y) % 2 == 0) {
            set(r.left, y, c);
        }
        if ((r.right - 1 + y) % 2 == 0) {
            set(r.right - 1, y, c);
        }
    }
}

}  // namespace platform::gdi
