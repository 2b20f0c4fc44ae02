/*
 * Walks an ImageDisk or CopyQM image from front to back without decoding it, keeping a position
 * and a running total of the bytes its data would decode to. A length taken from the image is
 * compared with what the file holds before the bytes it covers are used. The first rule broken
 * ends the walk with false and a reason, and nothing is kept between calls.
 */
#include "platform/dos/images/floppy_formats.h"

#include <cstdint>

#include "platform/dos/images/floppy_image.h"
#include "platform/win16/little_endian.h"

namespace platform::dos::images {

namespace {

// Neither this nor le16_at checks its index, so the position must be compared with the size before
// either is called.
uint8_t byte_at(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}
uint16_t le16_at(std::string_view s, size_t i) {
    return le::get16(&s[i]);
}

constexpr unsigned kMaxTracks = 2 * 100;

}  // namespace

bool check_imd(std::string_view b, std::string& reason) {
    if (b.size() < 4 || b.substr(0, 4) != "IMD ") {
        reason = "it is not an ImageDisk image";
        return false;
    }
    size_t at = b.find('\x1a');
    if (at == std::string_view::npos) {
        reason = "the ImageDisk header does not end";
        return false;
    }
    ++at;
    unsigned track = 0;
    uint64_t decoded = 0;
    while (at < b.size()) {
        std::string where = "ImageDisk track " + std::to_string(track);
        // The count rises after the text for messages is built, so messages number tracks from 0
        // while the 201st header is the first one refused.
        if (++track > kMaxTracks) {
            reason = "the ImageDisk image has more tracks than a floppy";
            return false;
        }
        if (b.size() - at < 5) {
            reason = "the " + where + "'s header runs past the end of the file";
            return false;
        }
        uint8_t mode = byte_at(b, at);
        uint8_t head = byte_at(b, at + 2);
        size_t sectors = byte_at(b, at + 3);
        uint8_t size_code = byte_at(b, at + 4);
        at += 5;
        // The low six bits of the head byte are the side; the top two flag the extra maps. Size
        // codes 0 to 6 give 128 to 8192 bytes, and 0xFF announces a table of sizes.
        if (mode > 5 || (head & 0x3F) > 1 || (size_code > 6 && size_code != 0xFF)) {
            reason = "the " + where + "'s header holds values ImageDisk does not write";
            return false;
        }
        // The sector numbering map, then the cylinder and head maps when flagged, then
        // each sector's size when the track's sizes differ.
        size_t maps = sectors * (1 + ((head & 0x80) ? 1 : 0) + ((head & 0x40) ? 1 : 0));
        size_t sizes_at = at + maps;
        // The maps are tested first because sizes_at could otherwise lie past the end, and the
        // subtraction after it would wrap to a huge number.
        if (maps > b.size() - at || (size_code == 0xFF && sectors * 2 > b.size() - sizes_at)) {
            reason = "the " + where + "'s sector table runs past the end of the file";
            return false;
        }
        at = sizes_at + (size_code == 0xFF ? sectors * 2 : 0);
        for (size_t s = 0; s < sectors; ++s) {
            size_t bytes = size_code == 0xFF ? le16_at(b, sizes_at + 2 * s) : (128u << size_code);
            if (bytes == 0 || bytes > 8192) {
                reason = "the " + where + " has a sector size ImageDisk does not write";
                return false;
            }
            if (at >= b.size()) {
                reason = "the " + where + "'s sectors run past the end of the file";
                return false;
            }
            uint8_t status = byte_at(b, at++);
            if (status > 8) {
                reason = "the " + where + " has a sector of an unknown kind";
                return false;
            }
            // Status 0 stores nothing, an odd status the whole sector, and an even one a single
            // byte standing for all of it. With size code 2 and status 2, one byte is passed over
            // but 512 are added to decoded.
            size_t data = status == 0 ? 0 : (status % 2 == 1 ? bytes : 1);
            if (data > b.size() - at) {
                reason = "the " + where + "'s sectors run past the end of the file";
                return false;
            }
            at += data;
            decoded += bytes;
        }
        if (decoded > max_floppy_bytes) {
            reason = "the ImageDisk image holds more than a floppy";
            return false;
        }
    }
    return true;
}

bool check_copyqm(std::string_view b, std::string& reason) {
    constexpr size_t kHeader = 133;
    if (b.size() < kHeader || b.substr(0, 3) != std::string_view("CQ\x14", 3)) {
        reason = "the CopyQM header is cut short";
        return false;
    }
    uint8_t sum = 0;
    // All 133 bytes, the checksum byte included, must add up to 0 modulo 256.
    for (size_t i = 0; i < kHeader; ++i) {
        sum = static_cast<uint8_t>(sum + byte_at(b, i));
    }
    if (sum != 0) {
        reason = "the CopyQM header's checksum is wrong";
        return false;
    }
    uint32_t sector = le16_at(b, 0x03);
    uint32_t per_track = le16_at(b, 0x10);
    uint32_t heads = le16_at(b, 0x12);
    uint32_t cylinders = byte_at(b, 0x5A);
    // Worked out in 64 bits: the factors are still unchecked here, but three 16-bit values and one
    // byte stay below 2^56.
    uint64_t disk = uint64_t{sector} * per_track * heads * cylinders;
    if (sector < 128 || sector > 4096 || (sector & (sector - 1)) != 0 || per_track == 0 ||
        per_track > 64 || heads == 0 || heads > 2 || cylinders == 0 || disk > max_floppy_bytes) {
        reason = "the CopyQM header's disk layout is not a floppy's";
        return false;
    }
    size_t at = kHeader + le16_at(b, 0x6F);
    if (at > b.size()) {
        reason = "the CopyQM comment runs past the end of the file";
        return false;
    }
    uint64_t decoded = 0;
    while (at < b.size()) {
        if (b.size() - at < 2) {
            reason = "the CopyQM data is cut inside a block";
            return false;
        }
        int16_t run = static_cast<int16_t>(le16_at(b, at));
        at += 2;
        // A positive run is that many literal bytes, a negative one a single byte repeated. FF00h
        // is -256: one byte stored, 256 decoded. A zero run adds nothing, but its two length bytes
        // still move the walk on.
        size_t stored = run > 0 ? static_cast<size_t>(run) : (run < 0 ? 1 : 0);
        if (stored > b.size() - at) {
            reason = "the CopyQM data is cut inside a block";
            return false;
        }
        at += stored;
        // Widened before the sign is changed, since 32768 does not fit in 16 signed bits.
        decoded += run > 0 ? static_cast<uint64_t>(run) : static_cast<uint64_t>(-int32_t{run});
        if (decoded > disk) {
            reason = "the CopyQM data decodes to more than its disk holds";
            return false;
        }
    }
    return true;
}

}  // namespace platform::dos::images
