// ISO 9660 images made with xorriso, level 1 and 2, with and without Joliet and Rock
// Ridge, read back as DOS showed a CD-ROM; then damaged by patching their records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/dos/images/image_volume.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::dos::images;
using namespace image_tools;

namespace {

// A linear congruential generator in wrapping 32-bit arithmetic, so the same n and seed give the
// same bytes on each run. The sample files use different seeds, so data read from the wrong file
// or place shows up in a comparison.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Bits 23 to 30 of the state become the byte, since the low bits of such a generator
        // repeat after short periods.
        c = static_cast<char>(x >> 23);
    }
    return s;
}

// Reads in steps of 1000 bytes, which do not divide a 2048-byte block, so reads cross block
// borders: the third asks for bytes 2000 to 2999. The loop stops at 0 or at a negative code; that
// value goes to error, and the bytes read before it are returned.
std::string read_all(const ImageVolume& v, NodeId id, ssize_t* error = nullptr) {
    std::string out;
    char buf[1000];
    for (;;) {
        ssize_t got = v.read(id, out.size(), buf, sizeof buf);
        if (got <= 0) {
            if (error) {
                *error = got;
            }
            return out;
        }
        out.append(buf, static_cast<size_t>(got));
    }
}

// The names stay in the order list gave them, so comparing the result with a vector checks the
// order of a directory as well as its contents.
std::vector<std::string> names_in(const ImageVolume& v, NodeId dir) {
    std::vector<NodeId> ids;
    std::vector<std::string> names;
    EXPECT_EQ(v.list(dir, ids), 0);
    for (NodeId id : ids) {
        names.push_back(v.entry(id).name);
    }
    return names;
}

// The directory record (in the primary tree) whose raw name is raw: "README.TXT;1".
size_t find_record(const std::string& iso, const std::string& raw) {
    // A record keeps its own length at byte 0, the length of its name at byte 32 and the name from
    // byte 33. The same text can also stand in a path table, so both lengths must fit the name:
    // README.TXT;1 needs 12 at byte 32 and at least 45 at byte 0.
    for (size_t at = iso.find(raw); at != std::string::npos; at = iso.find(raw, at + 1)) {
        // Testing at first keeps at - 33 from wrapping below zero for a match near the start of
        // the image.
        if (at >= 33 && static_cast<uint8_t>(iso[at - 1]) == raw.size() &&
            static_cast<uint8_t>(iso[at - 33]) >= 33 + raw.size()) {
            return at - 33;
        }
    }
    // This records a failure without ending the test, so the caller goes on with offset 0.
    ADD_FAILURE() << "no record " << raw;
    return 0;
}

// Both-endian 32-bit field of a record: extent at 2, size at 10.
void put733(std::string& iso, size_t at, uint32_t v) {
    // The little-endian copy fills bytes 0 to 3 and the big-endian one bytes 7 down to 4.
    // 0x00FFFFFF becomes FF FF FF 00 00 FF FF FF, so the two halves still agree after a patch.
    for (int i = 0; i < 4; ++i) {
        iso[at + i] = static_cast<char>(v >> (8 * i));
        iso[at + 7 - i] = static_cast<char>(v >> (8 * i));
    }
}
uint32_t get733(const std::string& iso, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended over the
        // higher bytes. The little-endian half alone is read.
        v |= uint32_t{static_cast<uint8_t>(iso[at + i])} << (8 * i);
    }
    return v;
}

// Builds a small host tree anew for each test. sample_iso turns it into an image and hands back
// the bytes, a test patches a copy of them, and reopen writes the copy out and opens it as a
// volume.
class IsoImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the tests need no check of
        // their own for the tool.
        if (find_tool("xorriso").empty()) {
            GTEST_SKIP() << "xorriso is not installed (tools/bootstrap.sh installs it)";
        }
        medium.file("README.TXT", "Ondrix clip art\r\n");
        medium.file("NOEXT", "no extension");
        medium.file("EMPTY.DAT", "");
        // 300,000 bytes are 146 whole blocks and part of another, so the last block of the file is
        // not full.
        medium.file("BIG.BIN", pattern(300000, 1));
        medium.file("lower.txt", "folded");
        // Level 1 cuts this name to LONGFILE.TEX. At level 2 it stays too long for 8.3 and is
        // missing from the listing.
        medium.file("longfilename.text", "long");
        // The sizes sit on block edges: 2048 bytes fill one block exactly, and 4097 are two blocks
        // and a single byte.
        medium.file("SUB/INNER.DAT", pattern(2048, 2));
        medium.file("SUB/DEEP/X.TXT", pattern(4097, 3));
    }
    std::string sample_iso(const std::vector<std::string>& options = {"-V", "CLIPART"}) {
        fs::path img = dir / "cd.iso";
        // The same path serves each call in a test, so the old image goes first; otherwise a
        // failed run of the tool could leave the previous case's image to be read.
        fs::remove(img);
        EXPECT_TRUE(make_iso(img, medium.path(), options));
        return read_bytes(img);
    }
    // A caller that passes reason expects a possible refusal and judges the result itself. Without
    // it, a failure to open is reported here with its cause, but null is still returned, so the
    // caller must test v before using it.
    std::unique_ptr<ImageVolume> reopen(const std::string& bytes, std::string* reason = nullptr) {
        fs::path img = dir / "patched.iso";
        write_bytes(img, bytes);
        std::string why;
        auto v = open_image_file(img, why);
        if (reason) {
            *reason = why;
        } else {
            EXPECT_TRUE(v) << why;
        }
        return v;
    }
    std::string content(const std::string& host) { return read_bytes(medium / host); }

    // The images are written to dir and the files for the disc to medium, so an image never
    // becomes part of the tree it is made from.
    test_support::TempDir dir, medium;
};

TEST_F(IsoImageTest, EveryLevelAndExtensionShowsThePrimaryNamesAsDosDid) {
    const std::vector<std::string> level1_root = {
        "BIG.BIN", "EMPTY.DAT", "LONGFILE.TEX", "LOWER.TXT", "NOEXT", "README.TXT", "SUB"};
    // Level 2 keeps the long name whole, and DOS cannot show it.
    const std::vector<std::string> level2_root = {"BIG.BIN", "EMPTY.DAT",  "LOWER.TXT",
                                                  "NOEXT",   "README.TXT", "SUB"};
    struct Case {
        const char* what;
        std::vector<std::string> options;
        // A reference to one of the two lists above, which must outlive the cases.
        const std::vector<std::string>& root;
    } cases[] = {
        {"level 1", {"-V", "CLIPART"}, level1_root},
        {"level 1 with Joliet", {"-V", "CLIPART", "-J"}, level1_root},
        {"level 1 with Joliet and Rock Ridge", {"-V", "CLIPART", "-J", "-R"}, level1_root},
        {"level 2", {"-V", "CLIPART", "-iso-level", "2"}, level2_root},
        {"level 2 with Joliet", {"-V", "CLIPART", "-iso-level", "2", "-J"}, level2_root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = sample_iso(c.options);
        auto v = reopen(bytes);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), ImageKind::iso9660);
        EXPECT_FALSE(v->floppy());
        EXPECT_EQ(v->label(), "CLIPART");
        Allocation a = v->allocation();
        EXPECT_EQ(a.cluster_bytes, 2048u);
        // The clusters count the whole image, with its descriptors and directories, not just the
        // file data.
        EXPECT_EQ(uint64_t{a.total_clusters} * 2048, bytes.size());
        EXPECT_EQ(a.free_clusters, 0u);
        EXPECT_EQ(names_in(*v, root_node), c.root);
        NodeId sub, deep;
        ASSERT_EQ(v->resolve("\\SUB", sub), 0);
        EXPECT_EQ(names_in(*v, sub), (std::vector<std::string>{"DEEP", "INNER.DAT"}));
        // A path may start at the root without a backslash and in lower case; the lookup above
        // uses the other form.
        ASSERT_EQ(v->resolve("sub\\deep", deep), 0);
        EXPECT_EQ(v->entry(deep).attributes, 0x10);
        struct File {
            const char* dos;
            const char* host;
        } files[] = {
            {"README.TXT", "README.TXT"},
            {"NOEXT", "NOEXT"},
            {"EMPTY.DAT", "EMPTY.DAT"},
            {"BIG.BIN", "BIG.BIN"},
            {"LOWER.TXT", "lower.txt"},
            {"SUB\\INNER.DAT", "SUB/INNER.DAT"},
            {"SUB\\DEEP\\X.TXT", "SUB/DEEP/X.TXT"},
        };
        for (const File& f : files) {
            SCOPED_TRACE(f.dos);
            NodeId id;
            ASSERT_EQ(v->resolve(f.dos, id), 0);
            std::string want = content(f.host);
            // A disc is read-only to DOS, whatever the files were on the host.
            EXPECT_EQ(v->entry(id).attributes, 0x01);
            // The size on the disc is the exact byte count of the host file, not rounded up to
            // blocks.
            EXPECT_EQ(v->entry(id).size, want.size());
            // The top seven bits of a DOS date count years from 1980, and the files were written
            // moments ago, so the value must be at least 40.
            EXPECT_GE(v->entry(id).dos_date >> 9, 2020 - 1980);
            ssize_t err = 1;
            EXPECT_TRUE(read_all(*v, id, &err) == want);
            EXPECT_EQ(err, 0);
            // Every file of a disc is one extent, to be copied straight from the image.
            std::optional<uint64_t> at = v->contiguous_extent(id);
            ASSERT_TRUE(at);
            std::string raw(want.size(), '\0');
            // The extent is a byte offset into the image file behind descriptor(). An empty file
            // must have one too; its pread then asks for 0 bytes and returns 0.
            ASSERT_EQ(::pread(v->descriptor(), raw.data(), raw.size(), static_cast<off_t>(*at)),
                      static_cast<ssize_t>(want.size()));
            EXPECT_TRUE(raw == want);
        }
    }
}

// Each case patches a fresh copy of one good image. In the first group the disc must still open,
// with the damage confined to the listed paths; in the second, open must fail and say why.
TEST_F(IsoImageTest, DamageFailsWhatItTouchesAndRefusesWhatCannotBeRead) {
    const std::string original = sample_iso();
    // These offsets are found once, in the undamaged image, and hold for the copies because a
    // patch overwrites bytes in place or cuts the end off, and moves nothing.
    const size_t big = find_record(original, "BIG.BIN;1");
    const size_t sub = find_record(original, "SUB");
    const size_t deep = find_record(original, "DEEP");
    // The primary volume descriptor is block 16, and the root's record lies at byte 156 inside it.
    const uint32_t root_lsn = get733(original, 16 * 2048 + 156 + 2);
    // A cut inside the file stored last but one damages it and the last, nothing else.
    std::vector<std::pair<uint32_t, std::string>> stored;
    for (const char* f : {"README.TXT;1", "BIG.BIN;1", "INNER.DAT;1", "X.TXT;1"}) {
        // Pairs of first block and name, so that sorting them gives the order in which the files
        // lie on the disc, which the tool chooses.
        stored.emplace_back(get733(original, find_record(original, f) + 2), f);
    }
    std::sort(stored.begin(), stored.end());
    // One byte of the third file survives. All four files are longer than that, so the third is
    // cut short and the fourth is gone altogether. The case counts on the directories lying before
    // this point, as their files must still be found.
    const size_t cut = size_t{stored[2].first} * 2048 + 1;
    const std::map<std::string, std::string> dos_of = {{"README.TXT;1", "README.TXT"},
                                                       {"BIG.BIN;1", "BIG.BIN"},
                                                       {"INNER.DAT;1", "SUB\\INNER.DAT"},
                                                       {"X.TXT;1", "SUB\\DEEP\\X.TXT"}};
    const std::set<std::string> cut_damaged = {dos_of.at(stored[2].second),
                                               dos_of.at(stored[3].second)};
    struct Case {
        const char* what;
        // The patches work on record fields: extent at 2, size at 10, name length at 32. A length
        // of 20 is below the 33 fixed bytes, and a name of 250 cannot fit in BIG.BIN's record.
        // Such a record spoils the directory that holds it, here the root.
        std::function<void(std::string&)> patch;
        // A lone backslash is the root, which puts every path out of reach. A name without a
        // trailing backslash is a file that is still found but cannot be read.
        std::set<std::string> damaged;  // paths; a directory ends in '\'
    } cases[] = {
        {"a file's extent past the end",
         [&](std::string& i) { put733(i, big + 2, 0x00FFFFFF); },
         {"BIG.BIN"}},
        {"a file's size past the end",
         [&](std::string& i) { put733(i, big + 10, 0x7FFFFFFF); },
         {"BIG.BIN"}},
        {"an image cut inside a file", [&](std::string& i) { i.resize(cut); }, cut_damaged},
        {"a directory's extent past the end",
         [&](std::string& i) { put733(i, sub + 2, 0x00FFFFFF); },
         {"SUB\\"}},
        {"a directory that is the root again",
         [&](std::string& i) { put733(i, deep + 2, root_lsn); },
         {"SUB\\DEEP\\"}},
        {"a directory that is its parent",
         [&](std::string& i) { put733(i, deep + 2, get733(i, sub + 2)); },
         {"SUB\\DEEP\\"}},
        {"a directory of no bytes", [&](std::string& i) { put733(i, sub + 10, 0); }, {"SUB\\"}},
        {"a record shorter than its fixed part", [&](std::string& i) { i[sub] = 20; }, {"\\"}},
        {"a record too short for its name",
         [&](std::string& i) { i[big + 32] = static_cast<char>(250); },
         {"\\"}},
        {"a record of no name", [&](std::string& i) { i[big + 32] = 0; }, {"\\"}},
    };
    // The two arrays run in parallel: entry f is the path on the disc and its source on the host.
    const char* files[] = {"README.TXT", "BIG.BIN", "SUB\\INNER.DAT", "SUB\\DEEP\\X.TXT"};
    const char* hosts[] = {"README.TXT", "BIG.BIN", "SUB/INNER.DAT", "SUB/DEEP/X.TXT"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = original;
        c.patch(bytes);
        auto v = reopen(bytes);
        ASSERT_TRUE(v);
        for (size_t f = 0; f < std::size(files); ++f) {
            SCOPED_TRACE(files[f]);
            std::string path = files[f];
            bool in_damaged_dir = false;
            for (const std::string& d : c.damaged) {
                in_damaged_dir |= d.back() == '\\' && (d == "\\" || path.rfind(d, 0) == 0);
            }
            NodeId id;
            int err = v->resolve(path, id);
            if (in_damaged_dir) {
                // A path through a damaged directory is an I/O error and not -ENOENT, so a caller
                // can tell damage from a file that does not exist.
                EXPECT_EQ(err, -EIO);
                continue;
            }
            ASSERT_EQ(err, 0);
            ssize_t rerr = 0;
            std::string got = read_all(*v, id, &rerr);
            // A damaged file still resolves, so it stays visible. Reading it gives -EIO, and it
            // has no contiguous extent, so nobody copies wrong bytes straight from the image.
            if (c.damaged.count(path)) {
                EXPECT_EQ(rerr, -EIO);
                EXPECT_FALSE(v->contiguous_extent(id));
            } else {
                EXPECT_EQ(rerr, 0);
                EXPECT_TRUE(got == content(hosts[f]));
            }
        }
    }

    struct Refusal {
        const char* what;
        std::function<void(std::string&)> patch;
        // Part of the expected message. Checking it makes sure the disc is refused for this fault
        // and not for some other one.
        const char* reason;
    } refusals[] = {
        {"no primary volume descriptor", [](std::string& i) { i[16 * 2048] = 2; },
         "primary volume descriptor"},
        {"blocks of 512 bytes",
         [](std::string& i) {
             // The block size is a 16-bit field at byte 128, low byte first: 0 and 2 make 2 * 256
             // = 512.
             i[16 * 2048 + 128] = 0;
             i[16 * 2048 + 129] = 2;
         },
         "block size"},
        {"a root past the end", [](std::string& i) { put733(i, 16 * 2048 + 156 + 2, 0x00FFFFFF); },
         "root directory"},
        {"a root of no bytes", [](std::string& i) { put733(i, 16 * 2048 + 156 + 10, 0); },
         "root directory"},
        {"an image cut before its root", [&](std::string& i) { i.resize(root_lsn * 2048 + 100); },
         "root directory"},
        // Only the descriptor at block 16 makes a disc, not a later one (the terminator).
        {"no CD001 at block 16", [](std::string& i) { i[16 * 2048 + 5] = '2'; },
         "not a FAT or ISO 9660 image"},
        {"an image cut in its volume descriptor",
         [](std::string& i) { i.resize(16 * 2048 + 1000); }, "not a FAT or ISO 9660 image"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        std::string bytes = original;
        r.patch(bytes);
        std::string reason;
        EXPECT_FALSE(reopen(bytes, &reason));
        // The patched disc must name its own cause, so a substring is enough and the rest of the
        // wording may change.
        EXPECT_NE(reason.find(r.reason), std::string::npos) << reason;
    }
}

// Patches the flag byte, at offset 25 of README.TXT's record, and checks lookup, attributes and
// damage. Hidden adds 0x02 to the read-only 0x01, an associated file is not found at all, and a
// file in several extents is shown but damaged.
TEST_F(IsoImageTest, RecordFlagsShowAsDosShowedThem) {
    const std::string original = sample_iso();
    const size_t readme = find_record(original, "README.TXT;1");
    struct Case {
        const char* what;
        uint8_t flags;
        int lookup;
        uint8_t attributes;
        bool damaged;
    } cases[] = {
        {"plain", 0x00, 0, 0x01, false},
        {"hidden", 0x01, 0, 0x03, false},
        {"associated", 0x04, -ENOENT, 0, false},
        {"in several extents", 0x80, 0, 0x01, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = original;
        bytes[readme + 25] = static_cast<char>(c.flags);
        auto v = reopen(bytes);
        ASSERT_TRUE(v);
        NodeId id;
        ASSERT_EQ(v->resolve("README.TXT", id), c.lookup);
        // An associated file leaves no valid id behind, so its attributes are not looked at.
        if (c.lookup == 0) {
            EXPECT_EQ(v->entry(id).attributes, c.attributes);
            EXPECT_EQ(v->damaged(id), c.damaged);
        }
    }
}

// A directory of several sectors, whose records never cross from one sector to the next.
TEST_F(IsoImageTest, ADirectoryOfSeveralSectorsListsEveryEntry) {
    test_support::TempDir many;
    std::vector<std::string> want;
    // A record for F000.TXT;1 takes 33 + 10 bytes, padded to 44, so 46 fit in a sector with 24
    // bytes left over. 150 files therefore need at least four sectors, and a reader must skip the
    // unused tail of each full one.
    for (int i = 0; i < 150; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.TXT", i);
        // Each file holds its own name, so reading F149.TXT also proves that the record led to the
        // right data.
        many.file(name, name);
        want.push_back(name);
    }
    fs::path img = dir / "many.iso";
    ASSERT_TRUE(make_iso(img, many.path(), {}));
    std::string reason;
    auto v = open_image_file(img, reason);
    ASSERT_TRUE(v) << reason;
    // The zero-padded numbers make name order the same as the order of creation.
    EXPECT_EQ(names_in(*v, root_node), want);
    NodeId id;
    ASSERT_EQ(v->resolve("F149.TXT", id), 0);
    EXPECT_EQ(read_all(*v, id), "F149.TXT");
}

// A hand-made disc of size bytes (sparse): the descriptors giving the root's extent, then
// each piece at its byte offset.
std::unique_ptr<ImageVolume> hand_iso(const fs::path& img, uint32_t root_lsn, uint32_t root_bytes,
                                      std::map<uint64_t, std::string> pieces, uint64_t size,
                                      std::string& reason) {
    // The block count is rounded up, so an image of 21 * 2048 + 100 bytes is described as 22
    // blocks. pieces is a copy, and its entry at offset 0 is taken by the descriptors; callers
    // place theirs from block 18 on.
    pieces[0] = iso_descriptors(static_cast<uint32_t>((size + 2047) / 2048), root_lsn, root_bytes);
    write_sparse(img, size, pieces);
    return open_image_file(img, reason);
}

// The two records that open a directory, for itself and its parent, with the one-byte names 0 and
// 1 and the directory flag 0x02. The root is its own parent, hence dots(18, 18).
std::vector<std::string> dots(uint32_t self, uint32_t parent) {
    return {iso_record(std::string(1, '\0'), self, 2048, 0x02),
            iso_record(std::string(1, '\1'), parent, 2048, 0x02)};
}

// Takes the list by value and returns it longer, so a directory with one more record can be built
// inside an expression.
std::vector<std::string> with(std::vector<std::string> records, const std::string& more) {
    records.push_back(more);
    return records;
}

// Each edge of the image: a root, a directory and a file that end exactly at the image's
// end read; one byte more is past it.
TEST(IsoImageEdges, WhatEndsAtTheImagesEndIsReadAndNothingPastIt) {
    test_support::TempDir dir;
    std::string reason;
    // Block 18 starts at byte 36,864, and 2048 bytes from there end at 38,912, the size of a
    // 19-block image. A root of 2049 bytes needs one byte more and is refused.
    const std::string root_only = iso_directory(dots(18, 18));
    EXPECT_TRUE(hand_iso(dir / "a.iso", 18, 2048, {{18 * 2048, root_only}}, 19 * 2048, reason))
        << reason;
    EXPECT_FALSE(hand_iso(dir / "b.iso", 18, 2049, {{18 * 2048, root_only}}, 19 * 2048, reason));
    EXPECT_NE(reason.find("root directory"), std::string::npos) << reason;

    // The image ends at byte 43,108, 100 bytes into block 21. END.BIN fills those bytes exactly,
    // PAST.BIN wants one more, and the directory CUT wants the whole block. EDGE in block 20 is
    // complete.
    const uint64_t size = 21 * 2048 + 100;
    std::vector<std::string> root = dots(18, 18);
    root.push_back(iso_record("CUT", 21, 2048, 0x02));
    root.push_back(iso_record("EDGE", 20, 2048, 0x02));
    root.push_back(iso_record("END.BIN;1", 21, 100));
    root.push_back(iso_record("ONE.TXT;1", 19, 1));
    root.push_back(iso_record("PAST.BIN;1", 21, 101));
    const std::string end_bytes = pattern(100, 4);
    auto v = hand_iso(dir / "c.iso", 18, 2048,
                      {{18 * 2048, iso_directory(root)},
                       {19 * 2048, "x"},
                       {20 * 2048, iso_directory(dots(20, 18))},
                       {21 * 2048, end_bytes}},
                      size, reason);
    ASSERT_TRUE(v) << reason;
    NodeId id;
    ASSERT_EQ(v->resolve("ONE.TXT", id), 0);
    EXPECT_EQ(read_all(*v, id), "x");
    ASSERT_EQ(v->resolve("END.BIN", id), 0);
    EXPECT_TRUE(read_all(*v, id) == end_bytes);
    // What lies past the end is marked as damaged but does not stop the open or the lookup; a root
    // past the end, as in b.iso above, does.
    ASSERT_EQ(v->resolve("PAST.BIN", id), 0);
    EXPECT_TRUE(v->damaged(id));
    ASSERT_EQ(v->resolve("EDGE", id), 0);
    EXPECT_FALSE(v->damaged(id));
    ASSERT_EQ(v->resolve("CUT", id), 0);
    EXPECT_TRUE(v->damaged(id));

    // A directory in the last block of an image of whole blocks.
    v = hand_iso(dir / "d.iso", 18, 2048,
                 {{18 * 2048, iso_directory(with(dots(18, 18), iso_record("LAST", 19, 2048, 2)))},
                  {19 * 2048, iso_directory(dots(19, 18))}},
                 20 * 2048, reason);
    ASSERT_TRUE(v) << reason;
    ASSERT_EQ(v->resolve("LAST", id), 0);
    EXPECT_FALSE(v->damaged(id));
    // One byte more needs a block past the end.
    v = hand_iso(dir / "e.iso", 18, 2048,
                 {{18 * 2048, iso_directory(with(dots(18, 18), iso_record("OVER", 19, 2049, 2)))},
                  {19 * 2048, iso_directory(dots(19, 18))}},
                 20 * 2048, reason);
    ASSERT_TRUE(v) << reason;
    ASSERT_EQ(v->resolve("OVER", id), 0);
    EXPECT_TRUE(v->damaged(id));
}

// More entries than a volume may have refuse the disc, never a part of it opened.
TEST(IsoImageBounds, ADiscOfMoreThanAMillionEntriesIsRefused) {
    test_support::TempDir dir;
    std::vector<std::string> records = dots(18, 18);
    // The root gets max_entries files on top of its own two dot records, and the disc must be
    // refused for it.
    for (size_t i = 0; i < max_entries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05zX", i);
        // Size 0 means the files need no data blocks, so the image is little more than the root
        // directory.
        records.push_back(iso_record(name, 18, 0));
    }
    const std::string root = iso_directory(records);
    std::string reason;
    // The image ends where the root ends, so the root itself is within bounds and the count is
    // what must cause the refusal.
    EXPECT_FALSE(hand_iso(dir / "many.iso", 18, static_cast<uint32_t>(root.size()),
                          {{18 * 2048, root}}, 18 * 2048 + root.size(), reason));
    EXPECT_NE(reason.find("too many entries"), std::string::npos) << reason;
}

// Directories 32 deep are read; the 33rd level is past any DOS path and damaged.
TEST(IsoImageEdges, TheTreeIsReadToDepth32) {
    test_support::TempDir dir;
    std::map<uint64_t, std::string> pieces;
    std::string path;
    // One level more than is read. The root is level 0 in block 18, and level n is in block 18 +
    // n, so the deepest directory is in block 51, the last of 52.
    constexpr uint32_t kLevels = 33;
    for (uint32_t level = 0; level <= kLevels; ++level) {
        uint32_t lsn = 18 + level;
        // A directory's parent is in the block before it, except for the root, which names itself.
        std::vector<std::string> records = dots(lsn, level ? lsn - 1 : lsn);
        // The deepest directory has no child, so the chain ends inside the image.
        if (level < kLevels) {
            char name[8];
            std::snprintf(name, sizeof name, "L%02u", level + 1);
            records.push_back(iso_record(name, lsn + 1, 2048, 0x02));
        }
        pieces[uint64_t{lsn} * 2048] = iso_directory(records);
    }
    std::string reason;
    auto v = hand_iso(dir / "deep.iso", 18, 2048, pieces, (18 + kLevels + 1) * 2048, reason);
    ASSERT_TRUE(v) << reason;
    for (uint32_t level = 1; level <= kLevels; ++level) {
        char name[8];
        std::snprintf(name, sizeof name, "\\L%02u", level);
        // The path grows by one level a round: \L01, then \L01\L02, up to 33 names.
        path += name;
        NodeId id;
        ASSERT_EQ(v->resolve(path, id), 0) << path;
        // Level 33 is still found by its path, but it is damaged; levels 1 to 32 must not be.
        EXPECT_EQ(v->damaged(id), level > 32) << level;
    }
}

// A directory of more blocks than are read at a time lists every entry.
TEST(IsoImageEdges, ADirectoryOfManyBlocksListsEveryEntry) {
    test_support::TempDir dir;
    std::vector<std::string> records = dots(18, 18);
    std::vector<std::string> want;
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        want.push_back(name);
        records.push_back(iso_record(std::string(name) + ";1", 18, 0));
    }
    const std::string root = iso_directory(records);
    // A record for F0000.TXT;1 takes 33 + 11 = 44 bytes, so 1500 of them make 66,000, just over
    // the 65,536 bytes of 32 blocks. Fewer files would no longer pass this check.
    ASSERT_GT(root.size(), 16u * 2048 * 2);
    std::string reason;
    auto v = hand_iso(dir / "many.iso", 18, static_cast<uint32_t>(root.size()), {{18 * 2048, root}},
                      18 * 2048 + root.size(), reason);
    ASSERT_TRUE(v) << reason;
    EXPECT_EQ(names_in(*v, root_node), want);
}

// TZ for the length of a test; a zone nine hours east of GMT without summer time.
class LocalZone {
  public:
    explicit LocalZone(const char* tz) {
        // The value is copied, since setenv may invalidate the pointer that getenv returned.
        if (const char* was = std::getenv("TZ")) {
            saved_ = was;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty when TZ was not set at all, which is not the same as set to an empty string; the
    // destructor then removes the variable.
    std::optional<std::string> saved_;
};

// Recording times are moments with their offset from GMT, shown in local time as DOS
// showed a file's time, and held to the dates a DOS date can hold.
TEST(IsoImageTimes, RecordingTimesShowInLocalTimeWithinTheDosRange) {
    // POSIX counts offsets west of GMT as positive, so -9 is nine hours east.
    LocalZone zone("XST-9");
    struct Case {
        const char* what;
        // 36 quarter hours are the nine hours of the zone, so those cases show the recorded clock
        // time unchanged. With 0, 20:30 on June 15 is a GMT time and becomes 05:30 on June 16.
        std::vector<uint8_t> recorded;  // years since 1900 ... seconds, quarter hours east
        // A date is (year - 1980) << 9 | month << 5 | day, a time is hour << 11 | minute << 5 |
        // seconds / 2. Hence 2107 gives 127, and 59 seconds give 29. Times out of range take the
        // nearest end of it.
        uint16_t date, time;
    } cases[] = {
        {"January 1980 on the hour", {80, 1, 15, 13, 0, 10, 36}, (1 << 5) | 15, (13 << 11) | 5},
        {"the last minute of 1999",
         {99, 12, 31, 23, 59, 58, 36},
         (19 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {"a GMT time past local midnight",
         {95, 6, 15, 20, 30, 0, 0},
         (15 << 9) | (6 << 5) | 16,
         (5 << 11) | (30 << 5)},
        {"the last day DOS can hold",
         {207, 12, 31, 23, 59, 59, 36},
         (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {"after 2107",
         {208, 3, 1, 10, 0, 0, 36},
         (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {"before 1980", {79, 12, 31, 23, 59, 59, 36}, (1 << 5) | 1, 0},
        {"no time recorded", {0, 0, 0, 0, 0, 0, 0}, (1 << 5) | 1, 0},
    };
    std::vector<std::string> records = dots(18, 18);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The file number is the index of its case. The files are empty, so only their records
        // matter here.
        records.push_back(
            iso_record("T" + std::to_string(i) + ".TXT;1", 0, 0, 0, cases[i].recorded));
    }
    test_support::TempDir dir;
    std::string reason;
    auto v = hand_iso(dir / "times.iso", 18, 2048, {{18 * 2048, iso_directory(records)}}, 19 * 2048,
                      reason);
    ASSERT_TRUE(v) << reason;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        NodeId id;
        ASSERT_EQ(v->resolve("T" + std::to_string(i) + ".TXT", id), 0);
        EXPECT_EQ(v->entry(id).dos_date, cases[i].date);
        EXPECT_EQ(v->entry(id).dos_time, cases[i].time);
    }
}

// The shape that once kept an open busy for minutes: a root of 16,000 directories, each
// claiming 33 MB of a 64 MB sparse image and all overlapping. No block is read as a
// directory twice, so the open reads no more than the image holds. The alarm is only a
// watchdog for the old behaviour, which read half a terabyte.
TEST(IsoImageBounds, OverlappingDirectoriesAreReadOnce) {
    test_support::TempDir dir;
    // The root's 16,000 records of 40 bytes end before block 400, where the first directory
    // starts. A claim of 33,000,000 bytes is 16,114 blocks, so even the last one, from block
    // 16,399, ends inside the 32,768 blocks. None is damaged merely for reaching past the end.
    constexpr uint32_t kBlocks = 32768, kRoot = 18, kDirs = 16000, kClaim = 33000000;
    std::vector<std::string> records;
    for (uint32_t i = 0; i < kDirs; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%05u", i);
        records.push_back(iso_record(name, 400 + i, kClaim, 0x02));
    }
    const std::string root = iso_directory(records);
    const fs::path img = dir / "overlap.iso";
    const uint64_t image_bytes = uint64_t{kBlocks} * 2048;
    write_sparse(img, image_bytes,
                 {{0, iso_descriptors(kBlocks, kRoot, static_cast<uint32_t>(root.size()))},
                  {uint64_t{kRoot} * 2048, root}});
    ::alarm(60);
    // The counter is read right before and after the open, so that making the image and the later
    // lookups do not count.
    const uint64_t before = bytes_read_so_far();
    std::string reason;
    auto v = open_image_file(img, reason);
    const uint64_t read = bytes_read_so_far() - before;
    ::alarm(0);
    ASSERT_TRUE(v) << reason;
    // Holds only if shared blocks are not read again for each directory that claims them.
    EXPECT_LE(read, image_bytes);
    std::vector<NodeId> ids;
    ASSERT_EQ(v->list(root_node, ids), 0);
    ASSERT_EQ(ids.size(), kDirs);
    // The first is read and empty; every later one overlaps it.
    EXPECT_EQ(v->list(ids[0], ids), 0);
    // The blocks it claims are zeros in the sparse image, so they hold no record, and that is an
    // empty directory and not an error. ids held the root's 16,000 nodes before, so list must
    // replace what it finds there.
    EXPECT_TRUE(ids.empty());
    NodeId later;
    // The first directory covers blocks 400 to 16,513, so it takes in the starting block of the
    // second and of the last one alike.
    for (const char* name : {"D00001", "D15999"}) {
        ASSERT_EQ(v->resolve(name, later), 0);
        EXPECT_TRUE(v->damaged(later)) << name;
    }
}

TEST_F(IsoImageTest, ManyThreadsReadOneDiscAtOnce) {
    auto v = reopen(sample_iso());
    ASSERT_TRUE(v);
    const std::string big = content("BIG.BIN");
    const std::string x = content("SUB/DEEP/X.TXT");
    // One slot for each thread, so no lock is needed. vector<bool> would not do, as its elements
    // share bytes.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and lives until they are joined.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                NodeId a, b;
                // The read is skipped when the lookup fails, so an id that was not set is not
                // used. A failure of either kind adds one.
                wrong[t] += v->resolve("BIG.BIN", a) != 0 || read_all(*v, a) != big;
                wrong[t] += v->resolve("SUB\\DEEP\\X.TXT", b) != 0 || read_all(*v, b) != x;
            }
        });
    }
    // The joins must come before wrong is read and before v is destroyed.
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
