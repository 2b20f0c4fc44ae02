// FAT12 floppies and FAT16 disks made with dosfstools and mtools, read back, then damaged
// byte by byte the way worn disks and bad copies are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "platform/dos/images/image_volume.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::dos::images;
using namespace image_tools;

namespace {

// Bytes that differ from offset to offset, so a read from the wrong place shows.
std::string pattern(size_t n, unsigned seed) {
    // A linear congruential generator fills the string, so the same n and seed give the same bytes
    // on every run. n of 0 gives an empty string.
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // The byte comes from the high bits on purpose. The lowest byte of such a generator
        // repeats every 256 steps, so data read from a wrong sector would look the same as the
        // right data.
        c = static_cast<char>(x >> 23);
    }
    return s;
}

// The medium every FAT case starts from: sizes around the sector and cluster edges, and
// directories two deep.
const std::map<std::string, std::string>& sample_files() {
    // Built on the first call and shared by reference after that. A map keeps its keys sorted, so
    // "SUB/" comes before "SUB/DEEP/" and a parent before what it holds. A key that ends in a
    // slash is a directory, and its value is not used as content. With 512-byte clusters EXACT.BIN
    // fills 4 exactly, while INNER.TXT and NOEXT each run one byte into another.
    static const std::map<std::string, std::string> files = {
        {"BIG.BIN", pattern(70000, 1)},
        {"EMPTY.DAT", ""},
        {"EXACT.BIN", pattern(2048, 2)},
        {"ONE.BIN", "x"},
        {"README.TXT", "Ondrix clip art\r\n"},
        {"SUB/", ""},
        {"SUB/DEEP/", ""},
        {"SUB/DEEP/INNER.TXT", pattern(513, 3)},
        {"SUB/NOEXT", pattern(4097, 4)},
    };
    return files;
}

// Makes an absolute path with backslashes: "SUB/NOEXT" becomes "\SUB\NOEXT". A trailing slash
// would be turned round as well, so a directory's key must lose it first if the path is to name
// the directory.
std::string dos_path(const std::string& sample_path) {
    std::string p = "\\" + sample_path;
    for (char& c : p) {
        if (c == '/') {
            c = '\\';
        }
    }
    return p;
}

// The whole file through reads of an awkward size, so that reads cross runs.
std::string read_all(const ImageVolume& v, NodeId id, ssize_t* error = nullptr) {
    // What has been read so far is also the next offset, so out.size() serves as the position. 777
    // divides neither sectors nor clusters: with 512-byte sectors the first read already ends 265
    // bytes into the second one.
    std::string out;
    char buf[777];
    for (;;) {
        ssize_t got = v.read(id, out.size(), buf, sizeof buf);
        // A failed read ends the loop and hands back the bytes that came before it. The code goes
        // to error only if the caller gave a pointer, and error is left untouched on success, so
        // the caller must set it to 0 first.
        if (got < 0) {
            if (error) {
                *error = got;
            }
            return out;
        }
        if (got == 0) {
            return out;
        }
        out.append(buf, static_cast<size_t>(got));
    }
}

// Names in the order list() gives them. A directory that cannot be listed yields an empty vector,
// just as an empty one does, so a test that must tell the two apart calls list() itself.
std::vector<std::string> names_in(const ImageVolume& v, NodeId dir) {
    std::vector<NodeId> ids;
    std::vector<std::string> names;
    if (v.list(dir, ids) == 0) {
        for (NodeId id : ids) {
            names.push_back(v.entry(id).name);
        }
    }
    return names;
}

// Null comes back when the image is refused, since the check here records a failure without
// stopping the test. The caller needs its own ASSERT_TRUE before it uses the volume.
std::unique_ptr<ImageVolume> open_or_fail(const fs::path& image) {
    std::string reason;
    auto v = open_image_file(image, reason);
    EXPECT_TRUE(v) << image << ": " << reason;
    return v;
}

// Every sample file reads back as put in, except those named in damaged, whose reads
// fail; a directory in damaged cannot be listed.
void expect_sample(const ImageVolume& v, const std::set<std::string>& damaged = {}) {
    // The walk covers the whole sample and not just the damaged names, so a case also proves that
    // damage did not spread to its neighbours.
    for (const auto& [path, content] : sample_files()) {
        SCOPED_TRACE(path);
        bool is_dir = path.back() == '/';
        // The slash is cut off for the lookup and for the prefix test below. "SUB" does not begin
        // with "SUB/", so a damaged directory is not counted as lying under itself: it must still
        // resolve, and only its contents must not.
        std::string name = is_dir ? path.substr(0, path.size() - 1) : path;
        bool under_damaged_dir = false;
        for (const std::string& d : damaged) {
            // rfind from position 0 is a prefix test. With "SUB/DEEP/" damaged it holds for
            // "SUB/DEEP/INNER.TXT" but not for "SUB/NOEXT".
            if (d.back() == '/' && name.rfind(d, 0) == 0) {
                under_damaged_dir = true;
            }
        }
        NodeId id = 0;
        int err = v.resolve(dos_path(name), id);
        // A path through a directory that cannot be read gives an I/O error and not "no such
        // file", because whether the name exists there is unknown.
        if (under_damaged_dir) {
            EXPECT_EQ(err, -EIO);
            continue;
        }
        // A failed ASSERT leaves this function only. The calling test goes on, and the remaining
        // sample files stay unchecked.
        ASSERT_EQ(err, 0);
        if (is_dir) {
            std::vector<NodeId> kids;
            // Listing a damaged directory fails, yet its own entry lies in the parent and still
            // says that it is a directory.
            EXPECT_EQ(v.list(id, kids), damaged.count(path) ? -EIO : 0);
            EXPECT_TRUE(v.entry(id).directory());
            continue;
        }
        ssize_t error = 0;
        std::string got = read_all(v, id, &error);
        // Three views of a damaged file must agree: reading reports -EIO, damaged() is set, and no
        // contiguous extent is offered, so that a caller copying straight from the image cannot
        // bypass the error.
        if (damaged.count(path)) {
            EXPECT_EQ(error, -EIO);
            EXPECT_TRUE(v.damaged(id));
            EXPECT_FALSE(v.contiguous_extent(id));
        } else {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(v.entry(id).size, content.size());
            // Compared inside EXPECT_TRUE so that a mismatch prints two lengths and not 70,000
            // bytes of binary.
            EXPECT_TRUE(got == content) << got.size() << " bytes of " << content.size();
        }
    }
}

// Little-endian, as FAT and MBR fields are stored: 0xAA55 goes down as 55 then AA. Bits above the
// low 16 are dropped, so a larger value has to be split over two calls. Both bytes must already
// exist in the string.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<char>(v >> (8 * i));
    }
}

// The first sector made an MBR whose entry slot is a FAT partition of sectors from first;
// every entry before it is a partition of another kind.
std::string mbr(std::string sector, unsigned slot, uint32_t first, uint32_t sectors) {
    // The table begins at byte 446 with 16 bytes per entry: the type at +4, the first sector at +8
    // and the sector count at +12, both 32-bit. slot runs from 0 to 3; entry 3 starts at 494 and
    // ends right before the signature at 510. The sector is taken by value, so the caller's copy
    // stays as it was.
    for (unsigned i = 0; i < slot; ++i) {
        sector[446 + 16 * i + 4] = static_cast<char>(0x83);
        put32(sector, 446 + 16 * i + 8, 1);
        put32(sector, 446 + 16 * i + 12, 2);
    }
    sector[446 + 16 * slot] = static_cast<char>(0x80);
    sector[446 + 16 * slot + 4] = 0x06;
    put32(sector, 446 + 16 * slot + 8, first);
    put32(sector, 446 + 16 * slot + 12, sectors);
    // Without the 55 AA signature in its last two bytes the sector is no valid MBR.
    put16(sector, 510, 0xAA55);
    return sector;
}

class FatImageTest : public ::testing::Test {
  protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without the tools
    // reports skipped tests and not failures. The tests outside this fixture build their images by
    // hand and need none of the tools.
    void SetUp() override {
        std::string tool = missing_tool({"mkfs.fat", "mcopy", "mmd", "mdel", "mattrib"});
        if (!tool.empty()) {
            GTEST_SKIP() << tool << " is not installed (tools/bootstrap.sh installs it)";
        }
    }
    // A 1.44 MB floppy with the sample on it, as bytes to patch.
    std::string sample_floppy() {
        // The check is an EXPECT because ASSERT can only be used in a function returning void. If
        // the tool fails, the test is marked failed but goes on with whatever bytes are there.
        fs::path img = dir / "floppy.img";
        EXPECT_TRUE(make_fat(img, {"-n", "CLIPART1"}, 1440, sample_files()));
        return read_bytes(img);
    }
    // The image of bytes, opened.
    std::unique_ptr<ImageVolume> reopen(const std::string& bytes) {
        // Each call writes the same file name. A test that needs several images side by side
        // writes them under names of its own, as lower.img and blank.img are.
        fs::path img = dir / "patched.img";
        write_bytes(img, bytes);
        return open_or_fail(img);
    }
    // The first cluster of the file with this 8.3 directory name ("BIG     BIN").
    static uint32_t first_cluster(const std::string& image, const std::string& name83) {
        // The low 16 bits of the start cluster sit at byte 26 of the 32-byte directory entry. The
        // casts to uint8_t matter where char is signed: a byte of 0x90 would otherwise widen to a
        // negative number and spoil the result. The name must be the full 11 characters, padded
        // with blanks and without the dot.
        size_t e = find_dir_entry(image, name83);
        return static_cast<uint8_t>(image[e + 26]) | (static_cast<uint8_t>(image[e + 27]) << 8);
    }
    // gtest makes a new fixture object for each test, so each one has its own directory and images
    // of the same name do not meet.
    test_support::TempDir dir;
};

// One loop takes each medium through the same checks: type and floppy flag, allocation figures,
// listings, contents, and last the position of a contiguous file in the raw image.
TEST_F(FatImageTest, FloppiesAndDisksReadBackWhatWasPutOnThem) {
    struct Case {
        const char* what;
        std::vector<std::string> mkfs;
        unsigned kb;
        // Zero means the volume starts at the image's first byte and no MBR is written.
        unsigned offset;  // sectors: a partitioned disk
        ImageKind kind;
        bool floppy;
        unsigned slot = 1;  // the FAT partition's entry in the MBR; those before it are not FAT
    } cases[] = {
        {"1.44 MB floppy", {}, 1440, 0, ImageKind::fat12, true},
        {"360 KB floppy", {}, 360, 0, ImageKind::fat12, true},
        {"FAT16 disk", {"-F", "16"}, 32768, 0, ImageKind::fat16, false},
        {"FAT16 disk of 4 KB sectors",
         {"-F", "16", "-S", "4096"},
         65536,
         0,
         ImageKind::fat16,
         false},
        {"partitioned FAT16 disk", {"-F", "16"}, 20480, 63, ImageKind::fat16, false},
        {"small FAT12 disk in the fourth partition",
         {"-F", "12"},
         1440,
         128,
         ImageKind::fat12,
         false,
         3},
        {"FAT12 disk in a partition from sector 1",
         {"-F", "12"},
         1440,
         1,
         ImageKind::fat12,
         false,
         0},
        {"160 KB floppy", {}, 160, 0, ImageKind::fat12, true},
        {"2.88 MB floppy", {}, 2880, 0, ImageKind::fat12, true},
        {"FAT12 volume larger than a floppy", {"-F", "12"}, 3000, 0, ImageKind::fat12, false},
        {"FAT12 volume smaller than a floppy", {"-F", "12"}, 150, 0, ImageKind::fat12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path img = dir / "disk.img";
        // The cases share one file name, so the image of the case before is removed and nothing of
        // its size or contents stays.
        fs::remove(img);
        ASSERT_TRUE(make_fat(img, c.mkfs, c.kb, sample_files(), c.offset));
        if (c.offset) {
            // kb * 2 turns kilobytes into 512-byte sectors. The table is patched into the first
            // sector after the volume has been made, since it is that existing sector which is
            // read, changed and put back.
            patch_bytes(img, 0, mbr(read_bytes(img, 512), c.slot, c.offset, c.kb * 2));
        }
        auto v = open_or_fail(img);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), c.kind);
        EXPECT_EQ(v->floppy(), c.floppy);
        // The geometry is worked out a second time by the test tools from the boot sector alone,
        // so the reader's cluster size is held against an independent figure. The read runs up to
        // and including that sector: for offset 63 it is 64 sectors.
        Fat fat = fat_of(read_bytes(img, (c.offset + 1) * 512), uint64_t{c.offset} * 512);
        Allocation a = v->allocation();
        EXPECT_EQ(a.cluster_bytes, fat.cluster);
        EXPECT_GT(a.total_clusters, 0u);
        EXPECT_LE(uint64_t{a.total_clusters} * a.cluster_bytes, uint64_t{c.kb} * 1024);
        // No free clusters are reported although the sample takes under 80 KB of a 1440 KB floppy.
        // A caller sees the volume as full.
        EXPECT_EQ(a.free_clusters, 0u);
        EXPECT_TRUE(v->notes().empty());
        EXPECT_EQ(names_in(*v, root_node),
                  (std::vector<std::string>{"BIG.BIN", "EMPTY.DAT", "EXACT.BIN", "ONE.BIN",
                                            "README.TXT", "SUB"}));
        NodeId sub;
        ASSERT_EQ(v->resolve("\\SUB", sub), 0);
        // A FAT subdirectory starts with entries for "." and "..", and neither may show up in the
        // list.
        EXPECT_EQ(names_in(*v, sub), (std::vector<std::string>{"DEEP", "NOEXT"}));
        expect_sample(*v);
        // A contiguous file is where its extent says, for a copy straight from the image.
        NodeId big;
        // Three spellings of a path are used in this test: a leading backslash, a leading slash
        // with lower-case letters, and no separator at all. All of them must resolve from the
        // root.
        ASSERT_EQ(v->resolve("/big.bin", big), 0);
        std::optional<uint64_t> at = v->contiguous_extent(big);
        ASSERT_TRUE(at);
        std::string raw(70000, '\0');
        // The bytes are fetched from the image through the volume's own descriptor, past its
        // read(). For a partitioned disk this also proves that the extent counts from the start of
        // the image and not of the partition.
        ASSERT_EQ(::pread(v->descriptor(), raw.data(), raw.size(), static_cast<off_t>(*at)), 70000);
        EXPECT_TRUE(raw == sample_files().at("BIG.BIN"));
        NodeId empty;
        ASSERT_EQ(v->resolve("EMPTY.DAT", empty), 0);
        // An empty file has no place in the image but still counts as contiguous, with offset 0.
        // Having no value at all is kept for files that cannot be copied in one piece.
        EXPECT_EQ(v->contiguous_extent(empty), std::optional<uint64_t>(0));
    }
}

TEST_F(FatImageTest, LookupsAndReadsStayWithinTheirEntries) {
    auto v = reopen(sample_floppy());
    ASSERT_TRUE(v);
    NodeId readme, sub, id;
    ASSERT_EQ(v->resolve("README.TXT", readme), 0);
    ASSERT_EQ(v->resolve("SUB", sub), 0);
    // A trailing dot is accepted only where the name has no extension: "NOEXT." finds NOEXT,
    // "README.TXT." finds nothing. lookup() searches one directory without going deeper and takes
    // "*.*" literally. A file's id and an id that no node has both give -ENOTDIR.
    struct Case {
        NodeId dir;
        const char* name;
        int err;
    } cases[] = {
        {root_node, "readme.txt", 0},
        {root_node, "ReadMe.Txt", 0},
        {root_node, "README.TXT.", -ENOENT},
        {root_node, "README", -ENOENT},
        {root_node, "INNER.TXT", -ENOENT},
        {root_node, "*.*", -ENOENT},
        {root_node, "", -ENOENT},
        {readme, "X", -ENOTDIR},
        {sub, "NOEXT.", 0},
        {sub, "..", -ENOENT},
        {9999, "X", -ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v->lookup(c.dir, c.name, id), c.err);
    }
    // The error tells where the walk stopped: a file in the middle of a path gives -ENOTDIR, a
    // missing directory -ENOENT.
    EXPECT_EQ(v->resolve("\\SUB\\DEEP\\INNER.TXT\\X", id), -ENOTDIR);
    EXPECT_EQ(v->resolve("\\SUB\\NONE\\INNER.TXT", id), -ENOENT);

    char buf[64];
    EXPECT_EQ(v->read(readme, 0, buf, sizeof buf), 17);
    // Reads are cut at the file's end: from offset 10 of 17 bytes, 7 remain whatever the buffer
    // could hold. At the end itself the result is 0 and not an error.
    EXPECT_EQ(v->read(readme, 10, buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), sample_files().at("README.TXT").substr(10));
    EXPECT_EQ(v->read(readme, 17, buf, sizeof buf), 0);
    // An offset of 2^40 has all its low 32 bits zero. If it were cut to 32 bits anywhere on the
    // way, this read would return the file's 17 bytes from the start.
    EXPECT_EQ(v->read(readme, uint64_t{1} << 40, buf, sizeof buf), 0);
    EXPECT_EQ(v->read(readme, 16, buf, 0), 0);
    EXPECT_EQ(v->read(sub, 0, buf, sizeof buf), -EISDIR);
    // Ids run from 0, so node_count() is the first one out of range. read() must refuse it before
    // touching any node.
    EXPECT_EQ(v->read(static_cast<NodeId>(v->node_count()), 0, buf, sizeof buf), -EINVAL);
    std::vector<NodeId> kids;
    EXPECT_EQ(v->list(readme, kids), -ENOTDIR);
}

TEST_F(FatImageTest, EntriesDosNeverListsAreLeftOutAndAttributesKept) {
    fs::path img = dir / "f.img";
    // The label given with -n is stored as an entry of the root directory too, which is why the
    // test can check that it turns up as label() and not as a file.
    ASSERT_TRUE(make_fat(img, {"-n", "CLIPART1"}, 1440,
                         {{"GONE.TXT", "deleted"},
                          {"HIDDEN.SYS", "h"},
                          {"Long File Name.txt", "long"},
                          {"PLAIN.TXT", "p"},
                          {"RO.TXT", "r"}}));
    // Deleting marks the directory entry and leaves it in place, so the reader meets it on its way
    // through the root and has to pass over it.
    ASSERT_TRUE(mtools("mdel", img, {"::/GONE.TXT"}));
    ASSERT_TRUE(mtools("mattrib", img, {"+h", "+s", "::/HIDDEN.SYS"}));
    ASSERT_TRUE(mtools("mattrib", img, {"+r", "-a", "::/RO.TXT"}));
    // A name in lower case is no 8.3 name DOS would write; nor is one with a blank inside.
    std::string bytes = read_bytes(img);
    // The replacement is also 11 characters long. Any other length would shift everything after it
    // and break the image in ways the test does not mean.
    bytes.replace(find_dir_entry(bytes, "PLAIN   TXT"), 11, "plain   txt");
    write_bytes(dir / "lower.img", bytes);
    // This patch goes on top of the one before, so blank.img has both bad names and its listing
    // lacks both PLAIN.TXT and RO.TXT.
    bytes.replace(find_dir_entry(bytes, "RO      TXT"), 11, "R O     TXT");
    write_bytes(dir / "blank.img", bytes);

    auto v = open_or_fail(img);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->label(), "CLIPART1");
    // The long name's own entries are not listed; its short name is.
    EXPECT_EQ(names_in(*v, root_node),
              (std::vector<std::string>{"HIDDEN.SYS", "LONGFI~1.TXT", "PLAIN.TXT", "RO.TXT"}));
    // The attribute byte is expected exactly as stored: 0x01 read-only, 0x02 hidden, 0x04 system,
    // 0x20 archive. The tools set archive on new files, so HIDDEN.SYS has 0x26 after +h +s, while
    // RO.TXT lost it through -a and has 0x01 alone.
    struct Case {
        const char* name;
        uint8_t attributes;
    } cases[] = {
        {"HIDDEN.SYS", 0x20 | 0x02 | 0x04},
        {"PLAIN.TXT", 0x20},
        {"RO.TXT", 0x01},
    };
    for (const Case& c : cases) {
        NodeId id;
        ASSERT_EQ(v->lookup(root_node, c.name, id), 0) << c.name;
        EXPECT_EQ(v->entry(id).attributes, c.attributes) << c.name;
        EXPECT_NE(v->entry(id).dos_date, 0) << c.name;
    }
    NodeId id;
    // Names that are left out of the listing must not be reachable by lookup either.
    EXPECT_EQ(v->lookup(root_node, "GONE.TXT", id), -ENOENT);
    EXPECT_EQ(v->lookup(root_node, "CLIPART1", id), -ENOENT);

    auto lower = open_or_fail(dir / "lower.img");
    ASSERT_TRUE(lower);
    EXPECT_EQ(names_in(*lower, root_node),
              (std::vector<std::string>{"HIDDEN.SYS", "LONGFI~1.TXT", "RO.TXT"}));
    auto blank = open_or_fail(dir / "blank.img");
    ASSERT_TRUE(blank);
    EXPECT_EQ(names_in(*blank, root_node),
              (std::vector<std::string>{"HIDDEN.SYS", "LONGFI~1.TXT"}));
}

TEST_F(FatImageTest, AFragmentedFileIsReadAcrossItsPieces) {
    fs::path img = dir / "f.img";
    std::string frag = pattern(40000, 9);
    // B.BIN lies between the two others. At 512 bytes a cluster its 5000 bytes leave a hole of 10
    // clusters once it is deleted, while 40000 bytes need 79, so a file that starts in the hole
    // has to go on past C.BIN.
    ASSERT_TRUE(make_fat(
        img, {}, 1440,
        {{"A.BIN", pattern(3000, 5)}, {"B.BIN", pattern(5000, 6)}, {"C.BIN", pattern(3000, 7)}}));
    ASSERT_TRUE(mtools("mdel", img, {"::/B.BIN"}));
    write_bytes(dir / "frag.src", frag);
    ASSERT_TRUE(mtools("mcopy", img, {(dir / "frag.src").string(), "::/FRAG.BIN"}));
    auto v = open_or_fail(img);
    ASSERT_TRUE(v);
    NodeId id;
    ASSERT_EQ(v->resolve("FRAG.BIN", id), 0);
    // Guards the test itself: if the tool had found one free stretch for the file, the reads below
    // would prove nothing about crossing from piece to piece.
    EXPECT_GT(v->runs(id).size(), 1u);
    EXPECT_FALSE(v->contiguous_extent(id));
    EXPECT_TRUE(read_all(*v, id) == frag);
    uint64_t total = 0;
    for (const Extent& r : v->runs(id)) {
        // Runs must join without gap or overlap, each starting in the file where the one before
        // ended. The last one is cut to the file's size: the sum is 40000, not the 40448 bytes of
        // 79 whole clusters.
        EXPECT_EQ(r.file_offset, total);
        total += r.length;
    }
    EXPECT_EQ(total, frag.size());
}

TEST_F(FatImageTest, DamageFailsTheReadsOfWhatItTouchesOnly) {
    const std::string original = sample_floppy();
    const Fat fat = fat_of(original);
    // 2880 sectors less 1 boot sector, 18 of FATs and 14 of root directory, at one sector a
    // cluster. Numbering starts at 2, so 2848 is the last valid cluster and clusters + 2 the first
    // one past the volume.
    const uint32_t clusters = 2847;
    const uint32_t big = first_cluster(original, "BIG     BIN");
    const uint32_t exact = first_cluster(original, "EXACT   BIN");
    const uint32_t sub = first_cluster(original, "SUB        ");
    const uint32_t deep = first_cluster(original, "DEEP       ");
    // The file size is the 32-bit little-endian field at byte 28 of the entry. Only the claim
    // changes; chain and data stay.
    auto set_size = [](std::string& img, const char* name83, uint32_t size) {
        size_t e = find_dir_entry(img, name83);
        for (int i = 0; i < 4; ++i) {
            img[e + 28 + i] = static_cast<char>(size >> (8 * i));
        }
    };
    auto set_first = [](std::string& img, const char* name83, uint32_t cluster) {
        size_t e = find_dir_entry(img, name83);
        img[e + 26] = static_cast<char>(cluster & 0xFF);
        img[e + 27] = static_cast<char>(cluster >> 8);
    };
    // The first data cluster has number 2, hence the subtraction; cluster 2 lies at data_offset
    // itself.
    auto cluster_at = [&](uint32_t c) { return fat.data_offset + uint64_t{c - 2} * fat.cluster; };
    // The chain must have just the length the size calls for. 2049 bytes need 5 clusters where
    // EXACT.BIN has 4, and 69000 bytes need 135 where BIG.BIN has 137; too long is damage as much
    // as too short. Clusters are claimed in directory order, so of two files on one chain the
    // first stays readable.
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
        // The names as in sample_files(), with the slash for a directory. The empty file given
        // EXACT.BIN's cluster is listed alone: it comes earlier in the directory, yet it must not
        // claim that cluster, or EXACT.BIN would fail too.
        std::set<std::string> damaged;
    } cases[] = {
        {"a chain that loops back",
         [&](std::string& i) { set_fat_entry(i, fat, big + 5, big + 1); },
         {"BIG.BIN"}},
        {"a chain into a cluster past the volume",
         [&](std::string& i) { set_fat_entry(i, fat, big + 3, clusters + 2); },
         {"BIG.BIN"}},
        {"a chain into a free cluster",
         [&](std::string& i) { set_fat_entry(i, fat, big, 0); },
         {"BIG.BIN"}},
        {"a cluster marked bad",
         [&](std::string& i) { set_fat_entry(i, fat, big + 2, 0xFF7); },
         {"BIG.BIN"}},
        {"a chain that ends early",
         [&](std::string& i) { set_fat_entry(i, fat, big + 9, 0xFFF); },
         {"BIG.BIN"}},
        {"a size past the chain's end",
         [&](std::string& i) { set_size(i, "EXACT   BIN", 2049); },
         {"EXACT.BIN"}},
        {"a size short of the chain",
         [&](std::string& i) { set_size(i, "BIG     BIN", 69000); },
         {"BIG.BIN"}},
        {"a file with no clusters",
         [&](std::string& i) { set_first(i, "ONE     BIN", 0); },
         {"ONE.BIN"}},
        {"an empty file with a cluster",
         [&](std::string& i) { set_first(i, "EMPTY   DAT", exact); },
         {"EMPTY.DAT"}},
        {"a file that starts past the volume",
         [&](std::string& i) { set_first(i, "ONE     BIN", 0xFF0); },
         {"ONE.BIN"}},
        // The second file of a cross-linked pair, in the directory's order.
        {"two files on one chain",
         [&](std::string& i) { set_first(i, "EXACT   BIN", big); },
         {"EXACT.BIN"}},
        {"a directory chain that loops",
         [&](std::string& i) { set_fat_entry(i, fat, sub, sub); },
         {"SUB/"}},
        {"a directory inside itself",
         [&](std::string& i) { set_first(i, "DEEP       ", sub); },
         {"SUB/DEEP/"}},
        {"an image cut inside a file",
         [&](std::string& i) { i.resize(cluster_at(big) + 30000); },
         // Everything put on the floppy after BIG.BIN lies past the cut.
         {"BIG.BIN", "EXACT.BIN", "ONE.BIN", "README.TXT", "SUB/"}},
        {"a directory that runs off the image",
         [&](std::string& i) { i.resize(cluster_at(deep) + 100); },
         {"SUB/DEEP/", "SUB/NOEXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that patches do not add up and a cut image does not
        // shorten the next one.
        std::string bytes = original;
        c.patch(bytes);
        auto v = reopen(bytes);
        // Damage to a file or a directory never refuses the image. The volume opens, and the error
        // waits for the access that meets it.
        ASSERT_TRUE(v);
        expect_sample(*v, c.damaged);
    }
}

// Any value from FF8h (FAT16: FFF8h) up ends a chain, not only the FFFh tools write.
TEST_F(FatImageTest, EveryEndOfChainMarkEndsAChain) {
    struct Case {
        const char* what;
        std::vector<std::string> mkfs;
        unsigned kb;
        uint32_t mark;
    } cases[] = {
        {"FAT12 FF8h", {}, 1440, 0xFF8},
        {"FAT12 FFEh", {}, 1440, 0xFFE},
        {"FAT16 FFF8h", {"-F", "16"}, 20480, 0xFFF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path img = dir / "ends.img";
        fs::remove(img);
        ASSERT_TRUE(make_fat(img, c.mkfs, c.kb, sample_files()));
        std::string bytes = read_bytes(img);
        Fat fat = fat_of(bytes);
        // BIG.BIN has the longest chain of the sample. The walk follows it until the entry of last
        // is itself an end mark, which leaves last on the final cluster. It relies on the chain
        // being intact, as a loop in it would never end.
        uint32_t last = first_cluster(bytes, "BIG     BIN");
        uint32_t end = fat.fat12 ? 0xFF8 : 0xFFF8;
        while (fat_entry(bytes, fat, last) < end) {
            last = fat_entry(bytes, fat, last);
        }
        // Only the mark changes, so the file must read back whole. A reader that took the value
        // for a cluster number would find it past the volume and report damage.
        set_fat_entry(bytes, fat, last, c.mark);
        auto v = reopen(bytes);
        ASSERT_TRUE(v);
        expect_sample(*v);
    }
}

// The FAT must hold an entry for every cluster, to the byte: FAT16 two bytes each, FAT12
// three for every two.
TEST_F(FatImageTest, TheFatMustHoldEveryClustersEntry) {
    const std::string original = sample_floppy();
    // Two more entries than clusters are needed, as numbers 0 and 1 stand for no cluster. For
    // FAT12, 680 clusters make 682 entries and 1023 bytes, which fit in two sectors; one cluster
    // more needs 1025.
    struct Case {
        uint32_t fat_sectors;
        uint32_t clusters;
        bool opens;
    } cases[] = {
        {32, 8190, true},   // FAT16: 8192 entries fill 32 sectors exactly
        {32, 8191, false},  // two bytes short
        {6, 2046, true},    // FAT12: 2048 entries fill 6 sectors exactly
        {6, 2047, false},   // two bytes short
        {2, 681, false},    // FAT12: 683 entries need 1025 bytes of 1024
        {2, 680, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusters);
        // One FAT, a root of one sector holding one file in the volume's last cluster.
        std::string bytes = original;
        // The floppy's boot sector is kept and only its geometry is rewritten: sectors a cluster
        // at 13, reserved sectors at 14, FAT count at 16, root entries at 17, total sectors at 19,
        // sectors a FAT at 22. 16 root entries of 32 bytes make exactly one sector.
        bytes[13] = 1;
        put16(bytes, 14, 1);
        bytes[16] = 1;
        put16(bytes, 17, 16);
        put16(bytes, 22, c.fat_sectors);
        uint32_t total = 1 + c.fat_sectors + 1 + c.clusters;
        put16(bytes, 19, total);
        // The image follows the claimed size, shorter or longer than the floppy was, and growth is
        // filled with zeros. A refusal can then only come from the FAT and not from a missing data
        // area.
        bytes.resize(size_t{total} * 512);
        // Numbering from 2 makes the last of n clusters n + 1. Its FAT entry is the very one that
        // no longer fits in the refused cases.
        const uint32_t last = c.clusters + 1;
        std::string fat(c.fat_sectors * 512, '\0');
        std::string root(512, '\0');
        root.replace(0, 11, "LAST    BIN");
        root[11] = 0x20;
        put16(root, 26, last);
        put32(root, 28, 5);
        bytes.replace(512, fat.size(), fat);
        bytes.replace(512 + fat.size(), root.size(), root);
        // The data area starts at sector 2 + fat_sectors, after boot sector, FAT and root. For 680
        // clusters and 2 FAT sectors the last cluster is sector 683.
        bytes.replace(512 * (2 + c.fat_sectors + c.clusters - 1), 5, "last!");
        // Must come after the boot sector fields are in place, since the width and position of the
        // entries are worked out from them.
        Fat geometry = fat_of(bytes);
        // Below 4085 clusters the volume is FAT12 and its end mark has 12 bits; from there on it
        // is FAT16 with 16.
        set_fat_entry(bytes, geometry, last, c.clusters < 4085 ? 0xFFF : 0xFFFF);
        write_bytes(dir / "fat.img", bytes);
        std::string reason;
        auto v = open_image_file(dir / "fat.img", reason);
        if (!c.opens) {
            EXPECT_FALSE(v);
            EXPECT_NE(reason.find("FAT is too small"), std::string::npos) << reason;
            continue;
        }
        ASSERT_TRUE(v) << reason;
        NodeId id;
        ASSERT_EQ(v->resolve("LAST.BIN", id), 0);
        EXPECT_EQ(read_all(*v, id), "last!");
    }
}

// A floppy is a FAT12 volume of 160 KB to 2.88 MB, to the sector.
TEST_F(FatImageTest, AFloppyIsOfAFloppysSizeToTheSector) {
    struct Case {
        unsigned kb;
        uint32_t sectors;
        bool floppy;
    } cases[] = {
        {160, 319, false},
        {160, 320, true},
        {2880, 5760, true},
        {2880, 5761, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        fs::path img = dir / "size.img";
        fs::remove(img);
        // One kilobyte more than needed: 161 KB is 322 sectors and 2881 KB is 5762, so each count
        // claimed below fits in the image and in the FAT made for it. All four volumes open, and
        // only the floppy flag may differ.
        ASSERT_TRUE(make_fat(img, {}, c.kb + 1, {}));
        std::string bytes = read_bytes(img);
        put16(bytes, 19, c.sectors);
        auto v = reopen(bytes);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->floppy(), c.floppy);
    }
}

// A partition's volume is checked as one at the image's start is, within the partition.
TEST_F(FatImageTest, APartitionsVolumeIsCheckedAsAWholeDisksIs) {
    fs::path img = dir / "disk.img";
    ASSERT_TRUE(make_fat(img, {"-F", "16"}, 20480, sample_files(), 63));
    std::string original = read_bytes(img);
    // The FAT partition takes the first entry, so the patches can reach its fields at 446
    // directly. Its count of 40960 sectors is the volume's 20480 KB.
    original.replace(0, 512, mbr(original.substr(0, 512), 0, 63, 20480 * 2));
    // Boot sector fields are patched at this base, 32256. The same offsets without it would hit
    // the MBR.
    const size_t boot = 63 * 512;
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
        // A piece of the expected message. It proves that the volume was refused for the fault put
        // in and not for some side effect of it.
        const char* reason;
    } cases[] = {
        {"no jump in its boot sector", [&](std::string& i) { i[boot] = 0; },
         "not a FAT or ISO 9660 image"},
        {"sectors of 1000 bytes", [&](std::string& i) { put16(i, boot + 11, 1000); },
         "sector size"},
        {"a partition shorter than its volume",
         [&](std::string& i) { put32(i, 446 + 12, 20480 * 2 - 1); }, "larger than its partition"},
        {"an image cut before the volume's data area",
         [&](std::string& i) { i.resize(boot + 512 * 10); }, "ends before the volume's data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = original;
        c.patch(bytes);
        write_bytes(dir / "bad.img", bytes);
        std::string reason;
        EXPECT_FALSE(open_image_file(dir / "bad.img", reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // The unpatched disk must open, or the refusals above could all come from a mistake in
    // building it.
    EXPECT_TRUE(reopen(original));
}

TEST_F(FatImageTest, TheFatTypeFollowsFromTheClusterCountAlone) {
    const std::string original = sample_floppy();
    // The counts sit on both sides of each limit: 4084 and 4085 part FAT12 from FAT16, 65524 and
    // 65525 part FAT16 from what is refused.
    struct Case {
        uint32_t clusters;
        std::optional<ImageKind> kind;  // nothing: refused
    } cases[] = {
        {1, ImageKind::fat12},     {4084, ImageKind::fat12}, {4085, ImageKind::fat16},
        {65524, ImageKind::fat16}, {65525, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusters);
        // One FAT of 256 sectors, enough for either type, and a root of one sector.
        std::string bytes = original;
        bytes[13] = 1;
        put16(bytes, 14, 1);
        bytes[16] = 1;
        put16(bytes, 17, 16);
        // 256 sectors hold 65536 entries of two bytes, more than the 65527 that the largest case
        // needs, so the FAT's size never decides the outcome.
        put16(bytes, 22, 256);
        uint32_t total = 1 + 256 + 1 + c.clusters;
        // The 16-bit total has to be 0 for the 32-bit one at byte 32 to count. The largest case
        // needs that field: 1 + 256 + 1 + 65525 is 65783, past 65535.
        put16(bytes, 19, 0);
        put16(bytes, 32, total & 0xFFFF);
        put16(bytes, 34, total >> 16);
        write_bytes(dir / "type.img", bytes);
        std::string reason;
        auto v = open_image_file(dir / "type.img", reason);
        if (!c.kind) {
            EXPECT_FALSE(v);
            EXPECT_NE(reason.find("FAT32"), std::string::npos) << reason;
            continue;
        }
        // The file is still the size of a floppy while the largest accepted volume claims about 32
        // MB. It must open all the same, as the image reaches past the start of the data area.
        ASSERT_TRUE(v) << reason;
        EXPECT_EQ(v->kind(), *c.kind);
        EXPECT_EQ(v->allocation().total_clusters, c.clusters);
    }
}

TEST_F(FatImageTest, AFullFloppyReadsToItsLastCluster) {
    fs::path img = dir / "full.img";
    ASSERT_TRUE(make_fat(img, {}, 360, {}));
    // The volume's own figures decide how large the file is. Too high a count would make mcopy run
    // out of space, and the file at the right count leaves no cluster unread.
    Allocation a;
    {
        // The block closes this volume before mcopy writes to the image, and the full floppy is
        // then opened anew.
        auto empty = open_or_fail(img);
        ASSERT_TRUE(empty);
        a = empty->allocation();
    }
    std::string all = pattern(size_t{a.total_clusters} * a.cluster_bytes, 11);
    write_bytes(dir / "all.src", all);
    ASSERT_TRUE(mtools("mcopy", img, {(dir / "all.src").string(), "::/ALL.BIN"}));
    auto v = open_or_fail(img);
    ASSERT_TRUE(v);
    NodeId id;
    ASSERT_EQ(v->resolve("ALL.BIN", id), 0);
    EXPECT_TRUE(read_all(*v, id) == all);
}

// A floppy may carry a CD's descriptor in a file, at the very place a CD has its own.
TEST_F(FatImageTest, ABootSectorWinsOverADiscDescriptorInside) {
    // Byte 32768 is sector 16 of a CD with 2048-byte sectors. On this floppy the data area begins
    // at 33 * 512 = 16896, so the place lies among file contents.
    std::string bytes = sample_floppy();
    // The literal is in two parts because a hex escape takes every hex digit that follows: in one
    // piece, C, D and the digits would join the escape. The length is given so that exactly 6
    // bytes are replaced.
    bytes.replace(16 * 2048, 6,
                  std::string("\x01"
                              "CD001",
                              6));
    auto v = reopen(bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind(), ImageKind::fat12);
}

TEST_F(FatImageTest, TheSecondFatIsNotedWhenItDiffers) {
    std::string bytes = sample_floppy();
    Fat fat = fat_of(bytes);
    // Byte 100 of the second copy, which follows the first directly. An exclusive or with a value
    // other than zero changes the byte whatever it held, so the copies are sure to differ.
    bytes[fat.fat_offset + fat.fat_bytes + 100] ^= 0x55;
    auto v = reopen(bytes);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->notes().size(), 1u);
    EXPECT_NE(v->notes()[0].find("differ"), std::string::npos);
    // The files still read in full, so chains are taken from the first FAT and a difference in the
    // second is a note, not damage.
    expect_sample(*v);
}

TEST_F(FatImageTest, BrokenBootSectorsAndOtherFilesAreRefusedWithAReason) {
    const std::string original = sample_floppy();
    // Each patch breaks one property of a good floppy, and the reason must name that property.
    // Where a patch could trip another check first, it sets further fields to get past it.
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
        const char* reason;
    } cases[] = {
        {"no jump at the start", [](std::string& i) { i[0] = 0; }, "not a FAT or ISO 9660 image"},
        {"a text file", [](std::string& i) { i = std::string(4096, 'x'); },
         "not a FAT or ISO 9660 image"},
        {"an empty file", [](std::string& i) { i.clear(); }, "the file is empty"},
        {"sectors of 256 bytes", [&](std::string& i) { put16(i, 11, 256); }, "sector size"},
        {"sectors of 1000 bytes", [&](std::string& i) { put16(i, 11, 1000); }, "sector size"},
        {"sectors of 8 KB", [&](std::string& i) { put16(i, 11, 8192); }, "sector size"},
        {"3 sectors a cluster", [](std::string& i) { i[13] = 3; }, "cluster size"},
        {"no sectors a cluster", [](std::string& i) { i[13] = 0; }, "cluster size"},
        {"clusters of 64 KB", [](std::string& i) { i[13] = static_cast<char>(128); },
         "cluster size"},
        {"no reserved sector", [&](std::string& i) { put16(i, 14, 0); }, "reserves no sectors"},
        {"no FAT", [](std::string& i) { i[16] = 0; }, "FAT count"},
        {"three FATs", [](std::string& i) { i[16] = 3; }, "FAT count"},
        {"a bad media byte", [](std::string& i) { i[21] = 0x12; }, "media descriptor"},
        {"no root directory", [&](std::string& i) { put16(i, 17, 0); }, "FAT32"},
        {"a FAT too small", [&](std::string& i) { put16(i, 22, 1); }, "FAT is too small"},
        {"a volume of its metadata alone", [&](std::string& i) { put16(i, 19, 33); },
         "no data area"},
        {"a data area short of one cluster",
         [&](std::string& i) {
             // Boot sector, FATs and root take 33 sectors. A total of 34 leaves one sector, half
             // of a two-sector cluster, so there is data space but not a single cluster.
             i[13] = 2;
             put16(i, 19, 34);
         },
         "no data area"},
        {"a root directory past the image",
         [&](std::string& i) {
             // 65520 entries of 32 bytes make a root of 4095 sectors, which ends at sector 4114
             // while the image has 2880. The total goes up to 8000, so the volume's own size
             // allows for such a root and only the image falls short.
             put16(i, 17, 0xFFF0);
             put16(i, 19, 0);
             put16(i, 32, 8000);
         },
         "ends before"},
        {"an image cut inside the FAT", [](std::string& i) { i.resize(2000); }, "ends before"},
        {"an image of its boot sector alone", [](std::string& i) { i.resize(512); }, "ends before"},
        {"an MBR with no FAT partition",
         [](std::string& i) {
             // Without the jump the sector is no FAT boot sector, and the reader goes on to take
             // it for a partition table. Its one entry has a type that is not FAT.
             i[0] = 0;
             i[446 + 4] = static_cast<char>(0x83);
             i[446 + 8] = 1;
             i[446 + 12] = 1;
         },
         "not a FAT or ISO 9660 image"},
        {"an MBR whose FAT partition is past the image",
         [](std::string& i) {
             i[0] = 0;
             i[446 + 4] = 0x06;
             // The top byte of the 32-bit start sector, which puts the partition near sector
             // 0x7F000000 whatever the lower bytes hold.
             i[446 + 11] = 0x7F;
             i[446 + 12] = 1;
         },
         "ends before its FAT partition"},
        // 65535 reserved sectors of 4 KB and fewer than 65525 clusters of 32 KB.
        {"a volume larger than 2 GB",
         [&](std::string& i) {
             put16(i, 11, 4096);
             i[13] = 8;
             put16(i, 14, 0xFFFF);
             put16(i, 19, 0);
             put16(i, 32, 600000 & 0xFFFF);
             put16(i, 34, 600000 >> 16);
         },
         "larger than 2 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = original;
        c.patch(bytes);
        write_bytes(dir / "bad.img", bytes);
        std::string reason;
        EXPECT_FALSE(open_image_file(dir / "bad.img", reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    fs::path fat32 = dir / "fat32.img";
    // A real FAT32 volume from the tool, beside the patched boot sectors that only resemble one.
    ASSERT_TRUE(make_fat(fat32, {"-F", "32"}, 65536, {}));
    std::string reason;
    EXPECT_FALSE(open_image_file(fat32, reason));
    EXPECT_NE(reason.find("FAT32"), std::string::npos) << reason;
    // A missing file and a directory come back as null too, with no exception and no particular
    // message expected.
    EXPECT_FALSE(open_image_file(dir / "none.img", reason));
    EXPECT_FALSE(open_image_file(dir.path(), reason));
}

// The FAT form of the shape that once kept the disc reader busy for minutes: a root of
// 16,000 directories all starting on one chain of 2 MB, in a 64 MB sparse image of a
// volume claiming 2 GB. Each cluster belongs to one chain only, so the chain is read once
// and the open reads no more than the image holds. The alarm is only a watchdog.
TEST(FatImageBounds, DirectoriesOnOneChainAreReadOnce) {
    // Were the chain read anew for each directory, opening would take 16,000 times 2 MB, about 32
    // GB. The count of bytes read catches that without depending on the speed of the machine.
    test_support::TempDir dir;
    constexpr uint32_t kRootEntries = 16000, kFatSectors = 256, kPerCluster = 64;
    constexpr uint32_t kClusters = 65000, kChain = 64;
    // 16,000 entries of 32 bytes fill 1000 sectors.
    constexpr uint32_t kRootSectors = kRootEntries * 32 / 512;
    const uint32_t total = 1 + kFatSectors + kRootSectors + kClusters * kPerCluster;
    std::string boot(512, '\0');
    // Three bytes of jump and eight of name, 11 in all. The string starts out zero, so fields not
    // set here, the 16-bit total among them, stay 0 and the 32-bit total counts.
    boot.replace(0, 11, "\xEB\x3C\x90MSDOS5.0");
    put16(boot, 11, 512);
    boot[13] = static_cast<char>(kPerCluster);
    put16(boot, 14, 1);
    boot[16] = 1;
    put16(boot, 17, kRootEntries);
    boot[21] = static_cast<char>(0xF8);
    put16(boot, 22, kFatSectors);
    put16(boot, 32, total & 0xFFFF);
    put16(boot, 34, total >> 16);
    put16(boot, 510, 0xAA55);
    std::string fat(kFatSectors * 512, '\0');
    put16(fat, 0, 0xFFF8);
    put16(fat, 2, 0xFFFF);
    // Clusters 2 to 65 each point to the next, and 65 holds the end mark. At 32 KB each they make
    // the 2 MB.
    for (uint32_t c = 2; c < 2 + kChain; ++c) {
        put16(fat, c * 2, c + 1 < 2 + kChain ? c + 1 : 0xFFFF);
    }
    std::string root(kRootSectors * 512, '\0');
    for (uint32_t i = 0; i < kRootEntries; ++i) {
        char name[16];
        // A letter, five digits and five blanks give the 11 characters of a directory name; the
        // buffer leaves room for the final zero, which is not copied.
        std::snprintf(name, sizeof name, "D%05u     ", i);
        root.replace(i * 32, 11, name, 11);
        root[i * 32 + 11] = 0x10;
        // The same first cluster for all of them, which is what makes them share the chain.
        put16(root, i * 32 + 26, 2);
    }
    const fs::path img = dir / "shared.img";
    const uint64_t image_bytes = uint64_t{64} << 20;
    // Only boot sector, FAT and root are written. The chain's clusters are left as zeros, and a
    // zero first byte ends a directory, so the one that owns the chain is a valid empty one.
    write_sparse(img, image_bytes, {{0, boot}, {512, fat}, {512 + fat.size(), root}});
    ::alarm(60);
    const uint64_t before = bytes_read_so_far();
    std::string reason;
    auto v = open_image_file(img, reason);
    const uint64_t read = bytes_read_so_far() - before;
    ::alarm(0);
    // Checked after the alarm is off. A failed ASSERT returns at once and would otherwise leave it
    // running into the tests that follow.
    ASSERT_TRUE(v) << reason;
    EXPECT_EQ(v->kind(), ImageKind::fat16);
    EXPECT_LE(read, image_bytes);
    std::vector<NodeId> ids;
    ASSERT_EQ(v->list(root_node, ids), 0);
    ASSERT_EQ(ids.size(), kRootEntries);
    // The first directory in the root claims the chain and lists as empty without error.
    EXPECT_EQ(v->list(ids[0], ids), 0);
    EXPECT_TRUE(ids.empty());
    NodeId later;
    // The second and the last of the directories. Both keep their place in the root's listing and
    // resolve, but are damaged, since their cluster already belongs to the first.
    for (const char* name : {"D00001", "D15999"}) {
        ASSERT_EQ(v->resolve(name, later), 0);
        EXPECT_TRUE(v->damaged(later)) << name;
    }
}

// A volume of 2^20 entries opens; one more refuses it, never a part of it opened. Sixteen
// directories of 32 KB clusters, each of up to 65,536 empty files.
TEST(FatImageBounds, AVolumeOfMoreThanAMillionEntriesIsRefused) {
    test_support::TempDir dir;
    // 64 clusters of 32 KB hold 65,536 entries of 32 bytes, hence kPerDir. 17 FAT sectors have
    // room for 4352 entries, enough for 4100 clusters and the two reserved numbers; 16 sectors
    // would stop at 4096.
    constexpr uint32_t kDirs = 16, kChain = 64, kPerDir = 65536, kFatSectors = 17;
    // 4100 is just above the 4085 where FAT16 begins, so the two-byte entries written below are
    // read as such.
    constexpr uint32_t kClusters = 4100, kDataStart = 1 + kFatSectors + 1;
    std::string boot(512, '\0');
    boot.replace(0, 11, "\xEB\x3C\x90MSDOS5.0");
    put16(boot, 11, 512);
    boot[13] = 64;
    put16(boot, 14, 1);
    boot[16] = 1;
    put16(boot, 17, 16);
    put32(boot, 32, kDataStart + kClusters * 64);
    boot[21] = static_cast<char>(0xF8);
    put16(boot, 22, kFatSectors);
    std::string fat(kFatSectors * 512, '\0');
    std::string root(512, '\0');
    for (uint32_t d = 0; d < kDirs; ++d) {
        // Each directory has 64 clusters of its own, back to back: the first has 2 to 65, the
        // second 66 to 129. As no chain is shared, none of them is damaged and all their entries
        // count.
        uint32_t first = 2 + d * kChain;
        for (uint32_t c = first; c < first + kChain; ++c) {
            put16(fat, c * 2, c + 1 < first + kChain ? c + 1 : 0xFFFF);
        }
        char name[16];
        std::snprintf(name, sizeof name, "D%02u        ", d);
        root.replace(d * 32, 11, name, 11);
        root[d * 32 + 11] = 0x10;
        put16(root, d * 32 + 26, first);
    }
    std::string full(kChain * 32768, '\0');
    for (uint32_t i = 0; i < kPerDir; ++i) {
        char name[16];
        // F0000 to FFFFF in hex, so 65,536 names need just four digits and are all different.
        // First cluster and size stay 0, which makes each a proper empty file that takes no data.
        std::snprintf(name, sizeof name, "F%04X      ", i);
        full.replace(i * 32, 11, name, 11);
        full[i * 32 + 11] = 0x20;
    }
    // The root, the sixteen directories, and the files of all but the last directory.
    const uint32_t fixed = 1 + kDirs + (kDirs - 1) * kPerDir;
    for (uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        std::map<uint64_t, std::string> pieces = {{0, boot}, {512, fat}, {512 * 18, root}};
        for (uint32_t d = 0; d < kDirs; ++d) {
            std::string bytes = full;
            if (d == kDirs - 1) {
                size_t last_files = max_entries - fixed + extra;
                // The rest of the last directory is zeroed, and the first zero name byte ends it.
                // The count is set this way without a change to the chain.
                std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(last_files * 32), bytes.end(),
                          '\0');
            }
            // Directory d starts at cluster 2 + 64 * d, which is d times 2 MB into the data area.
            pieces[uint64_t{kDataStart} * 512 + uint64_t{d} * kChain * 32768] = bytes;
        }
        const fs::path img = dir / "many.img";
        write_sparse(img, uint64_t{kDataStart} * 512 + uint64_t{kDirs} * kChain * 32768, pieces);
        std::string reason;
        auto v = open_image_file(img, reason);
        if (extra) {
            EXPECT_FALSE(v);
            EXPECT_NE(reason.find("too many entries"), std::string::npos) << reason;
        } else {
            ASSERT_TRUE(v) << reason;
            // The root is a node as well and counts towards the limit, so it is part of fixed.
            EXPECT_EQ(v->node_count(), max_entries);
        }
    }
}

TEST_F(FatImageTest, ManyThreadsReadOneImageAtOnce) {
    auto v = reopen(sample_floppy());
    ASSERT_TRUE(v);
    std::vector<std::thread> threads;
    // One counter for each thread. They write to separate elements and so need no lock; a vector
    // of bool would pack them together and lose that.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads are running. The volume
        // is shared by reference, and having its reads run at once without a lock is the point of
        // the test.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (const auto& [path, content] : sample_files()) {
                    NodeId id;
                    if (path.back() == '/' || v->resolve(dos_path(path), id) != 0 ||
                        read_all(*v, id) != content) {
                        // Directories enter this branch too, by the first condition, and add 0. A
                        // file adds 1 for a failed lookup or for wrong contents.
                        wrong[t] += path.back() != '/';
                    }
                }
            }
        });
    }
    for (std::thread& th : threads) {
        // All threads must end before the counters are read, and before the volume and the vector
        // that they refer to go away.
        th.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
