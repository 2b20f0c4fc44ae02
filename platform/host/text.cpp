/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and makes text fit to print. decode_utf8
 * is the base: validation, the conversion to Windows-1252 and escape walk a string by the length
 * it reports, and go on from there. The conversions to Windows-1252 do not fail: what has no byte
 * there becomes '?'. The printing functions share escape and differ only in their byte limit.
 */
#include "platform/host/text.h"

#include <cstdint>

namespace platform::text {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a position undefined.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The table is searched before the C1 range is passed through, so U+20AC gives 0x80 from entry 0.
// The zero entries match nothing, since a code of 0 has already returned.
char from_unicode(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return static_cast<char>(u);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) {
            return static_cast<char>(0x80 + i);
        }
    }
    // Lets an undefined position such as 0x81 survive the way through cp1252_code and back.
    if (u >= 0x80 && u < 0xA0) {
        return static_cast<char>(u);
    }
    return '?';
}

}  // namespace

// 0 marks a byte that cannot lead: a continuation byte 80..BF, or F5..FF. C0 and C1 pass here and
// are turned down by decode_utf8's least-value check.
size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The text must not be empty, as its first byte is read at once. The length is at least 1 even for
// malformed input, so a caller that skips by it always moves on.
Utf8Char decode_utf8(std::string_view text) {
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    const size_t announced = utf8_sequence_length(lead);
    if (announced <= 1) {
        return {1, announced == 1, announced == 1 ? char32_t{lead} : 0};
    }
    // The lead's own bits: 5, 4 or 3 of them.
    char32_t code = lead & (0x7F >> announced);
    size_t length = 1;
    for (; length < announced && length < text.size(); ++length) {
        const unsigned char next = static_cast<unsigned char>(text[length]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is given up, so the byte that broke the sequence is read afresh: E2 41
            // is one bad byte, then 'A'.
            return {1, false, 0};
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (length < announced) {
        return {length, false, 0};  // the text ends inside the sequence
    }
    // Least code for each sequence length, which rejects overlong forms: C0 80 decodes to 0, below
    // 0x80.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    const bool well_formed =
        code >= kLeast[announced] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return {length, well_formed, well_formed ? code : 0};
}

bool valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decode_utf8(text);
        if (!c.well_formed) {
            return false;
        }
        text.remove_prefix(c.length);
    }
    return true;
}

// Does not check the code: surrogates and values above 0x10FFFF are the caller's to keep out.
// U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char32_t cp1252_code(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) {
        char16_t u = kHigh[c - 0x80];
        return u ? u : c;  // undefined positions pass through as C1 controls
    }
    return c;
}

std::string cp1252_to_utf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char c : cp1252) {
        append_utf8(out, cp1252_code(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string utf16_to_cp1252(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < utf16.size()) {
            ++i;  // a surrogate pair has no Windows-1252 form either
            // Any code without a byte would do; the pair then yields a single '?'.
            u = 0x10000;
        }
        out += from_unicode(u);
    }
    return out;
}

std::string utf8_to_cp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Utf8Char c = decode_utf8(utf8);
        out += c.well_formed ? from_unicode(c.code) : '?';
        utf8.remove_prefix(c.length);
    }
    return out;
}

namespace {

std::string escape(std::string_view text, size_t max_bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const Utf8Char one = decode_utf8(text.substr(i));
        // Malformed input counts as length 0, then is taken one byte at a time, whatever length
        // decode_utf8 gave.
        size_t len = one.well_formed ? one.length : 0;
        // U+0080..U+009F, the C1 controls, come as C2 80..C2 9F.
        const bool control =
            len == 0 || c < 0x20 || c == 0x7F ||
            (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        len = len ? len : 1;
        // Tested before appending, with four output bytes for each escaped one (C2 85 needs 8), so
        // no character or escape is cut in half. The dots come on top of max_bytes.
        if (out.size() + (control ? 4 * len : len) > max_bytes) {
            return out + "...";
        }
        if (!control) {
            out.append(text, i, len);
        } else {
            for (size_t k = 0; k < len; ++k) {
                const unsigned char b = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string excerpt(std::string_view text, size_t max_bytes) {
    return escape(text, max_bytes);
}

std::string path_excerpt(std::string_view path) {
    return escape(path, kPathExcerptBytes);
}

std::string message(std::string_view text) {
    return escape(text, kMessageBytes);
}

std::string printable(std::string_view text) {
    // npos is the largest size_t, so nothing is cut.
    return escape(text, std::string::npos);
}

// ASCII only and independent of the locale; bytes from 0x80 up stay as they are.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::text
