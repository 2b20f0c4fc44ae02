// Disk images as drives of the DOS services: current directories, searches, opens, reads
// and allocation information as on a folder, every write refused as on a write-protected
// disk, and a folder the image damages a read fault rather than a missing name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/images/image_volume.h"
#include "platform/host/system.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;
using test_support::TempDir;

namespace {

const std::map<std::string, std::string> kFiles = {
    {"SETUP.INF", "[clipart]\r\nREADME.TXT\r\n"},
    {"SUB/", ""},
    {"SUB/README.TXT", "hello from the disk"},
};

class ImageDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tool = image_tools::missing_tool({"mkfs.fat", "mcopy", "mmd", "xorriso"});
        if (!tool.empty()) {
            GTEST_SKIP() << tool << " is not installed (tools/bootstrap.sh installs it)";
        }
        platform::reset_system();
        floppy = tmp.path() / "disk1.img";
        ASSERT_TRUE(image_tools::make_fat(floppy, {}, 1440, kFiles));
        fs::path tree = tmp.path() / "tree";
        for (const auto& [name, bytes] : kFiles) {
            if (name.back() == '/') {
                fs::create_directories(tree / name);
            } else {
                test_support::write_file(tree / name, bytes);
            }
        }
        iso = tmp.path() / "clipart.iso";
        ASSERT_TRUE(image_tools::make_iso(iso, tree, {"-J"}));
    }
    void TearDown() override { platform::reset_system(); }

    static std::vector<std::string> names(const std::string& pattern, WORD attrib) {
        DOSFINDREC rec;
        DosSetDTA(&rec);
        std::vector<std::string> out;
        for (WORD err = DosFindFirst(pattern.c_str(), attrib); err == 0; err = DosFindNext()) {
            out.push_back(rec.name);
        }
        return out;
    }

    TempDir tmp;
    fs::path floppy, iso;
};

TEST_F(ImageDriveTest, ReadsAsAFolderDoes) {
    for (auto [letter, image] : {std::pair{'A', floppy}, std::pair{'D', iso}}) {
        SCOPED_TRACE(image.filename().string());
        test_support::install_drives({{'C', tmp.dir("c")}, {letter, image}});
        std::string x(1, letter);

        EXPECT_EQ(names(x + ":\\*.*", 0x10), (std::vector<std::string>{"SETUP.INF", "SUB"}));
        EXPECT_EQ(names(x + ":\\*.*", 0), (std::vector<std::string>{"SETUP.INF"}));
        ASSERT_EQ(DosSetCurrentDir((x + ":\\sub").c_str()), 0);
        char cwd[64];
        ASSERT_EQ(DosGetCurrentDir(static_cast<BYTE>(letter - 'A' + 1), cwd), 0);
        EXPECT_STREQ(cwd, "SUB");

        // A relative name on the drive, read to its end and no further.
        WORD h = 0;
        ASSERT_EQ(DosOpen((x + ":readme.txt").c_str(), DOS_OPEN_READ, &h), 0);
        char buf[64] = {};
        WORD done = 0;
        EXPECT_EQ(DosRead(h, buf, sizeof buf, &done), 0);
        EXPECT_EQ(std::string(buf, done), kFiles.at("SUB/README.TXT"));
        EXPECT_EQ(DosRead(h, buf, sizeof buf, &done), 0);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(DosClose(h), 0);

        // The medium's own clusters.
        std::string why;
        auto volume = platform::dos::images::open_image_file(image, why);
        ASSERT_TRUE(volume) << why;
        WORD bytes_per_sector = 0, clusters = 0;
        BYTE per_cluster =
            DosGetDriveAllocInfo(static_cast<BYTE>(letter - 'A' + 1), &bytes_per_sector, &clusters);
        EXPECT_EQ(uint32_t{per_cluster} * bytes_per_sector, volume->allocation().cluster_bytes);
        EXPECT_EQ(clusters, volume->allocation().total_clusters);
    }
}

// Every service that would write fails with 19 and leaves the image as it was; what
// reading the disk tells already (a missing folder) comes first.
TEST_F(ImageDriveTest, RefusesEveryWrite) {
    for (auto [letter, image] : {std::pair{'A', floppy}, std::pair{'D', iso}}) {
        SCOPED_TRACE(image.filename().string());
        test_support::install_drives({{'C', tmp.dir("c")}, {letter, image}});
        std::string before = image_tools::read_bytes(image);
        std::string x = std::string(1, letter) + ":\\";
        WORD h = 0;
        struct Case {
            const char* what;
            std::function<WORD()> call;
            WORD want;
        } cases[] = {
            {"create new", [&] { return DosCreate((x + "NEW.TXT").c_str(), 0, &h); },
             DOSERR_WRITE_PROTECT},
            {"create existing", [&] { return DosCreate((x + "SETUP.INF").c_str(), 0, &h); },
             DOSERR_WRITE_PROTECT},
            {"create in a missing folder",
             [&] { return DosCreate((x + "NONE\\A.TXT").c_str(), 0, &h); }, DOSERR_PATH_NOT_FOUND},
            {"open to write",
             [&] { return DosOpen((x + "SETUP.INF").c_str(), DOS_OPEN_WRITE, &h); },
             DOSERR_WRITE_PROTECT},
            {"open to read and write",
             [&] { return DosOpen((x + "SETUP.INF").c_str(), DOS_OPEN_READWRITE, &h); },
             DOSERR_WRITE_PROTECT},
            {"make a folder", [&] { return DosMkDir((x + "NEWDIR").c_str()); },
             DOSERR_WRITE_PROTECT},
            {"remove a folder", [&] { return DosRmDir((x + "SUB").c_str()); },
             DOSERR_WRITE_PROTECT},
            {"delete", [&] { return DosDelete((x + "SETUP.INF").c_str()); }, DOSERR_WRITE_PROTECT},
            {"rename",
             [&] { return DosRename((x + "SETUP.INF").c_str(), (x + "OTHER.INF").c_str()); },
             DOSERR_WRITE_PROTECT},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(), c.want) << c.what;
        }
        EXPECT_EQ(names(x + "*.*", 0x10), (std::vector<std::string>{"SETUP.INF", "SUB"}));
        EXPECT_TRUE(image_tools::read_bytes(image) == before);
    }
}

// A folder whose chain loops cannot be read: its names are read faults, not missing
// files, and a search of it finds nothing; the rest of the disk reads on.
TEST_F(ImageDriveTest, AFolderTheImageDamagesIsAReadFault) {
    std::string bytes = image_tools::read_bytes(floppy);
    image_tools::Fat fat = image_tools::fat_of(bytes);
    size_t entry = image_tools::find_dir_entry(bytes, "SUB        ");
    uint32_t first = static_cast<uint8_t>(bytes[entry + 26]) |
                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[entry + 27])) << 8;
    image_tools::set_fat_entry(bytes, fat, first, first);
    image_tools::write_bytes(floppy, bytes);
    test_support::install_drives({{'C', tmp.dir("c")}, {'A', floppy}});

    WORD h = 0;
    EXPECT_EQ(DosOpen("A:\\SUB\\README.TXT", DOS_OPEN_READ, &h), DOSERR_READ_FAULT);
    EXPECT_TRUE(names("A:\\SUB\\*.*", 0x10).empty());
    ASSERT_EQ(DosOpen("A:\\SETUP.INF", DOS_OPEN_READ, &h), 0);
    EXPECT_EQ(DosClose(h), 0);
}

}  // namespace
