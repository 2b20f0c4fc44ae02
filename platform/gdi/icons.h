// Icons for the screen: the four message-box icons, drawn by us as 32x32 bitmaps in the
// sixteen VGA colours, and icons read from a module's resources (the RT_ICON image: a
// bitmap header, its palette, the colour bits and the transparency mask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/frame_buffer.h"

namespace platform::gdi {

struct Icon {
    int width = 0, height = 0;
    std::vector<Colour> pixels;   // top row first
    std::vector<uint8_t> opaque;  // 0 where the screen shows through
    bool empty() const { return width == 0; }
};

enum class SystemIcon { hand, question, exclamation, asterisk };

const Icon& system_icon(SystemIcon which);

// Decodes an RT_ICON image of 1, 4 or 8 bits a pixel (or 24 or 32). False for anything
// damaged or of another kind; every length is checked against `size` first.
bool decode_icon(const unsigned char* data, size_t size, Icon& out);

// The program's icon as a desktop shows it: the first icon group of a .res image, its
// 32x32 image when it has one, else its first.
bool first_icon_of(const unsigned char* res, size_t res_size, Icon& out);

void draw_icon(FrameBuffer& fb, int x, int y, const Icon& icon);

}  // namespace platform::gdi
