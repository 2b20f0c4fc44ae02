#include "platform/host/text.h"

#include <cstdint>

namespace platform::text {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a position undefined.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t to_unicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) {
        char16_t u = kHigh[c - 0x80];
        return u ? u : c;  // undefined positions pass through as C1 controls
    }
    return c;
}

char from_unicode(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return static_cast<char>(u);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) {
            return static_cast<char>(0x80 + i);
        }
    }
    if (u >= 0x80 && u < 0xA0) {
        return static_cast<char>(u);
    }
    return '?';
}

void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

}  // namespace

std::string cp1252_to_utf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char c : cp1252) {
        append_utf8(out, to_unicode(static_cast<unsigned char>(c)));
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
            u = 0x10000;
        }
        out += from_unicode(u);
    }
    return out;
}

std::string utf8_to_cp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t u;
        size_t len;
        if (c < 0x80) {
            u = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            u = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            u = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            u = c & 0x07;
            len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        if (i + len > utf8.size()) {
            out += '?';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            u = (u << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // An overlong form would let a NUL, a slash or a backslash slip past a check made
        // on the UTF-8 text; it stands for no character, like any other bad sequence.
        static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (u < kLeast[len]) {
            u = 0xFFFD;
        }
        out += from_unicode(u);
        i += len;
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of s, 0 when there is none.
size_t utf8_length(std::string_view s) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = at(0);
    if (c < 0x80) {
        return 1;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() < len || at(1) < lo || at(1) > hi) {
        return 0;
    }
    for (size_t i = 2; i < len; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) {
            return 0;
        }
    }
    return len;
}

std::string escape(std::string_view text, size_t max_bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = utf8_length(text.substr(i));
        // U+0080..U+009F, the C1 controls, come as C2 80..C2 9F.
        const bool control =
            len == 0 || c < 0x20 || c == 0x7F ||
            (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        len = len ? len : 1;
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
    return escape(text, std::string::npos);
}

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
