// Win16's records, and the DOS and disk structures below them, hold their numbers
// little-endian whatever the host's order: these read and write such fields byte by byte,
// at any alignment. The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace platform::le {

inline uint16_t get16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t get32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return get16(p) | (uint32_t{get16(p + 2)} << 16);
}

inline uint64_t get64(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return get32(p) | (uint64_t{get32(p + 4)} << 32);
}

inline void put16(void* at, uint16_t v) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(void* at, uint32_t v) {
    auto* p = static_cast<uint8_t*>(at);
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void put64(void* at, uint64_t v) {
    auto* p = static_cast<uint8_t*>(at);
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace platform::le
