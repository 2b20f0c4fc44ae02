// The program's code page, Windows-1252, and its conversions to and from UTF-8 and
// UTF-16; the one UTF-8 decoder and encoder of the platform; ASCII case folding of the
// letters A to Z only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// One character at the start of a UTF-8 text.
struct Utf8Char {
    // The bytes it takes: as many as its first byte announces (1 to 4), fewer when the
    // text ends inside them, and 1 for a byte that begins no character or whose next
    // bytes are no continuation: so that a decoder always moves on, and a broken
    // sequence never swallows the character after it.
    size_t length;
    // False for every sequence that is no well-formed character: a stray or cut-short
    // sequence, an overlong form (which would let a NUL, a slash or a backslash slip past
    // a check made on the UTF-8 text), a surrogate, a value above U+10FFFF.
    bool well_formed;
    char32_t code;  // the character, when well formed; else 0
};
// text must not be empty.
Utf8Char decode_utf8(std::string_view text);
// How many bytes the sequence that lead begins takes: 1 to 4, or 0 when lead begins none
// (a continuation byte, or one that no UTF-8 text holds).
size_t utf8_sequence_length(unsigned char lead);
bool valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code);

// The character a Windows-1252 byte stands for; positions the code page leaves undefined
// come back as the C1 controls of the same value.
char32_t cp1252_code(unsigned char c);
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
