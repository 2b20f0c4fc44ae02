#include "platform/win16/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::le {
namespace {

// Every byte of a field in its place, at an odd address, and nothing written beside it.
TEST(LittleEndian, ReadsAndWritesEveryWidthAtAnyAlignment) {
    const uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xEE};
    EXPECT_EQ(get16(bytes + 1), 0x0201);
    EXPECT_EQ(get32(bytes + 1), 0x04030201u);
    EXPECT_EQ(get64(bytes + 1), 0x8807060504030201u);
    EXPECT_EQ(get16(bytes + 7), 0x8807);  // the top bit of a field is its own
    EXPECT_EQ(get32(bytes + 6), 0xEE880706u);

    uint8_t out[10];
    std::memset(out, 0xEE, sizeof out);
    put64(out + 1, 0x8807060504030201u);
    EXPECT_EQ(std::memcmp(out, bytes, sizeof out), 0);
    std::memset(out, 0xEE, sizeof out);
    put32(out + 1, 0x04030201u);
    put16(out + 5, 0x0605);
    put16(out + 7, 0x8807);
    EXPECT_EQ(std::memcmp(out, bytes, sizeof out), 0);
}

}  // namespace
}  // namespace platform::le
