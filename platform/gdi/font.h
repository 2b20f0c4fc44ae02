// The system font: a proportional bitmap font in the manner of the Windows 3.1 system
// font, 16 pixels high with an average character width of 8, which are the dialog base
// units (a dialog unit is 2 pixels across and 2 down). Text is code page 1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/frame_buffer.h"

namespace platform::gdi::font {

constexpr int kHeight = 16;     // the character cell, internal leading included
constexpr int kAscent = 13;     // from the cell's top to just below the baseline
constexpr int kCapTop = 3;      // the first row of a capital letter
constexpr int kUnderline = 14;  // the row of a mnemonic's underline

// How far a character advances the pen.
int char_width(unsigned char c);
// The ink of one row of a character's cell: bit x set where column x is inked (what
// scaled text, as metafiles draw it, samples).
uint32_t ink_row(unsigned char c, int row);
// The width of a text drawn as it is.
int text_width(std::string_view text);
// The mean width of the 52 letters rounded to whole pixels, which is what dialog units
// are measured in across.
int average_width();

// Draws a text with the top of its cell at y, only inside `clip` when one is given. With
// `prefix`, "&x" underlines the x and "&&" is one "&", as buttons and static texts show
// their mnemonics.
void draw_text(FrameBuffer& fb, int x, int y, std::string_view text, Colour c, bool prefix = false,
               const Rect* clip = nullptr);

// A text with its mnemonic marks taken out, and the mnemonic (folded to upper case), 0
// when it has none.
std::string strip_prefix(std::string_view text, char* mnemonic = nullptr);
int prefix_text_width(std::string_view text);

// Breaks a text into lines no wider than max_width as DrawText's word break does: a line
// feed ends a line (a carriage return before it is dropped), lines break at blanks and
// the blanks at the break vanish, and a word wider than a line is broken where it no
// longer fits.
std::vector<std::string> wrap(std::string_view text, int max_width);

}  // namespace platform::gdi::font
