/*
 * Appending is a copy into the room left after dest's text; size counts the terminator, so 4 keeps
 * "abc" of "abcdef".
 */
#include "src/support/strbuf.h"

#include <cstring>

void StrCopyBounded(LPSTR dest, LPCSTR src, size_t size) {
    if (size == 0) {
        return;
    }
    size_t len = std::strlen(src);
    if (len > size - 1) {
        len = size - 1;
    }
    std::memcpy(dest, src, len);
    dest[len] = '\0';
}

void StrAppendBounded(LPSTR dest, LPCSTR src, size_t size) {
    size_t used = std::strlen(dest);
    if (used < size) {
        StrCopyBounded(dest + used, src, size - used);
    }
}
