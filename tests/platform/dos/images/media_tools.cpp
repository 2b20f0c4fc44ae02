/*
 * Makes disc images and archives for the tests out of an ISO image, a disk image or a directory.
 * write_track cuts an ISO into 2048-byte blocks and has sector_of wrap each one as the chosen kind
 * of CD sector, with address and checksum. write_nrg builds on it and appends a chunk footer,
 * while the cue and toc writers produce the text sheets that name a track file. Disk conversion
 * and archives are left to external tools, and success is reported as a bool.
 */
#include "tests/platform/dos/images/media_tools.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/platform/dos/images/image_tools.h"

namespace fs = std::filesystem;

namespace media_tools {

namespace {

// One decimal digit to each half byte: 59 becomes 0x59. v must be below 100.
uint8_t bcd(unsigned v) {
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// The CD's EDC: a CRC-32 of polynomial 8001801Bh, bits reversed.
uint32_t edc(const uint8_t* p, size_t n) {
    // Filled on the first call and kept, without a lock.
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
            }
            table[i] = c;
        }
        made = true;
    }
    // Starts at 0 and is not inverted at the end, unlike the common CRC-32.
    uint32_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        c = (c >> 8) ^ table[(c ^ p[i]) & 0xFF];
    }
    return c;
}

void put32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// High byte first, the order of the NRG fields: be(32, 4) is 00 00 00 20.
std::string be(uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

// data must hold 2048 bytes, as the copies below do not check; write_track sees to that.
std::string sector_of(const std::string& data, uint64_t lba, Raw kind) {
    if (kind == Raw::cooked) {
        return data;
    }
    // Bytes not set below stay zero, the error correction parity among them.
    uint8_t s[2352] = {};
    const uint8_t sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};  // Form 1 data
    if (kind == Raw::mode2_2336) {
        std::memcpy(s, sub, 8);
        std::memcpy(s + 8, data.data(), 2048);
        // The checksum covers subheader and data, 2056 bytes, and follows them.
        put32le(s + 8 + 2048, edc(s, 8 + 2048));
        return std::string(reinterpret_cast<char*>(s), 2336);
    }
    // Sync is 00, ten times FF, 00; the zeroed buffer supplies both ends.
    std::memset(s + 1, 0xFF, 10);
    // Addresses count from two seconds (150 sectors) before block 0, which is therefore 00:02:00.
    uint64_t a = lba + 150;
    s[12] = bcd(static_cast<unsigned>(a / 4500));
    s[13] = bcd(static_cast<unsigned>(a / 75 % 60));
    s[14] = bcd(static_cast<unsigned>(a % 75));
    if (kind == Raw::mode1) {
        s[15] = 1;
        std::memcpy(s + 16, data.data(), 2048);
        // Mode 1 sums everything before the checksum, sync and header included.
        put32le(s + 2064, edc(s, 2064));
    } else {
        s[15] = 2;
        std::memcpy(s + 16, sub, 8);
        std::memcpy(s + 24, data.data(), 2048);
        // Mode 2 starts at the subheader, leaving sync and header out.
        put32le(s + 2072, edc(s + 16, 2056));
    }
    return std::string(reinterpret_cast<char*>(s), 2352);
}

}  // namespace

bool write_track(const fs::path& iso, const fs::path& out, Raw kind) {
    std::string bytes = image_tools::read_bytes(iso);
    if (bytes.empty() || bytes.size() % 2048 != 0) {
        return false;
    }
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    for (uint64_t lba = 0; lba * 2048 < bytes.size(); ++lba) {
        f << sector_of(bytes.substr(lba * 2048, 2048), lba, kind);
    }
    return static_cast<bool>(f);
}

void write_cue(const fs::path& cue, const std::string& bin, const std::string& mode) {
    std::ofstream(cue) << "REM made by the tests\r\nFILE \"" << bin << "\" BINARY\r\n  TRACK 01 "
                       << mode << "\r\n    INDEX 01 00:00:00\r\n";
}

void write_toc(const fs::path& toc, const std::string& bin, const std::string& mode) {
    std::ofstream(toc) << "CD_ROM\n\n// Track 1\nTRACK " << mode << "\nDATAFILE \"" << bin
                       << "\"\n";
}

bool write_nrg(const fs::path& iso, const fs::path& nrg, bool mode2) {
    fs::path data = nrg;
    data += ".data";
    if (!write_track(iso, data, mode2 ? Raw::mode2_2336 : Raw::cooked)) {
        return false;
    }
    std::string bytes = image_tools::read_bytes(data);
    fs::remove(data);
    // The track starts at byte 0, so its length is also the offset of the first chunk.
    uint64_t footer = bytes.size();
    // 32 is the length of the fields that follow: 8 + 8 + 4 + 4 + 8.
    bytes +=
        "ETN2" + be(32, 4) + be(0, 8) + be(footer, 8) + be(mode2 ? 3 : 0, 4) + be(0, 4) + be(0, 8);
    bytes += "END!" + be(0, 4);
    // These last 12 bytes let a reader find the chunks from the end of the file.
    bytes += "NER5" + be(footer, 8);
    image_tools::write_bytes(nrg, bytes);
    return true;
}

bool dsktrans(const fs::path& img, const fs::path& out, const std::string& type) {
    return image_tools::run(
        {image_tools::find_tool("dsktrans"), "-otype", type, img.string(), out.string()});
}

// The cd happens in the shell's process, so the test keeps its own directory. Relative paths would
// break after it, and a single quote in a name would end the quoting.
bool zip_dir(const fs::path& dir, const fs::path& zip, bool stored,
             const std::vector<std::string>& entries) {
    // zip names the entries relative to its working directory.
    std::string cmd = "cd '" + dir.string() + "' && '" + image_tools::find_tool("zip") + "' -q -r" +
                      (stored ? " -0" : "") + " '" + zip.string() + "'";
    for (const std::string& e : entries) {
        cmd += " '" + e + "'";
    }
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

bool sevenzip_dir(const fs::path& dir, const fs::path& archive) {
    std::string cmd = "cd '" + dir.string() + "' && '" + image_tools::find_tool("7z") +
                      "' a -bd '" + archive.string() + "' . >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A helper here that runs another tool needs its name in this list.
std::string missing() {
    return image_tools::missing_tool({"xorriso", "mkfs.fat", "mcopy", "dsktrans", "zip", "7z"});
}

}  // namespace media_tools
