// Installs from disk images of the original media through the real executable: the same
// files and the same transcript as from a folder, a floppy image in drive A: with the
// cache probe asking about it, damaged images reported file by file, and an image drive
// refusing to be written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/images/image_volume.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::Json;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::Sandbox;

namespace {

const char kAnswers[] = "dialog ok\nbox no\n";
const char kNotComplete[] = "Installation not complete. Installation exiting...";
const char kError[] = "There was an error in the installation.  Installation exiting...";

// The sample medium, its names in upper case as they are on the original disks.
fs::path make_medium(const Sandbox& box) {
    fs::path made = box.root() / "made";
    std::string cmd =
        std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" + made.string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::path medium = box.root() / "medium";
    for (const auto& e : fs::recursive_directory_iterator(made)) {
        std::string rel = e.path().lexically_relative(made).string();
        for (char& c : rel) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (e.is_directory()) {
            fs::create_directories(medium / rel);
        } else {
            fs::copy_file(e.path(), medium / rel);
            fs::last_write_time(medium / rel, e.last_write_time());
        }
    }
    return medium;
}

// A FAT image of the medium (mkfs.fat options, size in KB), its times kept.
bool make_fat(const fs::path& image, const fs::path& medium, std::vector<std::string> options,
              unsigned kb) {
    std::vector<std::string> mkfs = {image_tools::find_tool("mkfs.fat"), "-C"};
    mkfs.insert(mkfs.end(), options.begin(), options.end());
    mkfs.push_back(image.string());
    mkfs.push_back(std::to_string(kb));
    if (!image_tools::run(mkfs)) {
        return false;
    }
    std::vector<std::string> copy = {image_tools::find_tool("mcopy"), "-s", "-m", "-i",
                                     image.string()};
    // The root's files go first, so that the clip art lies last on the disk.
    std::vector<fs::path> files, dirs;
    for (const auto& e : fs::directory_iterator(medium)) {
        (e.is_directory() ? dirs : files).push_back(e.path());
    }
    for (const auto* list : {&files, &dirs}) {
        for (const fs::path& p : *list) {
            copy.push_back(p.string());
        }
    }
    copy.push_back("::/");
    return image_tools::run(copy, {"MTOOLS_SKIP_CHECK=1"});
}

bool make_iso(const fs::path& image, const fs::path& medium, bool joliet) {
    std::vector<std::string> options = {"-quiet"};
    if (joliet) {
        options.push_back("-J");
    }
    return image_tools::make_iso(image, medium, options);
}

// Every file below dir with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out[e.path().lexically_relative(dir).string() + (e.is_directory() ? "/" : "")] =
            e.is_regular_file() ? read_file(e.path()) : "";
    }
    return out;
}

// The transcript's lines with the source drive written as D: and without the cache
// probe's interrupts, which only a floppy drive meets.
std::vector<std::string> normalized(const RunResult& r, char drive) {
    std::vector<std::string> out;
    std::string from = std::string(1, drive) + ":\\\\";
    for (const Json& e : r.events) {
        if (e["ev"].string == "int2f") {
            continue;
        }
        std::string line = e.dump();
        for (size_t at = line.find(from); at != std::string::npos;
             at = line.find(from, at + from.size())) {
            line.replace(at, from.size(), "D:\\\\");
        }
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> box_texts(const RunResult& r) {
    std::vector<std::string> out;
    for (const Json& e : r.of("msgbox")) {
        out.push_back(e["text"].string);
    }
    return out;
}

bool tools_missing() {
    return !image_tools::missing_tool({"mkfs.fat", "mcopy", "xorriso"}).empty();
}

#define SKIP_WITHOUT_TOOLS()                                                                     \
    if (tools_missing()) {                                                                       \
        GTEST_SKIP() << "needs " << image_tools::missing_tool({"mkfs.fat", "mcopy", "xorriso"}); \
    }

}  // namespace

// Each kind of image, given as the first word or mapped in machine.ini, installs what the
// folder does, byte for byte and with the medium's times, in the same run.
TEST(ImageInstall, EveryKindOfImageInstallsWhatTheFolderDoes) {
    SKIP_WITHOUT_TOOLS();
    Sandbox reference;
    fs::path folder = make_medium(reference);
    RunResult want = reference.run({.args = {folder.string()}, .answers = kAnswers});
    ASSERT_EQ(want.code, 0) << want.err;
    const auto want_tree = tree(reference.home() / "drive_c");
    ASSERT_GT(want_tree.size(), 40u);

    struct Case {
        const char* what;
        std::function<bool(const fs::path& image, const fs::path& medium)> make;
        const char* ini;  // machine.ini, or nullptr: the default
        bool first_word;  // the image is the first word, else machine.ini maps it
        char drive;
    } cases[] = {
        {"an ISO image", [](const fs::path& i, const fs::path& m) { return make_iso(i, m, false); },
         nullptr, true, 'D'},
        {"an ISO image with Joliet names",
         [](const fs::path& i, const fs::path& m) { return make_iso(i, m, true); }, nullptr, true,
         'D'},
        {"a 1.44 MB floppy",
         [](const fs::path& i, const fs::path& m) { return make_fat(i, m, {}, 1440); }, nullptr,
         true, 'A'},
        {"a 360 KB floppy with A: taken",
         [](const fs::path& i, const fs::path& m) {
             return make_fat(i, m, {"-f", "2", "-r", "112", "-s", "2"}, 360);
         },
         "[drives]\nC = drive_c\nA = drive_c\n", true, 'B'},
        {"a floppy with A: and B: taken",
         [](const fs::path& i, const fs::path& m) { return make_fat(i, m, {}, 1440); },
         "[drives]\nC = drive_c\nA = drive_c\nB = drive_c\n", true, 'D'},
        {"a FAT16 disk",
         [](const fs::path& i, const fs::path& m) {
             return make_fat(i, m, {"-F", "16", "-s", "1"}, 4096);
         },
         nullptr, true, 'D'},
        {"a FAT16 disk in machine.ini",
         [](const fs::path& i, const fs::path& m) {
             return make_fat(i, m, {"-F", "16", "-s", "1"}, 4096);
         },
         "[drives]\nC = drive_c\nE = images/medium.img\n", false, 'E'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        fs::create_directories(box.home() / "images");
        fs::path image = box.home() / "images" / "medium.img";
        ASSERT_TRUE(c.make(image, medium));
        RunOptions options{.answers = kAnswers};
        if (c.ini) {
            box.machine_ini(c.ini);
        }
        options.args = {c.first_word ? image.string() : std::string(1, c.drive) + ":\\"};
        RunResult r = box.run(options);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.events.front()["cmdline"].string, std::string(1, c.drive) + ":\\");
        auto got_tree = tree(box.home() / "drive_c");
        if (!c.first_word) {
            got_tree.erase("images/");
            got_tree.erase("images/medium.img");
        }
        EXPECT_EQ(got_tree, want_tree);
        EXPECT_EQ(normalized(r, c.drive), normalized(want, 'D'));
        // The times are the medium's, to the two seconds a FAT entry holds.
        fs::path got = box.home() / "drive_c" / "CLIPART" / "BUS01" / "BUS01A.WMF";
        auto skew =
            fs::last_write_time(got) - fs::last_write_time(medium / "CLIPART" / "BUS01A.WMF");
        EXPECT_LE(std::chrono::abs(skew), std::chrono::seconds(2));
        // The cache probe asks about a floppy in its own drive, and about no other drive.
        auto probes = r.of("int2f");
        if (c.drive == 'A' || c.drive == 'B') {
            ASSERT_EQ(probes.size(), 2u);
            EXPECT_EQ(probes[0]["bx"].integer(), 0);  // the installation check
            EXPECT_EQ(probes[1]["bx"].integer(), 3);  // the drive's status
            EXPECT_EQ(probes[1]["bp"].integer(), c.drive - 'A');
        } else {
            EXPECT_TRUE(probes.empty());
        }
    }
}

// A file the image damages is a read error the user may retry or cancel; retrying reads
// it again and fails again, cancelling ends the installation incomplete, with nothing of
// the damaged file installed.
TEST(ImageInstall, ADamagedImageAsksToRetryAndEndsIncomplete) {
    SKIP_WITHOUT_TOOLS();
    using image_tools::Fat;
    // The cluster count of a floppy filled to its end.
    auto clusters = [](const std::string& img, const Fat& fat) {
        return static_cast<uint32_t>((img.size() - fat.data_offset) / fat.cluster);
    };
    struct Case {
        const char* what;
        // Damages the image's bytes; the file lies at file_at.
        std::function<void(std::string& image, uint64_t file_at, uint64_t size)> damage;
        bool iso;
        char drive;
        bool whole_folder = false;  // every file of the folder is damaged, not one
    } cases[] = {
        {"a FAT chain that loops",
         [](std::string& img, uint64_t at, uint64_t) {
             Fat fat = image_tools::fat_of(img);
             uint32_t c = fat.cluster_of(at);
             image_tools::set_fat_entry(img, fat, c, c);
         },
         false, 'A'},
        {"a FAT chain through a cluster past the end",
         [&](std::string& img, uint64_t at, uint64_t) {
             Fat fat = image_tools::fat_of(img);
             image_tools::set_fat_entry(img, fat, fat.cluster_of(at), clusters(img, fat) + 7);
         },
         false, 'A'},
        {"a floppy image cut inside the file",
         [](std::string& img, uint64_t at, uint64_t size) { img.resize(at + size / 2); }, false,
         'A'},
        // The folder's chain goes on into the floppy's last cluster, which the cut image
        // no longer holds: the folder runs off the image, and its files with it.
        {"a folder that runs off the image",
         [&](std::string& img, uint64_t, uint64_t) {
             Fat fat = image_tools::fat_of(img);
             size_t entry = image_tools::find_dir_entry(img, "CLIPART    ");
             uint32_t c = static_cast<unsigned char>(img[entry + 26]) |
                          static_cast<unsigned char>(img[entry + 27]) << 8;
             while (image_tools::fat_entry(img, fat, c) < 0xFF8) {
                 c = image_tools::fat_entry(img, fat, c);
             }
             uint32_t last = clusters(img, fat) + 1;
             image_tools::set_fat_entry(img, fat, c, last);
             image_tools::set_fat_entry(img, fat, last, 0xFFF);
             img.resize(fat.data_offset + uint64_t{last - 2} * fat.cluster);
         },
         false, 'A', true},
        {"an ISO whose file's extent runs past its end",
         [](std::string& img, uint64_t at, uint64_t size) { img.resize(at + size / 2); }, true,
         'D'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        fs::path image = box.root() / "medium.img";
        // The damage goes to the file that lies last in the image, so that a cut there
        // leaves every other file whole; 4 KB clusters keep each folder in one cluster,
        // before the files.
        ASSERT_TRUE(c.iso ? make_iso(image, medium, false)
                          : make_fat(image, medium, {"-s", "8"}, 1440));
        std::string why;
        auto volume = platform::dos::images::open_image_file(image, why);
        ASSERT_TRUE(volume) << why;
        platform::dos::images::NodeId dir, last = 0;
        ASSERT_EQ(volume->resolve("\\CLIPART", dir), 0);
        std::vector<platform::dos::images::NodeId> ids;
        ASSERT_EQ(volume->list(dir, ids), 0);
        uint64_t at = 0;
        for (auto id : ids) {
            std::optional<uint64_t> extent = volume->contiguous_extent(id);
            ASSERT_TRUE(extent);
            if (*extent >= at) {
                at = *extent;
                last = id;
            }
        }
        std::string name = volume->entry(last).name;
        std::string bytes = read_file(image);
        c.damage(bytes, at, volume->entry(last).size);
        volume.reset();
        image_tools::write_bytes(image, bytes);

        RunResult r = box.run({.args = {image.string()},
                               .answers = "dialog ok\nbox retry ~ Cannot read\n"
                                          "box cancel ~ Cannot read\nbox ok\n"});
        EXPECT_EQ(r.code, test_support::kExitIncomplete) << r.err;
        std::string cannot = "Cannot read " + std::string(1, c.drive) + ":\\CLIPART\\" +
                             (c.whole_folder ? "" : name + ":");
        std::vector<std::string> texts = box_texts(r);
        ASSERT_EQ(texts.size(), 3u) << r.transcript;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(texts[i].rfind(cannot, 0), 0u) << texts[i];
            EXPECT_NE(texts[i].find("\nInput/output error"), std::string::npos) << texts[i];
        }
        EXPECT_EQ(texts[2], kNotComplete);
        EXPECT_EQ(r.of("msgbox").front()["flags"].integer(), 0x35);  // Retry/Cancel
        // What was installed is the medium's, to the byte, and the damaged file is not.
        for (const auto& e : fs::recursive_directory_iterator(box.home() / "drive_c")) {
            if (e.is_regular_file()) {
                EXPECT_NE(e.path().filename(), name);
                EXPECT_EQ(read_file(e.path()), read_file(medium / "CLIPART" / e.path().filename()))
                    << e.path();
            }
        }
    }
}

// An image drive is a write-protected disk: the toolkit cannot make a folder on it or
// find it writable, and a destination there is the program's message for a folder it
// cannot create.
TEST(ImageInstall, AnImageDriveIsNeverWritten) {
    SKIP_WITHOUT_TOOLS();
    Sandbox box;
    fs::path medium = make_medium(box);
    fs::path image = box.root() / "medium.iso";
    ASSERT_TRUE(make_iso(image, medium, false));
    std::string before = read_file(image);
    box.machine_ini("[drives]\nC = drive_c\nD = " + image.string() + "\n");
    RunResult r = box.run({.args = {"D:\\"}, .answers = "dialog ok D:\\NEW\nbox ok\nbox ok\n"});
    EXPECT_EQ(r.code, test_support::kExitFailed) << r.err;
    EXPECT_EQ(box_texts(r),
              (std::vector<std::string>{
                  "Could not create Clipart directory. Check the path or rights.", kError}));
    bool refused = false;
    for (const Json& e : r.of("call")) {
        if (e["lib"].string == "MSINSSTF" &&
            (e["ord"].integer() == 8 || e["ord"].integer() == 59)) {
            EXPECT_EQ(e["result"].integer(), 0) << e.dump();
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(r.of("copy").empty());
    EXPECT_EQ(read_file(image), before);
}

// A host file that is no image the drives read is no medium: the word reaches the program
// as it was typed, and no drive is made of it.
TEST(ImageInstall, AFileThatIsNoImageIsPassedOnAsTyped) {
    Sandbox box;
    fs::path file = box.file("notes/readme.txt", std::string(4096, 'x'));
    RunResult r = box.run({.args = {file.string()}, .answers = test_support::kEndAtDialog});
    EXPECT_EQ(r.code, test_support::kExitEnded) << r.err;
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front()["cmdline"].string, file.string());
}

// A first word naming a file that presents itself as an image (by its name or its first
// bytes) which the readers refuse ends the run as a bad machine.ini drive does: status 101
// and what the reader found, never the host path handed to the program as a DOS path.
TEST(ImageInstall, AnImageTheReadersRefuseIsNamedWithTheirReason) {
    Sandbox box;
    std::string bad_boot(1474560, '\0');
    bad_boot.replace(0, 3, "\xEB\x3C\x90");
    bad_boot[11] = static_cast<char>(1000 & 0xFF);
    bad_boot[12] = static_cast<char>(1000 >> 8);
    bad_boot[510] = 0x55;
    bad_boot[511] = static_cast<char>(0xAA);
    std::string far_root = image_tools::iso_descriptors(19, 5000, 2048);
    far_root.resize(19 * 2048);
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a bad boot sector", "disks/disk1.img", bad_boot, "sector size is not 512 to 4096"},
        {"a boot sector in a file of another name", "disks/disk1.bin", bad_boot,
         "sector size is not 512 to 4096"},
        {"a disc whose root lies past its end", "disks/cd.iso", far_root,
         "root directory lies past its end"},
        {"an empty file", "disks/empty.img", "", "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path file = box.file(c.name, c.bytes);
        RunResult r = box.run({.args = {file.string()}, .answers = test_support::kEndAtDialog});
        EXPECT_EQ(r.code, 101) << r.err;
        EXPECT_NE(r.err.find("clipsetup: image file " + file.string() + " cannot be read: "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(r.of("msgbox").empty());
    }
}

// A read error in the FAT refuses the image, with that reason, instead of opening a volume
// whose every file would read as damaged.
TEST(ImageInstall, AReadErrorInTheFatRefusesTheImage) {
    SKIP_WITHOUT_TOOLS();
    const fs::path shim = fs::path(CLIPSETUP_BINARY_DIR) / "tests/faults/fault_shim.so";
    if (!fs::exists(shim)) {
        GTEST_SKIP() << "the fault shim is not built: " << shim;
    }
    Sandbox box;
    fs::path image = box.root() / "fat.img";
    ASSERT_TRUE(image_tools::make_fat(image, {}, 1440, {{"README.TXT", "clip art"}}));
    const char* asan = std::getenv("ASAN_OPTIONS");
    fs::path log = box.root() / "faults.log";
    // The boot sector reads; the FAT, read next, fails.
    RunResult r = box.run(
        {.args = {image.string()},
         .answers = test_support::kEndAtDialog,
         .env = {{"LD_PRELOAD", shim.string()},
                 {"CLIPFAULT_RULES", "call=pread*,errno=EIO,after=1,path=*/fat.img"},
                 {"CLIPFAULT_LOG", log.string()},
                 {"ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                      "verify_asan_link_order=0"}}});
    EXPECT_EQ(r.code, 101) << r.err;
    EXPECT_NE(r.err.find("cannot be read: the FAT cannot be read"), std::string::npos) << r.err;
    EXPECT_FALSE(read_file(log).empty());
}
