// A character typed at a back end, which arrives as its UTF-8 bytes, taken into the
// program's code page: written once for the terminal and the window alike.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/host/text.h"

namespace platform::ui::screen {

// How many bytes the UTF-8 sequence that lead begins takes: the host text's decoder tells.
using text::utf8_sequence_length;

// The one Windows-1252 byte that stands for the character whose UTF-8 bytes are utf8;
// false when that is a control character, has no form in the code page, or utf8 is not
// one well-formed character.
bool typed_cp1252(std::string_view utf8, char& out);

}  // namespace platform::ui::screen
