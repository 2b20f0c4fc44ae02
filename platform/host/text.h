// The program's code page, Windows-1252, and its conversions to and from UTF-8 and
// UTF-16; ASCII case folding of the letters A to Z only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

std::string cp1252_to_utf8(std::string_view cp1252);
// Characters without a Windows-1252 form become '?'.
std::string utf16_to_cp1252(std::u16string_view utf16);
std::string utf8_to_cp1252(std::string_view utf8);
// Outside text as a message may quote it: control characters (C0, DEL and C1, which a
// terminal takes as commands) and bytes that are not UTF-8 become \xHH, and a text
// longer than max_bytes is cut at a character's start and ends in "...".
constexpr size_t kExcerptBytes = 120;
constexpr size_t kPathExcerptBytes = 512;  // a host path quoted
std::string excerpt(std::string_view text, size_t max_bytes = kExcerptBytes);
// A host path as a message quotes it.
std::string path_excerpt(std::string_view path);
// A whole message built of bounded parts, escaped and bounded as a whole once more, so
// that a part that was not bounded still cannot flood the terminal.
constexpr size_t kMessageBytes = 4096;
std::string message(std::string_view text);
// Escaped without any cut.
std::string printable(std::string_view text);

char fold(char c);  // 'A'..'Z' to 'a'..'z', nothing else
bool equal_nocase(std::string_view a, std::string_view b);

}  // namespace platform::text
