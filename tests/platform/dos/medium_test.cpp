// Media given as files of every kind: told apart by their bytes, whatever their names;
// floppy images of the sector-level tools read through libdsk as the raw image reads;
// zip and 7z archives of a medium's folder or of one image, read in place, and refused
// when they hold links or names that leave their root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/images/floppy_formats.h"
#include "platform/dos/images/medium_kind.h"
#include "platform/dos/medium.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/platform/dos/images/media_tools.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::dos;
using images::MediumKind;

namespace {

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

const std::map<std::string, std::string> kFiles = {
    {"CLIP300.INF", "[clipart]\r\n"},      {"CLIPART/", ""},
    {"CLIPART/CAT.WMF", pattern(9000, 1)}, {"CLIPART/DOG.WMF", pattern(70000, 2)},
    {"CLIPART/README.TXT", "hello"},
};

// The files of a drive by DOS path, with their bytes ("<EIO>" for one that fails).
std::map<std::string, std::string> contents(Drive& d, const DosPath& dir = {}) {
    std::map<std::string, std::string> out;
    std::vector<Entry> entries;
    EXPECT_EQ(d.list(dir, entries), 0);
    for (const Entry& e : entries) {
        DosPath p = dir;
        p.push_back(e.name);
        std::string key;
        for (const std::string& c : p) {
            key += "\\" + c;
        }
        if (e.directory) {
            out.merge(contents(d, p));
            continue;
        }
        std::unique_ptr<File> f;
        EXPECT_EQ(d.open(p, DOS_OPEN_READ, f), 0) << key;
        std::string bytes;
        char buf[4000];
        long got;
        while (f && (got = f->read_at(bytes.size(), buf, sizeof buf)) > 0) {
            bytes.append(buf, static_cast<size_t>(got));
        }
        out[key] = f && got == 0 && bytes.size() == f->size() ? bytes : "<EIO>";
    }
    return out;
}

std::map<std::string, std::string> wanted() {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : kFiles) {
        if (name.back() != '/') {
            std::string key = "\\" + name;
            std::replace(key.begin(), key.end(), '/', '\\');
            out[key] = bytes;
        }
    }
    return out;
}

class Media : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string m = media_tools::missing(); !m.empty()) {
            GTEST_SKIP() << "needs " << m;
        }
        tree = tmp.path() / "tree";
        fs::create_directories(tree);
        for (const auto& [name, bytes] : kFiles) {
            if (name.back() == '/') {
                fs::create_directories(tree / name);
            } else {
                image_tools::write_bytes(tree / name, bytes);
            }
        }
    }

    std::unique_ptr<Drive> open(const fs::path& p, bool& floppy, std::string& reason) {
        return open_medium_drive(p, reason, floppy);
    }

    test_support::TempDir tmp;
    fs::path tree;
};

}  // namespace

// The kind comes from the bytes; a file of no kind is named by what it looks like.
TEST(MediumKind, IsToldByContentAndNamesWhatAnythingElseLooksLike) {
    std::string iso(40000, '\0');
    iso.replace(16 * 2048 + 1, 5, "CD001");
    std::string boot(512, '\0');
    boot[0] = '\xEB';
    std::string mbr(512, '\0');
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    struct Case {
        std::string head;
        std::string tail;
        MediumKind kind;
        const char* looks_like;
    } cases[] = {
        {boot, "", MediumKind::disk_image, ""},
        {mbr, "", MediumKind::disk_image, ""},
        {iso, "", MediumKind::disk_image, ""},
        {"FILE \"A.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n", "", MediumKind::cue, ""},
        {"CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"a.bin\"\n", "", MediumKind::toc, ""},
        {std::string(100, '\0'), std::string(100, '\0') + "NER5" + std::string(8, '\0'),
         MediumKind::nrg, ""},
        {"IMD 1.18: 25/12/2026\r\n\x1a", "", MediumKind::imd, ""},
        {std::string("TD\0\xc6", 4), "", MediumKind::teledisk, ""},
        {std::string("td\0\xc6", 4), "", MediumKind::teledisk, ""},
        {"CQ\x14\x00\x02", "", MediumKind::copyqm, ""},
        {"EXTENDED CPC DSK File\r\n", "", MediumKind::cpc_dsk, ""},
        {"PK\x03\x04", "", MediumKind::zip, ""},
        {"7z\xbc\xaf\x27\x1c\x00\x04", "", MediumKind::sevenzip, ""},
        {std::string("\0\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\0", 12), "", MediumKind::raw_cd,
         ""},
        {"", "", MediumKind::none, "an empty file"},
        {"%PDF-1.4\n", "", MediumKind::none, "a PDF document"},
        {"\x1f\x8b\x08", "", MediumKind::none, "a gzip-compressed file"},
        {"MZ\x90\x00", "", MediumKind::none, "a DOS or Windows program"},
        {"Rar!\x1a\x07", "", MediumKind::none, "a RAR archive"},
        {"just some notes\n", "", MediumKind::none, "text"},
        {"TRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n", "", MediumKind::none, "text"},
        {std::string("\0\0\0\1TRACK MODE1\n", 16), "", MediumKind::none,
         "data of no kind known here"},
        {std::string("\x01\x02\x03\x04", 4), "", MediumKind::none, "data of no kind known here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 12));
        std::string looks;
        uint64_t size = std::max(c.head.size(), c.tail.size());
        EXPECT_EQ(images::medium_kind(c.head, c.tail, size, looks), c.kind);
        EXPECT_EQ(looks, c.looks_like);
    }
}

// dsktrans writes each format from a raw floppy; each reads as the raw image does, goes to
// a floppy drive, and a DMF disk (21 sectors a track, 2 KB clusters) is a floppy too.
TEST_F(Media, FloppyImagesOfEveryToolReadAsTheRawImage) {
    struct Case {
        const char* what;
        std::vector<std::string> mkfs;
        unsigned kb;
        const char* type;  // dsktrans -otype, or nullptr for the raw image
    } cases[] = {
        {"a raw 1.44 MB image", {}, 1440, nullptr},
        {"ImageDisk", {}, 1440, "imd"},
        {"CopyQM", {}, 1440, "copyqm"},
        {"TeleDisk", {}, 1440, "tele"},
        {"a 720 KB ImageDisk", {"-f", "2", "-s", "2", "-r", "112"}, 720, "imd"},
        {"a DMF disk", {"-g", "2/21", "-s", "4", "-r", "16", "-M", "0xF0"}, 1680, nullptr},
        {"a DMF disk in ImageDisk",
         {"-g", "2/21", "-s", "4", "-r", "16", "-M", "0xF0"},
         1680,
         "imd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path img = tmp.path() / "disk.img";
        fs::remove(img);
        ASSERT_TRUE(image_tools::make_fat(img, c.mkfs, c.kb, kFiles));
        fs::path file = img;
        if (c.type) {
            file = tmp.path() / "disk.any";
            fs::remove(file);
            ASSERT_TRUE(media_tools::dsktrans(img, file, c.type));
        }
        bool floppy = false;
        std::string reason;
        auto d = open(file, floppy, reason);
        ASSERT_TRUE(d) << reason;
        EXPECT_TRUE(floppy);
        EXPECT_EQ(contents(*d), wanted());
        DriveSpace space;
        ASSERT_TRUE(d->space(space));
        EXPECT_EQ(space.total_bytes / space.cluster_bytes > 0, true);
        if (std::string(c.what).find("DMF") != std::string::npos) {
            EXPECT_EQ(space.cluster_bytes, 2048u);
        }
    }
}

// Our checks refuse an ImageDisk or CopyQM image whose tables or data run past the file,
// with the reason; a sector the image marks unreadable fails only the file that holds it.
TEST_F(Media, DamagedFloppyImagesAreRefusedOrFailOnlyWhereDamaged) {
    fs::path img = tmp.path() / "disk.img";
    ASSERT_TRUE(image_tools::make_fat(img, {}, 1440, kFiles));
    fs::path imd = tmp.path() / "disk.imd";
    ASSERT_TRUE(media_tools::dsktrans(img, imd, "imd"));
    std::string bytes = image_tools::read_bytes(imd);
    size_t first_track = bytes.find('\x1a') + 1;
    std::string reason;
    EXPECT_TRUE(images::check_imd(bytes, reason)) << reason;
    // Track 0 claims more sectors than its map and data hold: its table runs on past the
    // file when the file ends just after that header.
    std::string cut = bytes.substr(0, first_track + 5 + 4);
    EXPECT_FALSE(images::check_imd(cut, reason));
    EXPECT_EQ(reason, "the ImageDisk track 0's sector table runs past the end of the file");
    image_tools::write_bytes(tmp.path() / "cut.imd", cut);
    bool floppy = false;
    EXPECT_FALSE(open(tmp.path() / "cut.imd", floppy, reason));
    EXPECT_NE(reason.find("sector table runs past the end of the file"), std::string::npos);

    fs::path cqm = tmp.path() / "disk.cqm";
    ASSERT_TRUE(media_tools::dsktrans(img, cqm, "copyqm"));
    std::string q = image_tools::read_bytes(cqm);
    EXPECT_TRUE(images::check_copyqm(q, reason)) << reason;
    EXPECT_FALSE(images::check_copyqm(q.substr(0, q.size() - 1), reason));
    std::string sum = q;
    sum[0x10] = static_cast<char>(sum[0x10] + 1);
    EXPECT_FALSE(images::check_copyqm(sum, reason));
    EXPECT_EQ(reason, "the CopyQM header's checksum is wrong");

    // A sector of the file's data marked unreadable (status 0: no data) in the ImageDisk
    // image: that file fails, the others read. The image's data sectors are found by
    // their bytes: DOG.WMF's first bytes are in a sector of their own.
    std::string dog = pattern(70000, 2).substr(0, 512);
    size_t at = bytes.find(dog);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes[at - 1], '\x01');  // a normal sector
    std::string spoilt = bytes.substr(0, at - 1) + '\0' + bytes.substr(at + 512);
    image_tools::write_bytes(tmp.path() / "bad.imd", spoilt);
    auto d = open(tmp.path() / "bad.imd", floppy, reason);
    ASSERT_TRUE(d) << reason;
    auto got = contents(*d);
    auto want = wanted();
    want["\\CLIPART\\DOG.WMF"] = "<EIO>";
    EXPECT_EQ(got, want);
}

// An archive of the medium's folder reads as the folder, its INF at the top or one folder
// down; one of a single image reads as the image; compressed or stored, zip or 7z.
TEST_F(Media, ArchivesOfTheFolderOrOfOneImageReadAsTheMedium) {
    fs::path img = tmp.path() / "disk.img";
    ASSERT_TRUE(image_tools::make_fat(img, {}, 1440, kFiles));
    fs::path iso = tmp.path() / "disc.iso";
    ASSERT_TRUE(image_tools::make_iso(iso, tree, {"-quiet"}));
    fs::path down = tmp.path() / "down";
    fs::create_directories(down);
    fs::copy(tree, down / "ClipArt Disk", fs::copy_options::recursive);
    fs::path images = tmp.path() / "images";
    fs::create_directories(images);
    fs::copy(img, images / "disk1.img");
    fs::create_directories(tmp.path() / "cds");
    fs::copy(iso, tmp.path() / "cds" / "disc.iso");
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;
        bool floppy;
    } cases[] = {
        {"a zip of the folder",
         [&](const fs::path& a) { return media_tools::zip_dir(tree, a, false); }, false},
        {"a stored zip of the folder",
         [&](const fs::path& a) { return media_tools::zip_dir(tree, a, true); }, false},
        {"a zip of the folder one folder down",
         [&](const fs::path& a) { return media_tools::zip_dir(down, a, false); }, false},
        {"a 7z of the folder",
         [&](const fs::path& a) { return media_tools::sevenzip_dir(tree, a); }, false},
        {"a zip of a floppy image",
         [&](const fs::path& a) { return media_tools::zip_dir(images, a, false); }, true},
        {"a 7z of an ISO image",
         [&](const fs::path& a) { return media_tools::sevenzip_dir(tmp.path() / "cds", a); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path archive = tmp.path() / "medium.arc";
        fs::remove(archive);
        ASSERT_TRUE(c.make(archive));
        bool floppy = !c.floppy;
        std::string reason;
        auto d = open(archive, floppy, reason);
        ASSERT_TRUE(d) << reason;
        EXPECT_EQ(floppy, c.floppy);
        EXPECT_EQ(contents(*d), wanted());
        EXPECT_TRUE(d->readonly());
        std::unique_ptr<File> f;
        EXPECT_EQ(d->open({"CLIPART", "CAT.WMF"}, DOS_OPEN_READWRITE, f), DOSERR_WRITE_PROTECT);
    }
}

// Files of an archive read in any order, from any offset, and from several threads at
// once, as a copy's workers read them.
TEST_F(Media, ArchiveMembersReadInAnyOrderAndFromAnyOffset) {
    fs::path zip = tmp.path() / "m.zip";
    ASSERT_TRUE(media_tools::zip_dir(tree, zip, false));
    bool floppy = false;
    std::string reason;
    auto d = open(zip, floppy, reason);
    ASSERT_TRUE(d) << reason;
    std::unique_ptr<File> dog, cat;
    ASSERT_EQ(d->open({"CLIPART", "DOG.WMF"}, DOS_OPEN_READ, dog), 0);
    ASSERT_EQ(d->open({"CLIPART", "CAT.WMF"}, DOS_OPEN_READ, cat), 0);
    std::string want_dog = pattern(70000, 2);
    char buf[100];
    for (uint64_t at : {60000u, 100u, 69950u, 0u}) {
        ASSERT_EQ(dog->read_at(at, buf, sizeof buf),
                  static_cast<long>(std::min<uint64_t>(100, 70000 - at)));
        EXPECT_EQ(std::string(buf, std::min<uint64_t>(100, 70000 - at)), want_dog.substr(at, 100));
        ASSERT_EQ(cat->read_at(at % 9000, buf, 10), 10);
        EXPECT_EQ(std::string(buf, 10), pattern(9000, 1).substr(at % 9000, 10));
    }
    EXPECT_EQ(dog->read_at(70000, buf, sizeof buf), 0);
    // A member lies in no host file of its own: no descriptor, no direct copy.
    int fd = 0;
    uint64_t at = 0;
    EXPECT_EQ(dog->descriptor(), -1);
    EXPECT_FALSE(dog->host_extent(fd, at));
    Entry found;
    ASSERT_EQ(d->find({"CLIPART", "DOG.WMF"}, true, found), 0);
    EXPECT_EQ(found.name, "DOG.WMF");
    EXPECT_EQ(found.size, 70000u);
    EXPECT_FALSE(found.directory);
    EXPECT_EQ(d->find({"CLIPART", "NONE.WMF"}, true, found), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(d->find({"NONE", "DOG.WMF"}, true, found), DOSERR_PATH_NOT_FOUND);
    // The archive's space: its files' bytes in 2 KB clusters, nothing free.
    DriveSpace space;
    ASSERT_TRUE(d->space(space));
    uint64_t bytes = 0;
    for (const auto& [name, data] : wanted()) {
        bytes += data.size();
    }
    EXPECT_EQ(space.cluster_bytes, 2048u);
    EXPECT_EQ(space.total_bytes, (bytes + 2047) / 2048 * 2048);
    EXPECT_EQ(space.free_bytes, 0u);
    std::vector<std::thread> readers;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            if (contents(*d) == wanted()) {
                ++good;
            }
        });
    }
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(good.load(), 8);
}

// An archive is refused, with the reason, when its names would leave its root, when it
// holds a link, or when it holds neither a medium's folder nor one image; a member whose
// CRC fails reads as damaged, and only that member.
TEST_F(Media, ArchivesThatEscapeOrHoldLinksAreRefusedAndABadCrcFailsOneFile) {
    fs::path work = tmp.path() / "work";
    fs::create_directories(work / "sub");
    fs::copy(tree, work / "sub", fs::copy_options::recursive);
    image_tools::write_bytes(work / "evil.txt", "outside");
    fs::create_symlink("/etc/passwd", work / "sub" / "CLIPART" / "LINK.WMF");
    struct Case {
        const char* what;
        std::string cmd;  // run in work/sub
        const char* reason;
    } cases[] = {
        {"a name with ../", "zip -q -r ../a.zip . ../evil.txt",
         "names a file outside itself (../evil.txt)"},
        {"a link", "zip -q -r -y ../a.zip .", "holds a link (CLIPART/LINK.WMF)"},
        {"two images", "zip -q ../a.zip CLIPART/CAT.WMF CLIPART/DOG.WMF",
         "neither a medium's folder"},
        {"one file that is no image", "zip -q ../a.zip CLIPART/CAT.WMF",
         "the one file in the archive is not a disk image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(work / "a.zip");
        std::string cmd = "cd '" + (work / "sub").string() + "' && " + c.cmd + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        bool floppy = false;
        std::string reason;
        EXPECT_FALSE(open(work / "a.zip", floppy, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // The one image of an archive, stored with a byte changed: refused as damaged.
    fs::path img = tmp.path() / "disk1.img";
    ASSERT_TRUE(image_tools::make_fat(img, {}, 1440, kFiles));
    fs::path one = tmp.path() / "one";
    fs::create_directories(one);
    fs::copy(img, one / "disk1.img");
    fs::path image_zip = tmp.path() / "image.zip";
    ASSERT_TRUE(media_tools::zip_dir(one, image_zip, true));
    std::string zipped = image_tools::read_bytes(image_zip);
    size_t dog_at = zipped.find(pattern(70000, 2).substr(0, 64));
    ASSERT_NE(dog_at, std::string::npos);
    zipped[dog_at + 100] = static_cast<char>(zipped[dog_at + 100] ^ 0x55);
    image_tools::write_bytes(image_zip, zipped);
    {
        bool floppy = false;
        std::string reason;
        EXPECT_FALSE(open(image_zip, floppy, reason));
        EXPECT_NE(reason.find("the disk image in the archive is damaged"), std::string::npos)
            << reason;
    }

    // A stored member with one byte changed: the library's CRC check fails it at its end.
    fs::remove(work / "sub" / "CLIPART" / "LINK.WMF");
    fs::path zip = tmp.path() / "stored.zip";
    ASSERT_TRUE(media_tools::zip_dir(tree, zip, true));
    std::string bytes = image_tools::read_bytes(zip);
    size_t at = bytes.find(pattern(70000, 2).substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 30000] = static_cast<char>(bytes[at + 30000] ^ 0x55);
    image_tools::write_bytes(zip, bytes);
    bool floppy = false;
    std::string reason;
    auto d = open(zip, floppy, reason);
    ASSERT_TRUE(d) << reason;
    auto want = wanted();
    want["\\CLIPART\\DOG.WMF"] = "<EIO>";
    EXPECT_EQ(contents(*d), want);
}

// Our walk over an ImageDisk image: every table and sector within the file, every value
// one the format has; a hand-made track of two sectors, then each fault in turn.
TEST(ImageDiskCheck, RefusesATableOrSectorPastTheFileAndValuesOfNoImageDisk) {
    const std::string head = "IMD 1.18: 25/12/2026 12:00:00\r\nclip art\x1a";
    // mode 5, cylinder 0, head 0, 2 sectors of 512 bytes (size code 2); the map; a normal
    // sector and a compressed one.
    auto track = [](uint8_t mode, uint8_t head_byte, uint8_t size, std::string maps,
                    std::string sectors) {
        return std::string{static_cast<char>(mode), '\0', static_cast<char>(head_byte), '\2',
                           static_cast<char>(size)} +
               maps + sectors;
    };
    const std::string normal = '\1' + std::string(512, 'x');
    const std::string packed = std::string("\2") + 'y';
    struct Case {
        const char* what;
        std::string body;
        const char* reason;  // "" when it passes
    } cases[] = {
        {"two sectors", track(5, 0, 2, "\1\2", normal + packed), ""},
        {"cylinder and head maps",
         track(5, 0xC0, 2, std::string("\1\2\0\0\0\0", 6), normal + packed), ""},
        {"sizes of their own",
         track(5, 0, 0xFF, std::string("\1\2") + std::string("\0\2\0\1", 4),
               normal + '\1' + std::string(256, 'z')),
         ""},
        {"an unavailable sector", track(5, 0, 2, "\1\2", std::string(1, '\0') + packed), ""},
        {"the map cut", track(5, 0, 2, "\1", ""), "sector table runs past the end of the file"},
        {"the head map cut", track(5, 0x40, 2, "\1\2\0", ""),
         "sector table runs past the end of the file"},
        {"the size table cut", track(5, 0, 0xFF, "\1\2\0", ""),
         "sector table runs past the end of the file"},
        {"a sector cut", track(5, 0, 2, "\1\2", normal + '\1' + std::string(511, 'y')),
         "sectors run past the end of the file"},
        {"a status missing", track(5, 0, 2, "\1\2", normal),
         "sectors run past the end of the file"},
        {"a mode past 5", track(6, 0, 2, "\1\2", normal + packed),
         "values ImageDisk does not write"},
        {"head 2", track(5, 2, 2, "\1\2", normal + packed), "values ImageDisk does not write"},
        {"size code 7", track(5, 0, 7, "\1\2", normal + packed), "values ImageDisk does not write"},
        {"a sector of size 0", track(5, 0, 0xFF, std::string("\1\2") + std::string(4, '\0'), ""),
         "sector size ImageDisk does not write"},
        {"a status past 8", track(5, 0, 2, "\1\2", normal + "\x09y"),
         "a sector of an unknown kind"},
        {"a header cut", std::string("\5\0\0", 3), "header runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        bool ok = images::check_imd(head + c.body, reason);
        EXPECT_EQ(ok, *c.reason == '\0') << reason;
        if (!ok) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_NE(reason.find("track 0"), std::string::npos) << reason;
        }
    }
    std::string reason;
    EXPECT_FALSE(images::check_imd("IMD 1.18 no end", reason));
    EXPECT_FALSE(images::check_imd("IMX ", reason));
    // More tracks than a floppy has.
    std::string many = head;
    for (int i = 0; i < 201; ++i) {
        many += track(5, 0, 2, "\1\2", packed + packed);
    }
    EXPECT_FALSE(images::check_imd(many, reason));
    EXPECT_EQ(reason, "the ImageDisk image has more tracks than a floppy");
    // Sectors of 8 KB (size code 6) are ImageDisk's largest, one of its own size more is
    // none; three tracks of 255 such sectors hold more than a floppy.
    std::string big = head;
    std::string track_of_8k = std::string("\5\0\0\xFF\6", 5) + std::string(255, '\1');
    for (int i = 0; i < 255; ++i) {
        track_of_8k += packed;
    }
    EXPECT_TRUE(images::check_imd(head + track_of_8k, reason)) << reason;
    for (int i = 0; i < 3; ++i) {
        big += track_of_8k;
    }
    EXPECT_FALSE(images::check_imd(big, reason));
    EXPECT_EQ(reason, "the ImageDisk image holds more than a floppy");
    std::string odd = head + std::string("\5\0\0\1\xFF\1\x01\x20", 8) + packed;
    EXPECT_FALSE(images::check_imd(odd, reason));
    EXPECT_NE(reason.find("sector size ImageDisk does not write"), std::string::npos) << reason;
}

// Our walk over a CopyQM image: the header's checksum and layout, the comment, and the
// run-length blocks, which must lie in the file and decode to no more than the disk.
TEST(CopyQmCheck, RefusesABadHeaderOrBlocksPastTheFileOrTheDisk) {
    // 512-byte sectors, 2 a track, 1 head, 1 cylinder: a disk of 1024 bytes.
    auto image = [](uint16_t sector, uint16_t per_track, uint16_t heads, uint8_t cylinders,
                    uint16_t comment, const std::string& blocks) {
        std::string h(133, '\0');
        h.replace(0, 3, "CQ\x14");
        auto put16 = [&](size_t at, uint16_t v) {
            h[at] = static_cast<char>(v & 0xFF);
            h[at + 1] = static_cast<char>(v >> 8);
        };
        put16(0x03, sector);
        put16(0x10, per_track);
        put16(0x12, heads);
        h[0x5A] = static_cast<char>(cylinders);
        put16(0x6F, comment);
        uint8_t sum = 0;
        for (size_t i = 0; i < 132; ++i) {
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(h[i]));
        }
        h[132] = static_cast<char>(-sum);
        return h + std::string(comment, 'c') + blocks;
    };
    auto run = [](int16_t n, const std::string& bytes) {
        return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)} + bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a whole disk", image(512, 2, 1, 1, 3, run(24, std::string(24, 'a')) + run(-1000, "b")),
         ""},
        {"fewer bytes than the disk", image(512, 2, 1, 1, 0, run(-10, "b")), ""},
        {"more than the disk", image(512, 2, 1, 1, 0, run(-1025, "b")), "more than its disk holds"},
        {"a literal block cut", image(512, 2, 1, 1, 0, run(10, "abc")), "cut inside a block"},
        {"a repeat without its byte", image(512, 2, 1, 1, 0, run(-10, "")), "cut inside a block"},
        {"half a length", image(512, 2, 1, 1, 0, "\x05"), "cut inside a block"},
        {"the comment past the end", image(512, 2, 1, 1, 40, "").substr(0, 150),
         "comment runs past"},
        {"a sector of 3000 bytes", image(3000, 2, 1, 1, 0, ""), "not a floppy's"},
        {"no sectors a track", image(512, 0, 1, 1, 0, ""), "not a floppy's"},
        {"three heads", image(512, 2, 3, 1, 0, ""), "not a floppy's"},
        {"no cylinders", image(512, 2, 1, 0, 0, ""), "not a floppy's"},
        {"more than a floppy", image(4096, 64, 2, 255, 0, ""), "not a floppy's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        bool ok = images::check_copyqm(c.bytes, reason);
        EXPECT_EQ(ok, *c.reason == '\0') << reason;
        if (!ok) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
    std::string reason;
    std::string bad = image(512, 2, 1, 1, 0, "");
    bad[132] = static_cast<char>(bad[132] + 1);
    EXPECT_FALSE(images::check_copyqm(bad, reason));
    EXPECT_EQ(reason, "the CopyQM header's checksum is wrong");
    EXPECT_FALSE(images::check_copyqm(std::string("CQ\x14", 3), reason));
}
