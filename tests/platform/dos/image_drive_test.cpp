// Disk images as drives of the DOS services: current directories, searches, opens, reads
// and allocation information as on a folder, every write refused as on a write-protected
// disk, and a folder the image damages a read fault rather than a missing name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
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

        std::string why;
        auto volume = platform::dos::images::open_image_file(image, why);
        ASSERT_TRUE(volume) << why;
        platform::dos::images::NodeId id = 0;
        ASSERT_EQ(volume->resolve("\\SUB\\README.TXT", id), 0);
        const platform::dos::images::ImageEntry& readme = volume->entry(id);

        EXPECT_EQ(names(x + ":\\*.*", 0x10), (std::vector<std::string>{"SETUP.INF", "SUB"}));
        EXPECT_EQ(names(x + ":\\*.*", 0), (std::vector<std::string>{"SETUP.INF"}));
        // The entry's own date, time and attributes: every file of a disc is read-only.
        DOSFINDREC rec;
        DosSetDTA(&rec);
        ASSERT_EQ(DosFindFirst((x + ":\\SUB\\README.TXT").c_str(), 0), 0);
        EXPECT_EQ(rec.wr_date, readme.dos_date);
        EXPECT_EQ(rec.wr_time, readme.dos_time);
        EXPECT_EQ(rec.attrib & DOSATTR_READONLY, letter == 'D' ? DOSATTR_READONLY : 0);

        WORD h = 0;
        EXPECT_EQ(DosOpen((x + ":\\SUB").c_str(), DOS_OPEN_READ, &h), DOSERR_ACCESS_DENIED);
        EXPECT_EQ(DosOpen((x + ":\\SETUP.INF\\A.TXT").c_str(), DOS_OPEN_READ, &h),
                  DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(DosOpen((x + ":\\NONE.TXT").c_str(), DOS_OPEN_READ, &h), DOSERR_FILE_NOT_FOUND);
        std::vector<platform::dos::Entry> listed;
        EXPECT_EQ(platform::dos::list_folder(x + ":\\SETUP.INF", listed), DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(platform::dos::list_folder(x + ":\\NONE", listed), DOSERR_PATH_NOT_FOUND);

        // A file in one piece offers the image's descriptor and its offset for a copy in
        // the kernel.
        std::unique_ptr<platform::dos::File> file;
        ASSERT_EQ(platform::dos::open_for_reading(x + ":\\SUB\\README.TXT", file), 0);
        int fd = -1;
        uint64_t at = 0;
        ASSERT_TRUE(file->host_extent(fd, at));
        std::string there(readme.size, '\0');
        ASSERT_EQ(::pread(fd, there.data(), there.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(there.size()));
        EXPECT_EQ(there, kFiles.at("SUB/README.TXT"));
        EXPECT_LT(file->descriptor(), 0);  // the descriptor holds other files too

        ASSERT_EQ(DosSetCurrentDir((x + ":\\sub").c_str()), 0);
        char cwd[64];
        ASSERT_EQ(DosGetCurrentDir(static_cast<BYTE>(letter - 'A' + 1), cwd), 0);
        EXPECT_STREQ(cwd, "SUB");

        // A relative name on the drive, read to its end and no further.
        ASSERT_EQ(DosOpen((x + ":readme.txt").c_str(), DOS_OPEN_READ, &h), 0);
        char buf[64] = {};
        WORD done = 0;
        EXPECT_EQ(DosRead(h, buf, sizeof buf, &done), 0);
        EXPECT_EQ(std::string(buf, done), kFiles.at("SUB/README.TXT"));
        EXPECT_EQ(DosRead(h, buf, sizeof buf, &done), 0);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(DosClose(h), 0);

        // The medium's own clusters.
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
// files, and a search of it finds nothing. A file whose chain loops opens and fails to
// read. The rest of the disk reads on; an entry without a date reads as DOS's first day.
TEST_F(ImageDriveTest, DamageIsAReadFaultOfWhatItTouches) {
    std::string bytes = image_tools::read_bytes(floppy);
    image_tools::Fat fat = image_tools::fat_of(bytes);
    auto first_cluster = [&](const char* name83) {
        size_t e = image_tools::find_dir_entry(bytes, name83);
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[e + 26]) |
                                     static_cast<uint8_t>(bytes[e + 27]) << 8);
    };
    uint32_t sub = first_cluster("SUB        ");
    std::string whole = bytes;
    image_tools::set_fat_entry(bytes, fat, sub, sub);
    image_tools::write_bytes(floppy, bytes);
    test_support::install_drives({{'C', tmp.dir("c")}, {'A', floppy}});
    WORD h = 0;
    EXPECT_EQ(DosOpen("A:\\SUB\\README.TXT", DOS_OPEN_READ, &h), DOSERR_READ_FAULT);
    EXPECT_TRUE(names("A:\\SUB\\*.*", 0x10).empty());
    ASSERT_EQ(DosOpen("A:\\SETUP.INF", DOS_OPEN_READ, &h), 0);
    EXPECT_EQ(DosClose(h), 0);

    // The folder whole again, its file's chain looping, and the INF file undated.
    bytes = whole;
    uint32_t readme = first_cluster("README  TXT");
    image_tools::set_fat_entry(bytes, fat, readme, readme);
    size_t inf = image_tools::find_dir_entry(bytes, "SETUP   INF");
    bytes.replace(inf + 22, 4, std::string(4, '\0'));
    // A day in January and the first of a month are dates like any other.
    auto set_date = [&](const char* name83, int year, int month, int day) {
        size_t e = image_tools::find_dir_entry(bytes, name83);
        uint16_t date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
        bytes[e + 24] = static_cast<char>(date & 0xFF);
        bytes[e + 25] = static_cast<char>(date >> 8);
        return date;
    };
    uint16_t january = set_date("README  TXT", 1995, 1, 15);
    uint16_t first = set_date("SUB        ", 1995, 3, 1);
    image_tools::write_bytes(floppy, bytes);
    test_support::install_drives({{'C', tmp.dir("c")}, {'A', floppy}});
    ASSERT_EQ(DosOpen("A:\\SUB\\README.TXT", DOS_OPEN_READ, &h), 0);
    char buf[64];
    WORD done = 0;
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &done), DOSERR_READ_FAULT);
    EXPECT_EQ(DosClose(h), 0);
    DOSFINDREC rec;
    DosSetDTA(&rec);
    ASSERT_EQ(DosFindFirst("A:\\SETUP.INF", 0), 0);
    EXPECT_EQ(rec.wr_date, (1 << 5) | 1);  // 1 January 1980
    EXPECT_EQ(rec.wr_time, 0);
    ASSERT_EQ(DosFindFirst("A:\\SUB\\README.TXT", 0), 0);
    EXPECT_EQ(rec.wr_date, january);
    ASSERT_EQ(DosFindFirst("A:\\SUB", 0x10), 0);
    EXPECT_EQ(rec.wr_date, first);
}

// A folder of an image opens its files by name, as the copy opens them: a file gone from
// the listing is a missing file, with the host's reason for it.
TEST_F(ImageDriveTest, AFolderOpensItsFilesAndNamesAMissingOne) {
    test_support::install_drives({{'C', tmp.dir("c")}, {'A', floppy}});
    std::vector<platform::dos::Entry> listing;
    std::unique_ptr<platform::dos::FolderFiles> opener;
    ASSERT_EQ(platform::dos::open_folder_files("A:\\SUB", listing, opener), 0);
    ASSERT_EQ(listing.size(), 1u);
    std::unique_ptr<platform::dos::File> file;
    int host_err = -1;
    EXPECT_EQ(opener->open(listing[0], file, host_err), 0);
    EXPECT_EQ(host_err, 0);
    platform::dos::Entry gone = listing[0];
    gone.name = "GONE.TXT";
    EXPECT_EQ(opener->open(gone, file, host_err), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(host_err, ENOENT);
}

}  // namespace
