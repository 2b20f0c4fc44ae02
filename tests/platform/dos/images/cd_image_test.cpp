// CD images in the forms other than a plain .iso: the descriptions parsed by our own code
// (cue sheets, tables of contents, Nero footers), then real images converted from an ISO
// that xorriso made, read back through the volume exactly as the ISO reads.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/dos/images/cd_image.h"
#include "platform/dos/images/cd_sheets.h"
#include "platform/dos/images/image_volume.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/platform/dos/images/media_tools.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::dos::images;

namespace {

// Writes the low bytes of v with the most significant first, as the Nero chunks below hold their
// numbers: be(20, 4) gives 00 00 00 14. Bits above the asked width are dropped.
std::string be(uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

// Repeatable filler: the same length and seed give the same bytes, and another seed starts the
// sequence elsewhere, so a file read from the wrong place shows up. Each byte is taken from bits
// 23 to 30 of x, because the low bits of such a generator repeat after short periods.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

// Every file of the volume by path, with its bytes, or "<EIO>" for one that fails.
std::map<std::string, std::string> contents(const ImageVolume& v, NodeId dir = root_node,
                                            const std::string& at = "") {
    std::map<std::string, std::string> out;
    std::vector<NodeId> ids;
    // A function that returns a value cannot use ASSERT, so a failed listing is recorded here and
    // the walk goes on with whatever ids it has.
    EXPECT_EQ(v.list(dir, ids), 0);
    for (NodeId id : ids) {
        const ImageEntry& e = v.entry(id);
        std::string path = at + "\\" + e.name;
        if (e.directory()) {
            // Keys are full paths, so files of the same name in different folders do not collide.
            // A folder adds only its files; an empty one leaves no trace in the map.
            out.merge(contents(v, id, path));
            continue;
        }
        std::string bytes(e.size, '\0');
        ssize_t got = v.read(id, 0, bytes.data(), bytes.size());
        // A short read counts as a failure just as an error does, so a partly filled buffer is
        // never compared as if it were the file.
        out[path] = got == static_cast<ssize_t>(e.size) ? bytes : "<EIO>";
    }
    return out;
}

}  // namespace

// Sheet times are minutes, seconds and frames, with 75 frames, and so 75 sectors, to a second. In
// the three-track case the data starts at INDEX 01, not at INDEX 00: 00:04:00 is sector 300, and
// the next track at 00:10:00 is sector 750, which leaves 450 sectors of 2352 bytes.
TEST(CueSheet, GivesTheFirstDataTrackOrSaysWhyNot) {
    struct Case {
        const char* text;
        bool ok;
        SectorFormat format;
        // Both are in bytes. A length of 0 stands for a track that no later track ends, since the
        // sheet alone does not tell how long the file is.
        uint64_t offset, length;
        // A piece of the expected message, looked for anywhere in it, so the words around it may
        // change. It is not looked at when the sheet is accepted.
        const char* reason;
    } cases[] = {
        {"FILE \"A.BIN\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n", true,
         SectorFormat::mode1_raw, 0, 0, ""},
        {"file a.bin binary\r\ntrack 1 mode2/2352\r\nindex 1 00:00:00\r\n", true,
         SectorFormat::mode2_raw, 0, 0, ""},
        {"REM x\nTITLE \"Clip Art\"\nFILE a.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n",
         true, SectorFormat::cooked, 0, 0, ""},
        // A data track after an audio track in one file lies past the audio's sectors; the
        // audio track after it ends it.
        {"FILE \"A.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n"
         "INDEX 00 00:02:00\nINDEX 01 00:04:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n",
         true, SectorFormat::mode1_raw, 300 * 2352, 450 * 2352, ""},
        {"FILE \"C:\\CDS\\A.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true,
         SectorFormat::mode1_raw, 0, 0, ""},
        {"FILE \"../a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false,
         SectorFormat::cooked, 0, 0, "in the sheet's folder"},
        {"FILE \"/etc/a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false,
         SectorFormat::cooked, 0, 0, "in the sheet's folder"},
        {"FILE \"..\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false,
         SectorFormat::cooked, 0, 0, "in the sheet's folder"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false, SectorFormat::cooked, 0, 0,
         "FILE before it"},
        {"FILE a BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n", false,
         SectorFormat::cooked, 0, 0, "rising number"},
        {"FILE a BINARY\nTRACK 01 MODE7/2352\n", false, SectorFormat::cooked, 0, 0, "a mode"},
        {"FILE a BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n", false, SectorFormat::cooked, 0,
         0, "mm:ss:ff"},
        {"FILE a BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:75\n", false, SectorFormat::cooked, 0,
         0, "mm:ss:ff"},
        {"FILE a BINARY\nTRACK 01 MODE1/2352\n", false, SectorFormat::cooked, 0, 0, "no INDEX 01"},
        {"FILE a BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false, SectorFormat::cooked, 0, 0,
         "no data track"},
        {"FILE a WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false, SectorFormat::cooked, 0, 0,
         "not BINARY"},
        {"FILE \"a.bin BINARY\n", false, SectorFormat::cooked, 0, 0, "quote"},
        {"FILE a BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPLAY LOUD\n", false,
         SectorFormat::cooked, 0, 0, "line 4: unknown command"},
        {"", false, SectorFormat::cooked, 0, 0, "no tracks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DataTrack t;
        std::string reason;
        ASSERT_EQ(parse_cue(c.text, t, reason), c.ok) << reason;
        if (c.ok) {
            EXPECT_EQ(t.format, c.format);
            EXPECT_EQ(t.offset, c.offset);
            EXPECT_EQ(t.length, c.length);
            EXPECT_EQ(t.file.empty(), false);
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
    DataTrack t;
    std::string reason;
    EXPECT_FALSE(parse_cue(std::string(max_sheet_bytes + 1, ' '), t, reason));
    // The explicit count of 20 is needed to keep the zero byte and the text behind it: 14 bytes up
    // to the line end, the zero, then the 5 of TRACK. Without it the string would stop at the
    // zero.
    EXPECT_FALSE(parse_cue(std::string("FILE a BINARY\n\0TRACK", 20), t, reason));
    EXPECT_EQ(reason, "the cue sheet is not text");
    // A Windows path keeps only its file's name: the folder it names is not this one.
    ASSERT_TRUE(parse_cue("FILE \"C:\\CDS\\A.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00",
                          t, reason));
    EXPECT_EQ(t.file, "A.BIN");
    // A name of 255 bytes is a file's; one of 256 is none.
    std::string sheet = "FILE \"%\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
    // The % marks the place of the name. The rest of the sheet is valid, so the length of the name
    // alone decides between the two results.
    std::string long_name = sheet;
    long_name.replace(long_name.find('%'), 1, std::string(255, 'n'));
    EXPECT_TRUE(parse_cue(long_name, t, reason)) << reason;
    long_name = sheet;
    long_name.replace(long_name.find('%'), 1, std::string(256, 'n'));
    EXPECT_FALSE(parse_cue(long_name, t, reason));
}

// Only the first track counts, and a file line belongs to the track above it. In the case with two
// TRACK lines the DATAFILE is therefore the audio track's, and the first track is left without a
// file.
TEST(TableOfContents, GivesTheFirstTracksDataFileOrSaysWhyNot) {
    struct Case {
        const char* text;
        bool ok;
        SectorFormat format;
        // A start after # is already in bytes, so #4096 gives 4096. A time is counted in sectors
        // of the track's own size: 00:02:00 is 150 sectors, or 352800 bytes at 2352 each.
        uint64_t offset;
        const char* reason;
    } cases[] = {
        {"CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"a.bin\"\n", true, SectorFormat::mode1_raw, 0, ""},
        {"CD_ROM // a disc\nTRACK MODE1\nDATAFILE \"a.iso\" #4096\n", true, SectorFormat::cooked,
         4096, ""},
        {"CD_ROM_XA\nTRACK MODE2_RAW\nFILE \"a.bin\" 00:02:00\n", true, SectorFormat::mode2_raw,
         150 * 2352, ""},
        {"TRACK MODE2_FORM1\nFILE \"a.bin\" 0\n", true, SectorFormat::cooked, 0, ""},
        {"TRACK MODE1\nDATAFILE \"a.iso\" #8\n", true, SectorFormat::cooked, 8, ""},
        {"TRACK MODE1\nDATAFILE \"a.iso\" #\n", false, SectorFormat::cooked, 0, "bad start"},
        {"CD_DA\nTRACK AUDIO\nFILE \"a.wav\" 0\n", false, SectorFormat::cooked, 0, "audio"},
        {"TRACK MODE1_RAW RW_RAW\nDATAFILE \"a.bin\"\n", false, SectorFormat::cooked, 0,
         "sub-channel"},
        {"TRACK MODE1\nDATAFILE \"../a.bin\"\n", false, SectorFormat::cooked, 0, "table's folder"},
        {"TRACK MODE1\nTRACK AUDIO\nDATAFILE \"a.bin\"\n", false, SectorFormat::cooked, 0,
         "names no data file"},
        {"CD_ROM\n", false, SectorFormat::cooked, 0, "no tracks"},
        {"TRACK MODE9\n", false, SectorFormat::cooked, 0, "unknown track mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DataTrack t;
        std::string reason;
        ASSERT_EQ(parse_toc(c.text, t, reason), c.ok) << reason;
        if (c.ok) {
            EXPECT_EQ(t.format, c.format);
            EXPECT_EQ(t.offset, c.offset);
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

// An image here is track data, then a list of chunks, then a trailer with the offset of the first
// chunk. The lambdas build chunks and trailers in the old 32-bit and the new 64-bit form, and the
// table combines them.
TEST(NeroFooter, GivesTheDataTrackWithinTheImageOrSaysWhyNot) {
    // Serves both as the size of the track data, 81920 bytes, and as the offset of the first
    // chunk, so a track must end at or before it. That is why the other sector sizes use fewer
    // sectors: 35 * 2336 is 81760 and 34 * 2352 is 79968.
    const uint64_t data = 40 * 2048;
    // A chunk is a four-letter name, the size of its payload in four bytes, and the payload. Here
    // that is 8 + 8 + 4 + 4 + 8 = 32 bytes, so the size must change with any field added.
    auto etn2 = [](uint64_t start, uint64_t length, uint32_t mode) {
        return "ETN2" + be(32, 4) + be(start, 8) + be(length, 8) + be(mode, 4) + be(0, 4) +
               be(0, 8);
    };
    // The older form of the same chunk: five fields of four bytes make the 20 in its size.
    auto etnf = [](uint32_t start, uint32_t length, uint32_t mode) {
        return "ETNF" + be(20, 4) + be(start, 4) + be(length, 4) + be(mode, 4) + be(0, 4) +
               be(0, 4);
    };
    // DAOX: its header, then one track: ISRC, sector size, mode, three unknown bytes,
    // index 0, index 1 and the end, 64 bits each.
    auto daox = [](uint16_t bytes, uint8_t mode, uint64_t index1, uint64_t end) {
        std::string track = std::string(12, ' ') + be(bytes, 2) + static_cast<char>(mode) +
                            std::string(3, '\0') + be(0, 8) + be(index1, 8) + be(end, 8);
        // The header opens with the size of the whole payload again: 22 bytes of header and 42 of
        // track give 64, the same number as in the chunk's own size field. The literal with zero
        // bytes needs its explicit count, or it would be empty.
        std::string head =
            be(22 + track.size(), 4) + std::string(14, '\0') + std::string("\0\0\1\1", 4);
        return "DAOX" + be(head.size() + track.size(), 4) + head + track;
    };
    // DAOI: the same with index 0, index 1 and the end in 32 bits.
    auto daoi = [](uint16_t bytes, uint8_t mode, uint32_t index1, uint32_t end) {
        std::string track = std::string(12, ' ') + be(bytes, 2) + static_cast<char>(mode) +
                            std::string(3, '\0') + be(0, 4) + be(index1, 4) + be(end, 4);
        // The header is again 22 bytes, but the track is only 30, so both size fields hold 52.
        std::string head =
            be(22 + track.size(), 4) + std::string(14, '\0') + std::string("\0\0\1\1", 4);
        return "DAOI" + be(head.size() + track.size(), 4) + head + track;
    };
    // A chunk without payload that closes the list.
    const std::string end = "END!" + be(0, 4);
    // The trailer takes 12 bytes here, with a 64-bit offset, and 8 in the older form below, with a
    // 32-bit one.
    auto v2 = [&](const std::string& chunks) { return chunks + "NER5" + be(data, 8); };
    auto v1 = [&](const std::string& chunks) { return chunks + "NERO" + be(data, 4); };
    struct Case {
        const char* what;
        // Only the chunks and the trailer; the loop below puts the track data in front of them.
        std::string tail;
        bool ok;
        SectorFormat format;
        // The bytes from index 1, not index 0, to the track's end: the DAOI case starts at 2048,
        // so 79872 remain of 81920. After an audio chunk it is the data track's own length. For
        // refused images it is not compared.
        uint64_t length;
    } cases[] = {
        {"ETN2, Mode 1", v2(etn2(0, data, 0) + end), true, SectorFormat::cooked, data},
        {"ETN2, Mode 2", v2(etn2(0, 35 * 2336, 3) + end), true, SectorFormat::mode2_2336,
         35 * 2336},
        {"ETNF, Mode 2 Form 1", v1(etnf(0, data, 2) + end), true, SectorFormat::cooked, data},
        {"ETNF, Mode 2", v1(etnf(0, 35 * 2336, 3) + end), true, SectorFormat::mode2_2336,
         35 * 2336},
        {"DAOI, past a pregap", v1(daoi(2048, 0, 2048, data) + end), true, SectorFormat::cooked,
         data - 2048},
        {"ETN2, audio then data", v2(etn2(0, 2352, 7) + etn2(2352, 2048 * 30, 0) + end), true,
         SectorFormat::cooked, 2048 * 30},
        {"DAOX, 2048-byte sectors", v2(daox(2048, 0, 0, data) + end), true, SectorFormat::cooked,
         data},
        {"DAOX, raw Mode 1", v2(daox(2352, 5, 0, 34 * 2352) + end), true, SectorFormat::mode1_raw,
         34 * 2352},
        {"a track past the footer", v2(etn2(0, data + 2048, 0) + end), false, SectorFormat::cooked,
         0},
        {"a length not of whole sectors", v2(etn2(0, data - 1, 0) + end), false,
         SectorFormat::cooked, 0},
        {"a chunk past the footer", v2("ETN2" + be(4000, 4) + end), false, SectorFormat::cooked, 0},
        {"audio only", v2(etn2(0, data, 7) + end), false, SectorFormat::cooked, 0},
        {"DAOX of an unknown raw mode", v2(daox(2352, 9, 0, data) + end), false,
         SectorFormat::cooked, 0},
        {"no footer", std::string(64, 'x'), false, SectorFormat::cooked, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image: the data, then the chunks at the footer's offset.
        std::string tail = c.tail;
        // The trailers point at offset 81920, so that many zero bytes must come first for the
        // chunks to lie there. The case without a footer has no NER in it and is passed as its
        // bare 64 bytes.
        if (tail.size() >= 12 && tail.find("NER") != std::string::npos) {
            tail = std::string(data, '\0') + tail;
        }
        DataTrack t;
        std::string reason;
        // The whole image is handed over, so the size of the bytes and the size of the file are
        // the same here; the last check of this test makes them differ.
        ASSERT_EQ(parse_nrg(tail, tail.size(), t, reason), c.ok) << reason;
        if (c.ok) {
            EXPECT_EQ(t.format, c.format);
            EXPECT_EQ(t.length, c.length);
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
    // The footer's offset lies before the bytes given: no read outside them.
    DataTrack t;
    std::string reason;
    // These 60 bytes are passed as the end of a file of 1048576, so they begin at offset 1048516,
    // and the footer's offset of 10 points far before them.
    std::string tail = etn2(0, 2048, 0) + end + "NER5" + be(10, 8);
    EXPECT_FALSE(parse_nrg(tail, 1 << 20, t, reason));
    // Recognising the trailer does not depend on its offset being usable: the same bytes are
    // refused by the parser and still known as a Nero image.
    EXPECT_TRUE(looks_like_nrg(tail));
}

// SetUp makes one ISO and keeps what its files read as; the tests convert that ISO to other forms
// and compare against the kept bytes. The ISO reader is thus the yardstick, and a difference
// points at the conversion or the CD layer.
class CdImages : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running too, so the tests may rely on the ISO
        // being there.
        if (std::string m = media_tools::missing(); !m.empty()) {
            GTEST_SKIP() << "needs " << m;
        }
        fs::path src = dir.path() / "src";
        fs::create_directories(src / "CLIPART");
        image_tools::write_bytes(src / "SETUP.INF", "[setup]\r\n");
        for (int i = 0; i < 6; ++i) {
            // The sizes run from 3000 to 38000 bytes, 2 to 19 sectors, and none is a multiple of
            // 2048. Reads therefore cross sector borders and end inside a sector, where raw
            // sectors are easiest to get wrong.
            image_tools::write_bytes(src / "CLIPART" / ("PIC" + std::to_string(i) + ".WMF"),
                                     pattern(3000 + 7000 * i, i));
        }
        iso = dir.path() / "disc.iso";
        ASSERT_TRUE(image_tools::make_iso(iso, src, {"-quiet"}));
        std::string reason;
        auto v = open_image_file(iso, reason);
        ASSERT_TRUE(v) << reason;
        want = contents(*v);
        // Six pictures and SETUP.INF. Without this check an empty listing on both sides would
        // compare as equal.
        ASSERT_EQ(want.size(), 7u);
    }

    // Opens in two steps: the first finds the track and presents its sectors, the second reads the
    // file system on them and takes over the source. A null result from either step means failure,
    // with the cause in reason.
    std::unique_ptr<ImageVolume> open(const fs::path& p, CdImageKind kind, std::string& reason) {
        auto source = open_cd_image(p, kind, reason);
        if (!source) {
            return nullptr;
        }
        return open_image_source(std::move(source), reason);
    }

    test_support::TempDir dir;
    fs::path iso;
    // The bytes of each file by path, as read from the ISO itself.
    std::map<std::string, std::string> want;
};

// Each form holds the ISO's sectors: every file reads as from the ISO. A track of 2048-byte
// sectors offers its host file for a direct copy; raw sectors do not. A cue sheet beside
// the .bin of its own name is read through libcdio, one naming another file by us.
TEST_F(CdImages, EveryFormReadsWhatTheIsoHolds) {
    using media_tools::Raw;
    struct Case {
        const char* what;
        Raw raw;
        CdImageKind kind;
        const char* mode;  // the cue sheet's or table's mode; nullptr for .nrg
        // The name written into the sheet or table and given to the track file. "disc.bin" shares
        // its stem with disc.cue and "Disc 1.bin" does not, which selects the reader. Nero images
        // hold their own data and leave it empty.
        const char* bin;
        bool direct;
    } cases[] = {
        {"a cue sheet of Mode 1 raw sectors", Raw::mode1, CdImageKind::cue, "MODE1/2352",
         "disc.bin", false},
        {"a cue sheet of Mode 2 Form 1 raw sectors", Raw::mode2_form1, CdImageKind::cue,
         "MODE2/2352", "disc.bin", false},
        {"a cue sheet naming a .bin of another name", Raw::mode1, CdImageKind::cue, "MODE1/2352",
         "Disc 1.bin", false},
        {"a cue sheet of Mode 2 sectors, another name", Raw::mode2_form1, CdImageKind::cue,
         "MODE2/2352", "Disc 1.bin", false},
        {"a cue sheet of 2048-byte sectors", Raw::cooked, CdImageKind::cue, "MODE1/2048",
         "disc.bin", true},
        {"a table of Mode 1 raw sectors", Raw::mode1, CdImageKind::toc, "MODE1_RAW", "disc.bin",
         false},
        {"a table of Mode 2 raw sectors", Raw::mode2_form1, CdImageKind::toc, "MODE2_RAW",
         "disc.bin", false},
        {"a table of 2048-byte sectors", Raw::cooked, CdImageKind::toc, "MODE1", "disc.bin", true},
        {"a table of 2336-byte Mode 2 sectors", Raw::mode2_2336, CdImageKind::toc, "MODE2",
         "disc.bin", false},
        {"a Nero image of 2048-byte sectors", Raw::cooked, CdImageKind::nrg, nullptr, "", true},
        {"a Nero image of Mode 2 sectors", Raw::mode2_2336, CdImageKind::nrg, nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path image = dir.path() / (c.kind == CdImageKind::cue   ? "disc.cue"
                                       : c.kind == CdImageKind::toc ? "disc.toc"
                                                                    : "disc.nrg");
        if (c.kind == CdImageKind::nrg) {
            ASSERT_TRUE(media_tools::write_nrg(iso, image, c.raw == Raw::mode2_2336));
        } else {
            // The cases share one folder. A disc.bin left by an earlier case would lie beside a
            // sheet that names "Disc 1.bin", and reading the wrong one could go unnoticed.
            fs::remove(dir.path() / "disc.bin");
            ASSERT_TRUE(media_tools::write_track(iso, dir.path() / c.bin, c.raw));
            (c.kind == CdImageKind::cue ? media_tools::write_cue : media_tools::write_toc)(
                image, c.bin, c.mode);
        }
        std::string reason;
        auto v = open(image, c.kind, reason);
        ASSERT_TRUE(v) << reason;
        EXPECT_EQ(v->kind(), ImageKind::iso9660);
        EXPECT_EQ(contents(*v), want);
        // A non-negative descriptor is the offer of a direct copy. The Nero image of 2048-byte
        // sectors makes it too, as its footer comes after the data and does not break it up.
        EXPECT_EQ(v->descriptor() >= 0, c.direct);
    }
}

// A description naming a file that is not there, or one cut before its volume descriptor,
// is refused with a reason; a track cut later opens, and only the files past the cut fail.
TEST_F(CdImages, AMissingOrCutTrackFileIsReportedAndOnlyWhatIsCutFails) {
    fs::path cue = dir.path() / "disc.cue";
    media_tools::write_cue(cue, "disc.bin", "MODE1/2352");
    std::string reason;
    // At this point the sheet exists but its track file has not been written yet.
    EXPECT_FALSE(open_cd_image(cue, CdImageKind::cue, reason));
    EXPECT_EQ(reason, "the file it names, disc.bin, is missing from its folder");

    fs::path bin = dir.path() / "disc.bin";
    ASSERT_TRUE(media_tools::write_track(iso, bin, media_tools::Raw::mode1));
    std::string raw = image_tools::read_bytes(bin);
    // The volume descriptors of an ISO 9660 disc start at sector 16, so ten sectors end before the
    // first of them.
    image_tools::write_bytes(bin, raw.substr(0, 10 * 2352));
    EXPECT_FALSE(open_cd_image(cue, CdImageKind::cue, reason));
    EXPECT_NE(reason.find("ends before its volume descriptor"), std::string::npos) << reason;

    // Cut inside the file that lies last in the ISO.
    auto iso_volume = open_image_file(iso, reason);
    ASSERT_TRUE(iso_volume);
    NodeId clipart;
    ASSERT_EQ(iso_volume->resolve("\\CLIPART", clipart), 0);
    std::vector<NodeId> ids, root_ids;
    ASSERT_EQ(iso_volume->list(clipart, ids), 0);
    ASSERT_EQ(iso_volume->list(root_node, root_ids), 0);
    // The last file may lie in either folder, so the root's entries are searched along with those
    // of CLIPART.
    ids.insert(ids.end(), root_ids.begin(), root_ids.end());
    uint64_t last = 0;
    for (NodeId id : ids) {
        if (!iso_volume->entry(id).directory()) {
            // The extent is a byte offset in the ISO, where sectors have 2048 bytes; dividing
            // gives a sector number that also holds for the raw track. The highest one belongs to
            // the file that starts last.
            last = std::max(last, *iso_volume->contiguous_extent(id) / 2048);
        }
    }
    // Keeps every raw sector before the last file and 1000 bytes of its first one, less than the
    // 2352 of a whole sector. If last were 100, the cut would fall at byte 236200.
    image_tools::write_bytes(bin, raw.substr(0, last * 2352 + 1000));
    auto v = open(cue, CdImageKind::cue, reason);
    ASSERT_TRUE(v) << reason;
    auto got = contents(*v);
    // The cut takes file data but no folder, so the listing must still be complete, with the
    // damaged file in it.
    ASSERT_EQ(got.size(), want.size());
    size_t failed = 0;
    for (const auto& [path, bytes] : got) {
        if (bytes == "<EIO>") {
            ++failed;
        } else {
            EXPECT_EQ(bytes, want[path]) << path;
        }
    }
    // Exactly one: none would mean that missing bytes were passed off as data, and more would mean
    // that the cut harmed files lying before it.
    EXPECT_EQ(failed, 1u);
}
