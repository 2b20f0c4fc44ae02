// PNG files of the screen: written as 8-bit RGB, read back (8-bit RGB or RGBA, not
// interlaced, any filter) so that tests can compare a screen with a reviewed picture.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"

namespace platform::gdi::png {

struct Image {
    int width = 0, height = 0;
    std::vector<Colour> pixels;  // top row first, 0x00RRGGBB
};

std::vector<unsigned char> encode(const Image& image);
Image from(const FrameBuffer& fb);

// False, with a reason, for a file that is not a PNG this reader takes.
bool decode(const std::vector<unsigned char>& file, Image& out, std::string& error);

// Writes the file under a temporary name beside it and renames it into place, so that a
// reader never finds half a picture.
bool write_file(const std::string& path, const Image& image, std::string& error);
bool read_file(const std::string& path, Image& out, std::string& error);

}  // namespace platform::gdi::png
