// Installs through the real executable from the medium in every form people keep it in:
// CD images as .cue/.bin, .toc and .nrg, floppy images of the sector-level tools, zip and
// 7z archives of the folder or of one image. Each installs what the folder does, to the
// byte and with its times; each damaged form ends with a clear message or the copy's
// Retry/Cancel box for the damaged file alone, and nothing is written outside the
// destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/images/image_volume.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/platform/dos/images/media_tools.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::Sandbox;

namespace {

// Both the reference run and the runs compared with it are given these same answers, so a
// difference between the installed trees comes from the medium and not from the replies.
const char kAnswers[] = "dialog ok\nbox no\n";
// The last box expected after a copy is cancelled; it is compared as a whole string.
const char kNotComplete[] = "Installation not complete. Installation exiting...";

// The sample medium, its names in upper case as they are on the original disks.
fs::path make_medium(const fs::path& where) {
    // The tool writes into a scratch folder first, because the names have to be changed on the way
    // to the final one. The folder returned has a space in its name, so every command line and
    // image path built from it has to cope with one.
    fs::path made = where / "made";
    std::string cmd =
        std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" + made.string() + "' >/dev/null";
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a path. A failed tool marks the test failed, but the code
    // below still runs.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::path medium = where / "CLIPART DISC";
    // The recursive iterator gives a directory before what it holds, so create_directories has
    // made the parent by the time a file inside it is copied.
    for (const auto& e : fs::recursive_directory_iterator(made)) {
        std::string rel = e.path().lexically_relative(made).string();
        for (char& c : rel) {
            // The whole relative path is converted at once, as toupper leaves the separators
            // alone: clipart/bus01a.wmf becomes CLIPART/BUS01A.WMF. The cast to unsigned char is
            // needed because toupper is undefined for negative values other than EOF.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (e.is_directory()) {
            fs::create_directories(medium / rel);
        } else {
            fs::copy_file(e.path(), medium / rel);
            // copy_file does not carry the modification time over. Without this line the files
            // would get the time of the test run, and the check of installed times would no longer
            // be against the sample's own.
            fs::last_write_time(medium / rel, e.last_write_time());
        }
    }
    fs::remove_all(made);
    return medium;
}

// A floppy image of the medium, its times kept.
bool make_floppy(const fs::path& image, const fs::path& medium, std::vector<std::string> options,
                 unsigned kb) {
    // With -C mkfs.fat creates the image file itself, and the size in KB must then be the last
    // argument, after the image name. The caller's options go in between.
    std::vector<std::string> mkfs = {image_tools::find_tool("mkfs.fat"), "-C"};
    mkfs.insert(mkfs.end(), options.begin(), options.end());
    mkfs.push_back(image.string());
    mkfs.push_back(std::to_string(kb));
    // For mcopy, -s copies folders with their contents and -m keeps the modification times.
    std::vector<std::string> copy = {image_tools::find_tool("mcopy"), "-s", "-m", "-i",
                                     image.string()};
    // Only the top entries are listed, since -s descends by itself. The medium's contents thus
    // land in the floppy's root, without the name of the folder that holds them.
    for (const auto& e : fs::directory_iterator(medium)) {
        copy.push_back(e.path().string());
    }
    copy.push_back("::/");
    // mcopy runs only if the image was made. MTOOLS_SKIP_CHECK turns off the mtools sanity checks
    // that can reject a disk of unusual layout.
    return image_tools::run(mkfs) && image_tools::run(copy, {"MTOOLS_SKIP_CHECK=1"});
}

// Every file below dir with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    // Directories are entered with a trailing slash and no bytes, so comparing two of these maps
    // also finds a missing empty folder, or a file where a folder should be. Times are not part of
    // it.
    std::map<std::string, std::string> out;
    // A folder that was never created counts as empty. The iterator would throw on it, and the
    // refusal test asks about a drive_c that may not exist.
    if (!fs::exists(dir)) {
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out[e.path().lexically_relative(dir).string() + (e.is_directory() ? "/" : "")] =
            e.is_regular_file() ? read_file(e.path()) : "";
    }
    return out;
}

// The names below dir but for the machine directory's and the run's own files.
std::vector<std::string> names_below(const fs::path& dir) {
    // The names come out of a map and are therefore sorted, which std::set_difference requires of
    // both its inputs.
    std::vector<std::string> out;
    for (const auto& [name, bytes] : tree(dir)) {
        // rfind with position 0 can match only at the start, so it is a prefix test: it drops the
        // entry home/ and everything below it, but not a home folder deeper down.
        if (name.rfind("home/", 0) != 0 && name != "answers.txt" && name != "transcript.jsonl" &&
            name != "stdout.txt" && name != "stderr.txt") {
            out.push_back(name);
        }
    }
    return out;
}

std::vector<std::string> box_texts(const RunResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.of("msgbox")) {
        out.push_back(e["text"].string);
    }
    return out;
}

// The medium's forms, each made in dir from the folder and an ISO of it: the file to
// name, and the drive it must land on.
struct Form {
    // Shown by SCOPED_TRACE, so that a failure inside the loop tells which form it belongs to.
    const char* what;
    // Gets an empty working folder and may leave intermediate files there; only the path it
    // returns is given to the executable.
    std::function<fs::path(const fs::path& dir, const fs::path& medium, const fs::path& iso)> make;
    // Compared with the command line the run reports, as in D:\. In the list below, CD images and
    // archives of a folder or an ISO expect D, floppy images and an archive of one expect A.
    char drive;
};

// Writes the track and the sheet describing it side by side in dir and returns the sheet. raw and
// cue_mode describe the same sectors and must agree: Raw::mode1 goes with MODE1/2352, Raw::cooked
// with MODE1/2048.
fs::path cd_form(const fs::path& dir, const fs::path& iso, media_tools::Raw raw, const char* bin,
                 const char* cue_mode) {
    EXPECT_TRUE(media_tools::write_track(iso, dir / bin, raw));
    fs::path cue = dir / "CLIPART.CUE";
    media_tools::write_cue(cue, bin, cue_mode);
    return cue;
}

std::vector<Form> forms() {
    using media_tools::Raw;
    return {
        {"a .cue and its .bin of raw Mode 1 sectors",
         [](auto& d, auto&, auto& iso) {
             return cd_form(d, iso, Raw::mode1, "CLIPART.BIN", "MODE1/2352");
         },
         'D'},
        {"a .cue naming a .bin of Mode 2 sectors of another name",
         [](auto& d, auto&, auto& iso) {
             // The sheet is still CLIPART.CUE, so the track can be found only through the name
             // written inside it, which here has spaces and parentheses.
             return cd_form(d, iso, Raw::mode2_form1, "Clip Art (1995).bin", "MODE2/2352");
         },
         'D'},
        {"a .cue of 2048-byte sectors",
         [](auto& d, auto&, auto& iso) {
             return cd_form(d, iso, Raw::cooked, "CLIPART.BIN", "MODE1/2048");
         },
         'D'},
        {"a cdrdao .toc of raw sectors",
         [](auto& d, auto&, auto& iso) {
             EXPECT_TRUE(media_tools::write_track(iso, d / "clipart.bin", Raw::mode1));
             media_tools::write_toc(d / "clipart.toc", "clipart.bin", "MODE1_RAW");
             return d / "clipart.toc";
         },
         'D'},
        {"a Nero image",
         [](auto& d, auto&, auto& iso) {
             EXPECT_TRUE(media_tools::write_nrg(iso, d / "clipart.nrg", false));
             return d / "clipart.nrg";
         },
         'D'},
        {"a Nero image of Mode 2 sectors",
         [](auto& d, auto&, auto& iso) {
             EXPECT_TRUE(media_tools::write_nrg(iso, d / "clipart.nrg", true));
             return d / "clipart.nrg";
         },
         'D'},
        {"an ImageDisk floppy",
         [](auto& d, auto& m, auto&) {
             // The sector-level forms start from a plain FAT image, which dsktrans converts. The
             // plain image stays in the folder, but only the converted one is named to the
             // executable.
             EXPECT_TRUE(make_floppy(d / "disk.img", m, {}, 1440));
             EXPECT_TRUE(media_tools::dsktrans(d / "disk.img", d / "DISK1.IMD", "imd"));
             return d / "DISK1.IMD";
         },
         'A'},
        {"a CopyQM floppy",
         [](auto& d, auto& m, auto&) {
             EXPECT_TRUE(make_floppy(d / "disk.img", m, {}, 1440));
             EXPECT_TRUE(media_tools::dsktrans(d / "disk.img", d / "disk1.cqm", "copyqm"));
             return d / "disk1.cqm";
         },
         'A'},
        {"a TeleDisk floppy",
         [](auto& d, auto& m, auto&) {
             EXPECT_TRUE(make_floppy(d / "disk.img", m, {}, 1440));
             EXPECT_TRUE(media_tools::dsktrans(d / "disk.img", d / "disk1.td0", "tele"));
             return d / "disk1.td0";
         },
         'A'},
        {"a DMF floppy",
         [](auto& d, auto& m, auto&) {
             // The DMF layout has 21 sectors a track: 80 tracks x 2 sides x 21 sectors x 512 bytes
             // = 1,720,320 bytes, the 1680 KB passed here. The options also give clusters of 4
             // sectors and a root directory of only 16 entries, so the medium's top level must
             // stay small.
             EXPECT_TRUE(make_floppy(d / "dmf.img", m,
                                     {"-g", "2/21", "-s", "4", "-r", "16", "-M", "0xF0"}, 1680));
             return d / "dmf.img";
         },
         'A'},
        {"a zip of the folder one folder down",
         [](auto& d, auto& m, auto&) {
             // Zipping from the parent puts the folder's own name in front of each member, so the
             // medium's root is not the archive's root.
             EXPECT_TRUE(media_tools::zip_dir(m.parent_path(), d / "clipart.zip", false,
                                              {m.filename().string()}));
             return d / "clipart.zip";
         },
         'D'},
        {"a stored zip of the folder",
         [](auto& d, auto& m, auto&) {
             EXPECT_TRUE(media_tools::zip_dir(m, d / "clipart.zip", true));
             return d / "clipart.zip";
         },
         'D'},
        {"a 7z of the folder",
         [](auto& d, auto& m, auto&) {
             EXPECT_TRUE(media_tools::sevenzip_dir(m, d / "clipart.7z"));
             return d / "clipart.7z";
         },
         'D'},
        {"a zip of the ISO image",
         [](auto& d, auto&, auto& iso) {
             EXPECT_TRUE(media_tools::zip_dir(iso.parent_path(), d / "clipart.zip", false,
                                              {iso.filename().string()}));
             return d / "clipart.zip";
         },
         'D'},
        {"a zip of a floppy image",
         [](auto& d, auto& m, auto&) {
             // The image gets a folder of its own, so that the archive holds nothing else and is
             // not written into the folder being packed.
             fs::create_directories(d / "img");
             EXPECT_TRUE(make_floppy(d / "img" / "disk1.img", m, {}, 1440));
             EXPECT_TRUE(media_tools::zip_dir(d / "img", d / "disk1.zip", false));
             return d / "disk1.zip";
         },
         'A'},
    };
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so a helper function
// would end only itself and the test would go on.
#define SKIP_WITHOUT_TOOLS()                                  \
    if (std::string m = media_tools::missing(); !m.empty()) { \
        GTEST_SKIP() << "needs " << m;                        \
    }

}  // namespace

TEST(MediumInstall, EveryFormInstallsWhatTheFolderDoes) {
    SKIP_WITHOUT_TOOLS();
    Sandbox reference;
    fs::path folder = make_medium(reference.root());
    RunResult want = reference.run({.args = {folder.string()}, .answers = kAnswers});
    ASSERT_EQ(want.code, 0) << want.err;
    const auto want_tree = tree(reference.home() / "drive_c");
    // Two empty trees would compare equal, so the reference must first be shown to have installed
    // something. The count includes directories.
    ASSERT_GT(want_tree.size(), 40u);

    for (const Form& f : forms()) {
        SCOPED_TRACE(f.what);
        // A new sandbox for each form, so that files installed from an earlier one cannot make up
        // for files missing here.
        Sandbox box;
        fs::path medium = make_medium(box.root());
        fs::path iso = box.root() / "iso" / "CLIPART.ISO";
        fs::create_directories(iso.parent_path());
        ASSERT_TRUE(image_tools::make_iso(iso, medium, {"-quiet"}));
        fs::path work = box.root() / "work";
        fs::create_directories(work);
        fs::path file = f.make(work, medium, iso);
        RunResult r = box.run({.args = {file.string()}, .answers = kAnswers});
        ASSERT_EQ(r.code, 0) << r.err;
        // Shows that the file was mounted as the expected kind of drive, which the installed tree
        // alone would not reveal.
        EXPECT_EQ(r.events.front()["cmdline"].string, std::string(1, f.drive) + ":\\");
        EXPECT_EQ(tree(box.home() / "drive_c"), want_tree);
        // The installer sorts this file into a BUS01 folder, while on the medium it lies directly
        // in CLIPART, hence the two different paths.
        fs::path got = box.home() / "drive_c" / "CLIPART" / "BUS01" / "BUS01A.WMF";
        auto skew =
            fs::last_write_time(got) - fs::last_write_time(medium / "CLIPART" / "BUS01A.WMF");
        // FAT and the classic zip time field store seconds in steps of two, so a file of 12:00:01
        // can come back as 12:00:00. The absolute value allows the difference in either direction.
        EXPECT_LE(std::chrono::abs(skew), std::chrono::seconds(2));
    }
}

// What a file is comes from its bytes: a zip named .dat as the first word, a cue sheet
// named .txt mapped in machine.ini, each installs as the folder does.
TEST(MediumInstall, TheKindComesFromTheContentNotTheName) {
    SKIP_WITHOUT_TOOLS();
    Sandbox reference;
    fs::path folder = make_medium(reference.root());
    RunResult want = reference.run({.args = {folder.string()}, .answers = kAnswers});
    ASSERT_EQ(want.code, 0) << want.err;
    struct Case {
        const char* what;
        bool first_word;
    } cases[] = {{"a zip named .dat as the first word", true},
                 {"a cue sheet named .txt in machine.ini", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box.root());
        fs::path work = box.root() / "work";
        fs::create_directories(work);
        fs::path file;
        if (c.first_word) {
            file = work / "CLIPART.DAT";
            ASSERT_TRUE(media_tools::zip_dir(medium, file, false));
        } else {
            fs::path iso = work / "disc.iso";
            ASSERT_TRUE(image_tools::make_iso(iso, medium, {"-quiet"}));
            file = cd_form(work, iso, media_tools::Raw::mode1, "DISC.BIN", "MODE1/2352");
            // Only the sheet is renamed. The track must keep the name DISC.BIN and stay in the
            // same folder, because the sheet's text refers to it.
            fs::rename(file, work / "DISC.TXT");
            file = work / "DISC.TXT";
            // C is mapped to drive_c here too, since the installed tree is read from there
            // afterwards. E is a letter that the first-word case does not use, so the check below
            // can tell the two routes apart.
            box.machine_ini("[drives]\nC = drive_c\nE = " + file.string() + "\n");
        }
        RunResult r = box.run(
            {.args = {c.first_word ? file.string() : std::string("E:\\")}, .answers = kAnswers});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.events.front()["cmdline"].string, c.first_word ? "D:\\" : "E:\\");
        EXPECT_EQ(tree(box.home() / "drive_c"), tree(reference.home() / "drive_c"));
    }
}

// A description naming a missing file, an ImageDisk image whose sector table runs past
// its end, an archive with a name that leaves it, and a file of no medium's kind named as
// one: a message that says what is wrong, and nothing installed or written anywhere.
TEST(MediumInstall, AFormThatCannotBeReadIsRefusedWithItsReason) {
    SKIP_WITHOUT_TOOLS();
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& work, const fs::path& medium)> make;
        const char* message;
    } cases[] = {
        {"a .cue naming a missing .bin",
         [](auto& w, auto&) {
             // No track is written beside the sheet, and the expected message has to repeat the
             // name as the sheet gives it.
             media_tools::write_cue(w / "CLIPART.CUE", "CLIPART.BIN", "MODE1/2352");
             return w / "CLIPART.CUE";
         },
         "it is a cue sheet, but the file it names, CLIPART.BIN, is missing from its "
         "folder"},
        {"an .imd whose sector table runs past the file",
         [](auto& w, auto& m) {
             EXPECT_TRUE(make_floppy(w / "disk.img", m, {}, 1440));
             EXPECT_TRUE(media_tools::dsktrans(w / "disk.img", w / "disk1.imd", "imd"));
             std::string b = image_tools::read_bytes(w / "disk1.imd");
             // An ImageDisk file opens with a text ended by the byte 1A, followed by a 5-byte
             // track header and a table with one byte per sector. A 1440 KB disk has 18 sectors a
             // track, and the cut leaves 4 bytes of the table. With the 1A at offset 60, for
             // example, 70 bytes remain.
             image_tools::write_bytes(w / "disk1.imd", b.substr(0, b.find('\x1a') + 1 + 5 + 4));
             return w / "disk1.imd";
         },
         "it is an ImageDisk floppy image, but the ImageDisk track 0's sector table "
         "runs past the end of the file"},
        {"a zip with ../ names",
         [](auto& w, auto& m) {
             fs::copy(m, w / "sub", fs::copy_options::recursive);
             image_tools::write_bytes(w / "EVIL.TXT", "outside");
             // Running zip inside sub makes it store the medium's files by plain relative names
             // and the extra file as ../EVIL.TXT. The archive itself goes one level up, outside
             // the folder being packed.
             std::string cmd = "cd '" + (w / "sub").string() +
                               "' && zip -q -r ../clipart.zip . ../EVIL.TXT >/dev/null";
             EXPECT_EQ(std::system(cmd.c_str()), 0);
             // Removed before the test lists the existing names, so if the run wrote the file to
             // this place it would show up as new.
             fs::remove(w / "EVIL.TXT");
             return w / "clipart.zip";
         },
         "the archive names a file outside itself (../EVIL.TXT)"},
        {"a PDF named as an ISO",
         [](auto& w, auto&) {
             image_tools::write_bytes(w / "clipart.iso", "%PDF-1.4\n...");
             return w / "clipart.iso";
         },
         "it looks like a PDF document, not a disk, CD or floppy image or an archive of one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box.root());
        fs::path work = box.root() / "work";
        fs::create_directories(work);
        fs::path file = c.make(work, medium);
        // Taken after the form is made, so that its own files are not counted as written by the
        // run.
        auto before = names_below(box.root());
        RunResult r = box.run({.args = {file.string()}, .answers = kAnswers});
        EXPECT_EQ(r.code, 101);
        // The whole error output is compared, so an extra line would fail as well as a wrong
        // reason.
        EXPECT_EQ(r.err, "clipsetup: image file " + file.string() +
                             " cannot be read: " + c.message + "\n");
        std::vector<std::string> after = names_below(box.root()), added;
        // Yields the names present after the run but not before it. Files that vanished are not
        // reported.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        // gtest evaluates the streamed part only when the check fails, so front() is never called
        // on an empty vector.
        EXPECT_TRUE(added.empty()) << added.front();
        // Needed separately, because names_below leaves out everything under home.
        EXPECT_TRUE(tree(box.home() / "drive_c").empty());
    }
}

// A .bin cut inside the last file and a zip member whose CRC fails: the copy's Retry/Cancel
// box for that file alone, retrying fails again, and every other file installs intact.
TEST(MediumInstall, ADamagedFileAsksToRetryAndEveryOtherFileIsIntact) {
    SKIP_WITHOUT_TOOLS();
    struct Case {
        const char* what;
        // Makes the damaged form; name is the file it damages.
        std::function<fs::path(const fs::path& work, const fs::path& medium, const fs::path& iso,
                               std::string& name)>
            make;
    } cases[] = {
        {"a truncated .bin",
         [](auto& w, auto&, auto& iso, std::string& name) {
             std::string why;
             // The ISO is opened with the program's own reader to learn where each file's data
             // begins. The .bin is made from the same ISO, so the sector numbers hold for both.
             auto v = platform::dos::images::open_image_file(iso, why);
             platform::dos::images::NodeId dir, last = 0;
             EXPECT_EQ(v->resolve("\\CLIPART", dir), 0);
             std::vector<platform::dos::images::NodeId> ids;
             EXPECT_EQ(v->list(dir, ids), 0);
             uint64_t at = 0;
             for (auto id : ids) {
                 // Keeps the file whose data starts furthest into the image. Cutting there leaves
                 // the data of the other files listed, which starts earlier, in front of the cut.
                 if (*v->contiguous_extent(id) >= at) {
                     at = *v->contiguous_extent(id);
                     last = id;
                 }
             }
             name = v->entry(last).name;
             fs::path cue = cd_form(w, iso, media_tools::Raw::mode1, "CLIPART.BIN", "MODE1/2352");
             std::string bin = image_tools::read_bytes(w / "CLIPART.BIN");
             // The offset in the ISO is turned into a sector number and then into an offset among
             // raw sectors. A file at 614400 is in sector 300, which starts at 705600 in the .bin;
             // the 100 bytes added leave 705700, so the file's first sector is incomplete and
             // those before it are whole.
             image_tools::write_bytes(w / "CLIPART.BIN", bin.substr(0, at / 2048 * 2352 + 100));
             return cue;
         }},
        {"a zip member whose CRC fails",
         [](auto& w, auto& m, auto&, std::string& name) {
             // The archive must be stored, not compressed, so that the file's bytes stand in it
             // unchanged and can be searched for below.
             EXPECT_TRUE(media_tools::zip_dir(m, w / "clipart.zip", true));
             std::string z = image_tools::read_bytes(w / "clipart.zip");
             // The last file of the list (the names' order), as with the .bin: the
             // copy has finished others by the time it reaches it, however loaded the
             // machine, so that the files kept after the Cancel can be checked.
             name.clear();
             for (const auto& e : fs::directory_iterator(m / "CLIPART")) {
                 name = std::max(name, e.path().filename().string());
             }
             std::string bytes = read_file(m / "CLIPART" / name);
             size_t at = z.find(bytes);
             EXPECT_NE(at, std::string::npos);
             // XOR with a nonzero value is sure to change the byte, and the length stays the same.
             // The archive's structure and the recorded CRC are untouched, so only this member's
             // contents no longer match.
             z[at + bytes.size() / 2] = static_cast<char>(z[at + bytes.size() / 2] ^ 0x5A);
             image_tools::write_bytes(w / "clipart.zip", z);
             return w / "clipart.zip";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box.root());
        fs::path iso = box.root() / "iso" / "CLIPART.ISO";
        fs::create_directories(iso.parent_path());
        ASSERT_TRUE(image_tools::make_iso(iso, medium, {"-quiet"}));
        fs::path work = box.root() / "work";
        fs::create_directories(work);
        std::string name;
        fs::path file = c.make(work, medium, iso, name);
        // The three box answers match the three texts checked below: the first failure is retried,
        // the second cancelled, and the closing message confirmed.
        RunResult r = box.run({.args = {file.string()},
                               .answers = "dialog ok\nbox retry ~ Cannot read\n"
                                          "box cancel ~ Cannot read\nbox ok\n"});
        EXPECT_EQ(r.code, test_support::kExitIncomplete) << r.err;
        std::vector<std::string> texts = box_texts(r);
        // ASSERT, because the lines below index the vector and must not run if it is shorter.
        ASSERT_EQ(texts.size(), 3u) << r.transcript;
        for (size_t i = 0; i < 2; ++i) {
            // Both boxes must name the same file, which shows that the retry tried it again and
            // failed. Only the text up to the colon is compared; the reason after it may differ
            // between the two forms.
            EXPECT_EQ(texts[i].rfind("Cannot read D:\\CLIPART\\" + name + ":", 0), 0u) << texts[i];
        }
        EXPECT_EQ(texts[2], kNotComplete);
        size_t installed = 0;
        for (const auto& e : fs::recursive_directory_iterator(box.home() / "drive_c")) {
            if (e.is_regular_file()) {
                // The damaged file must not be left on the drive under its name, not even in part.
                EXPECT_NE(e.path().filename(), name);
                // The source is looked up by file name alone, since the installer puts files into
                // subfolders that the medium's CLIPART folder does not have.
                EXPECT_EQ(read_file(e.path()), read_file(medium / "CLIPART" / e.path().filename()))
                    << e.path();
                ++installed;
            }
        }
        // Without this, a run that installed nothing would pass, as the loop above would have
        // checked no file.
        EXPECT_GT(installed, 0u);
    }
}
