// The hand-drawn outlines the system font is built from (see font_glyphs.cpp).
#pragma once

namespace platform::gdi::font::detail {
extern const char* const kGlyphArt;
}  // namespace platform::gdi::font::detail
