#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos/host_paths.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/install.h"

namespace fs = std::filesystem;
using test_support::write_file;

namespace toolkit_test {
namespace {

class CostTest : public ToolkitTest {
  protected:
    // Lists three files of 1 byte, one cluster and one cluster and a byte, in two
    // sections that share one of them, and returns what they need on C: (4 clusters).
    uint64_t list_files() {
        platform::dos::DriveSpace space;
        EXPECT_TRUE(platform::dos::drive_space('C', space));
        cluster = space.cluster_bytes;
        std::string a(1, 'a'), b(cluster, 'b'), c2(cluster + 1, 'c');
        source("A.WMF", a);
        source("B.WMF", b);
        source("C.WMF", c2);
        // C.WMF's size comes from the source, the others' from the INF.
        std::string text = "[one]\n" + line_for("A.WMF", a) + "\n" + line_for("B.WMF", b) +
                           "\nC.WMF\n[two]\n" + line_for("A.WMF", a) + "\n";
        EXPECT_EQ(toolkit::install::read_inf(inf(text).c_str(), 1, 0), 1);
        fs::create_directories(c / "DEST");
        return 4ull * cluster;
    }
    void add(const char* section) {
        EXPECT_EQ(toolkit::install::add_section(section, "D:\\MEDIA\\CLIPART", "C:\\DEST"), 1);
    }
    LONG cost() {
        toolkit::install::CostArea a{}, b{}, c{};
        return toolkit::install::copy_cost(&a, &b, &c);
    }
    uint32_t cluster = 0;
};

TEST_F(CostTest, RoundsToClustersAndCountsAFileListedTwiceOnce) {
    uint64_t need = list_files();
    // Exactly the need fits; a byte less does not, whatever the host has free.
    for (auto [cap, lacks] : {std::pair{need, false}, {need - 1, true}, {need / 2, true}}) {
        machine({.free_cap = cap});
        list_files();
        add("one");
        add("two");
        add("one");
        LONG r = cost();
        EXPECT_EQ(r > 0, lacks) << "cap " << cap << " result " << r;
    }
}

TEST_F(CostTest, AReplacedFileGivesBackItsSpace) {
    uint64_t need = list_files();
    machine({.free_cap = need - cluster});
    list_files();
    add("one");
    EXPECT_GT(cost(), 0);
    write_file(c / "DEST" / "b.wmf", std::string(10, 'x'));  // one cluster comes back
    EXPECT_EQ(cost(), 0);
}

TEST_F(CostTest, FillsItsAreasAndTakesNullAreas) {
    uint64_t need = list_files();
    machine({.free_cap = need});
    list_files();
    add("one");
    toolkit::install::CostArea a{}, b{}, c{};
    EXPECT_EQ(toolkit::install::copy_cost(&a, &b, &c), 0);
    auto u64 = [](const BYTE* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
        return v;
    };
    EXPECT_EQ(u64(a.data), need);
    EXPECT_EQ(u64(a.data + 8), need);
    EXPECT_EQ(a.data[16], 3);  // files
    EXPECT_EQ(b.data[0], 'C');
    EXPECT_EQ(u64(c.data), 2u + 2 * cluster);  // what the sources hold
    EXPECT_EQ(toolkit::install::copy_cost(nullptr, nullptr, nullptr), 0);
}

// What a rerun finds, over many destination folders: each one's replaced files are
// counted once, whatever folder they are in; a source without a size in the INF that is
// hidden or a folder is missing, not a file.
TEST_F(CostTest, CountsReplacedFilesInEveryFolderAndNoFolderForAFile) {
    std::string text = "[s]\nFILE.WMF\nHID.WMF\nSUB.WMF\n";
    source("FILE.WMF", "12345");
    source(".hid.wmf", "123");
    fs::create_directories(clipart / "SUB.WMF");
    ASSERT_EQ(toolkit::install::read_inf(inf(text).c_str(), 1, 0), 1);
    const int folders = 20;
    for (int i = 0; i < folders; ++i) {
        std::string name = "D" + std::to_string(i);
        fs::create_directories(c / name);
        // Every other folder already holds the file, at a size of its own.
        if (i % 2 == 0) {
            write_file(c / name / "file.wmf", std::string(static_cast<size_t>(i) + 1, 'x'));
        }
        ASSERT_EQ(toolkit::install::add_section("s", "D:\\MEDIA\\CLIPART", ("C:\\" + name).c_str()),
                  1);
    }
    toolkit::install::CostArea a{}, b{}, c3{};
    toolkit::install::copy_cost(&a, &b, &c3);
    auto u32 = [](const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
    platform::dos::DriveSpace space;
    ASSERT_TRUE(platform::dos::drive_space('C', space));
    EXPECT_EQ(u32(a.data + 16), 3u * folders);                       // files
    EXPECT_EQ(u32(a.data + 24), folders / 2 * space.cluster_bytes);  // replaced, a cluster each
    EXPECT_EQ(u32(c3.data), 5u * folders);                           // what the sources hold
    EXPECT_EQ(u32(c3.data + 12), 1u * folders);                      // sizes from the source
    EXPECT_EQ(u32(c3.data + 16), 2u * folders);                      // missing
}

// Every byte of the three areas, the padding included, with a shortfall: its kilobytes
// are whole 1024-byte units, rounded up.
TEST_F(CostTest, EveryFieldOfTheAreasAndTheShortfallInKilobytes) {
    uint64_t need = list_files();
    auto u64 = [](const BYTE* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
        return v;
    };
    auto u32 = [](const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
    for (auto [short_by, kb] : {std::pair<uint64_t, LONG>{1, 1}, {1024, 1}, {1025, 2}, {0, 0}}) {
        SCOPED_TRACE("short by " + std::to_string(short_by));
        // One cluster of the need comes back from the file it replaces.
        uint64_t cap = need - cluster - short_by;
        machine({.free_cap = cap});
        list_files();
        write_file(c / "DEST" / "b.wmf", std::string(10, 'x'));
        add("one");
        toolkit::install::CostArea a, b, c3;
        for (auto* area : {&a, &b, &c3}) {
            std::memset(area->data, 0xEE, sizeof area->data);
        }
        EXPECT_EQ(toolkit::install::copy_cost(&a, &b, &c3), kb);
        EXPECT_EQ(u64(a.data), need);
        EXPECT_EQ(u64(a.data + 8), cap);
        EXPECT_EQ(u32(a.data + 16), 3u);       // files
        EXPECT_EQ(u32(a.data + 20), 1u);       // drives
        EXPECT_EQ(u64(a.data + 24), cluster);  // replaced
        EXPECT_EQ(b.data[0], 'C');
        EXPECT_EQ(b.data[1] | b.data[2] | b.data[3], 0);
        EXPECT_EQ(u32(b.data + 4), cluster);
        EXPECT_EQ(u64(b.data + 8), need);
        EXPECT_EQ(u64(b.data + 16), cap);
        EXPECT_EQ(u32(b.data + 24), 3u);
        EXPECT_EQ(u32(b.data + 28), 0u);
        EXPECT_EQ(u64(c3.data), 2u + 2 * cluster);  // what the sources hold
        EXPECT_EQ(u32(c3.data + 8), 2u);            // sizes from the INF
        EXPECT_EQ(u32(c3.data + 12), 1u);           // sizes from the source
        EXPECT_EQ(u32(c3.data + 16), 0u);           // missing
        EXPECT_EQ(u32(c3.data + 20) | u64(c3.data + 24), 0u);
    }
}

// A destination that went after its section was added, or a whole drive whose space can
// no longer be read: the free space is the drive's where the folder cannot tell it, and
// none where the drive cannot either.
TEST_F(CostTest, FreeSpaceWhereTheFolderOrTheDriveIsGone) {
    auto u64 = [](const BYTE* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
        return v;
    };
    uint64_t need = list_files();
    machine({.free_cap = 100 * need});
    list_files();
    add("one");
    fs::remove_all(c / "DEST");
    toolkit::install::CostArea a{}, b{}, c3{};
    EXPECT_EQ(toolkit::install::copy_cost(&a, &b, &c3), 0);
    EXPECT_EQ(u64(a.data + 8), 100 * need);
    // Without the drive its clusters are unknown too: the files' own sizes are the need.
    fs::remove_all(c);
    EXPECT_EQ(toolkit::install::copy_cost(&a, &b, &c3),
              static_cast<LONG>((2 + 2 * cluster + 1023) / 1024));
    EXPECT_EQ(u64(a.data + 8), 0u);
    EXPECT_EQ(b.data[0], 'C');
    EXPECT_EQ(b.data[4] | b.data[5] | b.data[6] | b.data[7], 0) << "no cluster size known";
}

// Two destination drives: the first area adds both up, the second describes the drive
// that lacks the most (the first drive when none lacks, or when both lack as much), and
// the result is that drive's shortfall.
TEST_F(CostTest, OfTwoDrivesTheOneThatLacksMostIsTheOneReported) {
    auto u64 = [](const BYTE* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
        return v;
    };
    auto u32 = [](const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
    const uint64_t need = list_files();  // on each drive: C: and D: share one file system here
    platform::dos::DriveSpace on_d;
    ASSERT_TRUE(platform::dos::drive_space('D', on_d));
    ASSERT_EQ(on_d.cluster_bytes, cluster);
    struct Case {
        uint64_t c_free, d_free;
        char worst;
        LONG kb;
    } cases[] = {
        {need + 4096, need + 8192, 'C', 0},  // both fit
        {need - 2048, need + 8192, 'C', 2}, {need + 4096, need - 3072, 'D', 3},
        {need - 1024, need - 5120, 'D', 5}, {need - 5120, need - 1024, 'C', 5},
        {need - 1024, need - 1024, 'C', 1},  // as much on both
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(1, k.worst) + " " + std::to_string(k.kb));
        machine({.free_cap = k.c_free}, {.free_cap = k.d_free});
        list_files();
        fs::create_directories(d / "DEST");
        add("one");
        ASSERT_EQ(toolkit::install::add_section("one", "D:\\MEDIA\\CLIPART", "D:\\DEST"), 1);
        toolkit::install::CostArea a{}, b{}, c3{};
        EXPECT_EQ(toolkit::install::copy_cost(&a, &b, &c3), k.kb);
        EXPECT_EQ(u64(a.data), 2 * need);
        EXPECT_EQ(u64(a.data + 8), k.c_free + k.d_free);
        EXPECT_EQ(u32(a.data + 16), 6u);
        EXPECT_EQ(u32(a.data + 20), 2u);  // drives
        EXPECT_EQ(b.data[0], k.worst);
        EXPECT_EQ(u64(b.data + 8), need);
        EXPECT_EQ(u64(b.data + 16), k.worst == 'C' ? k.c_free : k.d_free);
        EXPECT_EQ(u32(b.data + 24), 3u);
    }
}

// A rerun onto a full drive whose files are all there, each as large as its new version:
// the replaced files give back all the copy needs, so nothing is missing.
TEST_F(CostTest, ARerunOntoAFullDriveNeedsNothingMore) {
    machine({.free_cap = 0});
    list_files();
    for (const char* name : {"a.wmf", "b.wmf", "c.wmf"}) {
        write_file(c / "DEST" / name, std::string(cluster + 1, 'x'));
    }
    add("one");
    EXPECT_EQ(cost(), 0);
}

TEST_F(CostTest, AnEmptyListNeedsNothing) {
    EXPECT_LE(cost(), 0);
}

}  // namespace
}  // namespace toolkit_test
