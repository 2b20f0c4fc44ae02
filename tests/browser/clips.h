// Little metafiles for the browser's tests: a filled rectangle of a colour, and the same
// file damaged.
#pragma once

#include <cstdint>
#include <string>

namespace browser_test {

inline void word(std::string& s, uint16_t w) {
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
}

// A 100 x 100 window with a rectangle of the colour (0x00BBGGRR) over most of it.
inline std::string rectangle(uint32_t colour) {
    std::string body;
    auto record = [&](uint16_t fn, std::initializer_list<uint16_t> params) {
        const uint32_t size = 3 + static_cast<uint32_t>(params.size());
        word(body, static_cast<uint16_t>(size & 0xFFFF));
        word(body, static_cast<uint16_t>(size >> 16));
        word(body, fn);
        for (uint16_t p : params) {
            word(body, p);
        }
    };
    record(0x0103, {8});         // anisotropic
    record(0x020B, {0, 0});      // window origin
    record(0x020C, {100, 100});  // window extent
    record(0x02FC,
           {0, static_cast<uint16_t>(colour & 0xFFFF), static_cast<uint16_t>(colour >> 16), 0});
    record(0x012D, {0});
    record(0x041B, {90, 90, 10, 10});
    record(0x0000, {});
    std::string file;
    word(file, 1);
    word(file, 9);
    word(file, 0x0300);
    const uint32_t words = static_cast<uint32_t>((18 + body.size()) / 2);
    word(file, static_cast<uint16_t>(words & 0xFFFF));
    word(file, static_cast<uint16_t>(words >> 16));
    word(file, 1);
    word(file, 7);
    word(file, 0);
    word(file, 0);
    return file + body;
}

// Cut in the middle of a record: what a broken copy leaves.
inline std::string damaged() {
    const std::string whole = rectangle(0x0000FF);
    return whole.substr(0, whole.size() - 9);
}

}  // namespace browser_test
