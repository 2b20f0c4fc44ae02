/*
 * Checks the DOS path helpers in two groups: cutting a path string into its parts, which needs no
 * machine, and calls that depend on drives and directories. The second group runs on a fixture
 * that maps drives C and D to temporary host folders. Its tests arrange files and folders through
 * the host file system, then look at them through the DOS-style calls. Several remove a folder
 * after the machine is installed, to reach the fallback to the root directory.
 */
#include "src/support/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/win16.h"
#include "src/support/far_heap.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(PathSplitTest, CutsIntoDirectoryNameAndExtension) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // Names are cut to 8 characters and extensions to 3, so LONGFILENAME.TEXT gives LONGFILE and
    // TEX. With several dots the name ends at the first and the extension starts after the last:
    // FOO.BAR.BAZ gives FOO and BAZ. A dot before the last backslash belongs to the directory, as
    // in OLD.DIR. The bare names "." and ".." count as directories.
    const Case cases[] = {
        {"A:\\SETUP.EXE", "A:\\", "SETUP", "EXE"},
        {"C:\\DATA\\LONGFILENAME.TEXT", "C:\\DATA\\", "LONGFILE", "TEX"},
        {"FOO.BAR.BAZ", "", "FOO", "BAZ"},
        {"\\README", "\\", "README", ""},
        {"A:", "A:", "", ""},
        {"..", "..", "", ""},
        {".", ".", "", ""},
        {".INF", "", "", ""},
        {"", "", "", ""},
        {"C:\\OLD.DIR\\FILE", "C:\\OLD.DIR\\", "FILE", ""},
        {"D:\\INSTALL\\SETUP.EXE", "D:\\INSTALL\\", "SETUP", "EXE"},
        {"A:NAME.TXT", "A:", "NAME", "TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each part starts as "x", so an expected empty part passes only if the call writes a
        // terminator there.
        char dir[DIR_PART_MAX + 1] = "x";
        char name[NAME_PART_SIZE] = "x";
        char ext[EXT_PART_SIZE] = "x";
        EXPECT_EQ(PathSplit(c.path, dir, name, ext), 0);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(ext, c.ext);
    }
}

TEST(PathSplitTest, DirectoryPartIsCutToItsMaximum) {
    std::string path = "C:\\" + std::string(70, 'D') + "\\FILE.TXT";
    // One byte more than the longest part and its terminator need; the '#' in that last byte shows
    // a write past the end.
    char dir[DIR_PART_MAX + 2];
    memset(dir, '#', sizeof dir);
    EXPECT_EQ(PathDirPart(path.c_str(), dir, DIR_PART_MAX), DIR_PART_MAX);
    EXPECT_EQ(std::string(dir), path.substr(0, DIR_PART_MAX));
    EXPECT_EQ(dir[DIR_PART_MAX + 1], '#');

    char small[3];
    // Here the size counts the terminator, so 3 bytes hold 2 characters. PathDirPart above takes
    // the largest number of characters instead, and its buffer must have one byte more than that.
    EXPECT_EQ(PathNamePart("C:\\LONGNAME", small, sizeof small), 2);
    EXPECT_STREQ(small, "LO");
    EXPECT_EQ(PathExtPart("A.LONGEXT", small, sizeof small), 2);
    EXPECT_STREQ(small, "LO");
}

// Only a backslash ends the extension scan: a colon after the dot is part of the extension.
TEST(PathSplitTest, AColonDoesNotStopTheExtensionScan) {
    char ext[EXT_PART_SIZE];
    EXPECT_EQ(PathExtPart("X.B:C", ext, sizeof ext), 3);
    EXPECT_STREQ(ext, "B:C");
}

// A machine with drive C (current, current directory \WORK) and drive D, both on
// temporary host folders.
class DosPathsTest : public ::testing::Test {
  protected:
    // WORK has to exist on the host because it is set as the current directory of drive C; without
    // it that directory counts as unreadable. D is given no current directory, so the tests find
    // it at its root.
    void SetUp() override {
        platform::reset_system();
        FarHeapReset();
        root_ = tmp_.path();
        fs::create_directories(root_ / "c" / "WORK" / "SRC");
        fs::create_directories(root_ / "d" / "DISK1");
        platform::machine::Config config;
        config.home = root_;
        config.drives['C'] = {'C', root_ / "c"};
        config.drives['C'].cwd = "\\WORK";
        config.drives['D'] = {'D', root_ / "d"};
        config.current_drive = 'C';
        platform::machine::install(config);
    }
    // The path is relative to the scratch root, so "d/SETUP.INF" is D:\SETUP.INF. The parent
    // folder must already exist: a stream that cannot open its file raises no error here.
    void touch(const fs::path& p) { std::ofstream(root_ / p) << "x"; }

    // Results go into a set because the order of matches is not part of what is checked. A
    // directory or drive that does not exist gives an empty set.
    std::set<std::string> search_all(const char* dir, const char* pattern) {
        std::set<std::string> found;
        DIRSEARCH* s = DirSearchOpen(dir, pattern, DOSATTR_READONLY);
        char out[FULL_PATH_SIZE];
        while (LPSTR p = DirSearchNext(s, out))
            found.insert(p);
        // After the last match the search stays at its end.
        EXPECT_EQ(DirSearchNext(s, out), nullptr);
        DirSearchClose(s);
        return found;
    }

    test_support::TempDir tmp_;
    fs::path root_;
};

TEST_F(DosPathsTest, MakeFullResolvesAgainstTheDrivesCurrentDirectory) {
    struct Case {
        const char* dir;
        const char* name;
        const char* full;
    };
    // A drive without a backslash is completed from that drive's own current directory, and its
    // letter becomes upper case: "d:disk1" gives D:\disk1. A directory that is already absolute
    // keeps its spelling, and a trailing backslash is not doubled.
    const Case cases[] = {
        {"D:\\", "*.inf", "D:\\*.inf"},
        {"D:\\DISK1", "*.inf", "D:\\DISK1\\*.inf"},
        {"SRC", "X.DAT", "C:\\WORK\\SRC\\X.DAT"},
        {"", "X.DAT", "C:\\WORK\\X.DAT"},
        {"\\", "X.DAT", "C:\\X.DAT"},
        {"D:", "X.DAT", "D:\\X.DAT"},
        {"d:disk1", "X.DAT", "D:\\disk1\\X.DAT"},
        {"c:\\work\\", "X.DAT", "c:\\work\\X.DAT"},
        // No drive Q: its root is used, never the current drive's directory.
        {"Q:FOO", "X.DAT", "Q:\\FOO\\X.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        char out[FULL_PATH_SIZE];
        EXPECT_EQ(PathMakeFull(out, c.dir, c.name), out);
        EXPECT_STREQ(out, c.full);
        EXPECT_EQ(DosGetCurrentDrive(), 2);  // C: again after every call
    }
}

// DOS allows a current directory of 63 characters; one that long is still the base of a
// relative directory, not a reason to fall back to the root.
TEST_F(DosPathsTest, MakeFullKeepsTheLongestCurrentDirectory) {
    // Six names of 8 characters with a backslash after each make 54, and the last name adds 9,
    // which gives the 63 that DOS allows.
    const std::string deep =
        "A2345678\\B2345678\\C2345678\\D2345678\\E2345678\\F2345678\\G2345.XYZ";
    ASSERT_EQ(deep.size(), 63u);
    fs::path host = root_ / "c";
    for (const char* part :
         {"A2345678", "B2345678", "C2345678", "D2345678", "E2345678", "F2345678", "G2345.XYZ"}) {
        host /= part;
    }
    fs::create_directories(host);
    ASSERT_EQ(DosSetCurrentDir(("C:\\" + deep).c_str()), 0);
    char out[FULL_PATH_SIZE];
    EXPECT_EQ(std::string(PathMakeFull(out, "", "X.DAT")), "C:\\" + deep + "\\X.DAT");
    EXPECT_EQ(std::string(PathMakeFull(out, "SUB", "X")), "C:\\" + deep + "\\SUB\\X");
}

TEST_F(DosPathsTest, MakeFullUsesTheRootWhenTheCurrentDirectoryCannotBeRead) {
    // Only the folder behind the current directory goes; the drive itself stays valid. That is why
    // the code differs from the one for a missing drive in the next test.
    fs::remove_all(root_ / "c" / "WORK");
    char cur[FULL_PATH_SIZE];
    EXPECT_EQ(DirGetCurrent(cur, sizeof cur), CURDIR_UNREADABLE);
    char out[FULL_PATH_SIZE];
    EXPECT_STREQ(PathMakeFull(out, "SRC", "X.DAT"), "C:\\SRC\\X.DAT");
    EXPECT_EQ(DosGetCurrentDrive(), 2);
}

TEST_F(DosPathsTest, InvalidCurrentDriveIsReported) {
    // Removing the host folder of the whole drive makes the drive itself invalid, and this is
    // reported ahead of any unreadable directory. Building a path still succeeds, from the root.
    fs::remove_all(root_ / "c");
    char cur[FULL_PATH_SIZE];
    EXPECT_EQ(DriveCheckCurrent(), CURDIR_BAD_DRIVE);
    EXPECT_EQ(DirGetCurrent(cur, sizeof cur), CURDIR_BAD_DRIVE);
    char out[FULL_PATH_SIZE];
    EXPECT_STREQ(PathMakeFull(out, "SRC", "X.DAT"), "C:\\SRC\\X.DAT");
}

TEST_F(DosPathsTest, MakeFullCutsAnOverlongResult) {
    // The full result would be 73 + 1 + 8 = 82 characters. It is cut to leave room for the
    // terminator, and the byte after the buffer's nominal size must keep its '#'.
    std::string dir = "D:\\" + std::string(70, 'A');
    char out[FULL_PATH_SIZE + 8];
    memset(out, '#', sizeof out);
    PathMakeFull(out, dir.c_str(), "NAME.TXT");
    EXPECT_EQ(strlen(out), FULL_PATH_SIZE - 1u);
    EXPECT_EQ(out[FULL_PATH_SIZE], '#');
}

TEST_F(DosPathsTest, DirGetCurrentReportsBadBuffersAndShortOnes) {
    char buf[FULL_PATH_SIZE];
    EXPECT_EQ(DirGetCurrent(nullptr, 10), CURDIR_BAD_BUFFER);
    EXPECT_EQ(DirGetCurrent(buf, 0), CURDIR_BAD_BUFFER);
    // A buffer that is too short gives the same code as a directory that cannot be read, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(DirGetCurrent(buf, 7), CURDIR_UNREADABLE);  // "C:\WORK" needs 8
    EXPECT_EQ(DirGetCurrent(buf, 8), 0);
    EXPECT_STREQ(buf, "C:\\WORK");
    // Drives count from A as 0, so 3 is D. A root keeps its trailing backslash, while C:\WORK has
    // none.
    DosSelectDrive(3);
    EXPECT_EQ(DirGetCurrent(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "D:\\");
    EXPECT_EQ(DriveCheckCurrent(), 0);
}

TEST_F(DosPathsTest, SearchListsEveryMatchThenNothing) {
    touch("d/SETUP.INF");
    touch("d/DATA.INF");
    touch("d/README.TXT");
    // A directory whose name fits the pattern must stay out of the results, and DISK.INF below
    // shows that a search does not enter subdirectories.
    fs::create_directories(root_ / "d" / "DIR.INF");
    touch("d/DISK1/DISK.INF");

    EXPECT_EQ(search_all("D:\\", "*.inf"),
              (std::set<std::string>{"D:\\DATA.INF", "D:\\SETUP.INF"}));
    EXPECT_EQ(search_all("D:\\DISK1", "*.inf"), (std::set<std::string>{"D:\\DISK1\\DISK.INF"}));
    EXPECT_EQ(search_all("D:\\", "*.xyz"), std::set<std::string>{});
    EXPECT_EQ(search_all("D:\\MISSING", "*.inf"), std::set<std::string>{});
    EXPECT_EQ(search_all("Q:\\", "*.inf"), std::set<std::string>{});
}

TEST_F(DosPathsTest, SearchRecordKeepsCutCopiesAndRestoresTheTransferArea) {
    touch("d/ONE.INF");
    DOSFINDREC mine{};
    // The transfer area is one setting for the whole program, so a search that left its own in
    // place would redirect the caller's later find calls. The check below comes before the search
    // is closed: DirSearchNext itself has to put this one back.
    DosSetDTA(&mine);
    std::string longDir(80, 'X');
    std::string longPattern(20, '?');
    DIRSEARCH* s = DirSearchOpen(longDir.c_str(), longPattern.c_str(), DOSATTR_READONLY);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->Dir), longDir.substr(0, DIRSEARCH_DIR_SIZE - 1));
    EXPECT_EQ(std::string(s->Pattern), longPattern.substr(0, DIRSEARCH_PATTERN_SIZE - 1));
    EXPECT_EQ(s->AttrMask, DOSATTR_READONLY);
    EXPECT_EQ(s->FirstCall, 1);
    DirSearchClose(s);

    s = DirSearchOpen("D:\\", "*.INF", DOSATTR_READONLY);
    char out[FULL_PATH_SIZE];
    EXPECT_STREQ(DirSearchNext(s, out), "D:\\ONE.INF");
    EXPECT_EQ(DosGetDTA(), &mine);
    DirSearchClose(s);

    DirSearchClose(nullptr);
    EXPECT_EQ(DirSearchNext(nullptr, out), nullptr);
}

TEST_F(DosPathsTest, SearchWhosePathsDoNotFitFindsNothing) {
    // The current directory and the relative directory together are longer than a
    // 78-byte path: a cut search path would search somewhere else.
    const std::string cwd = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE";
    const std::string rel = "FFFFFFFF\\GGGGGGGG\\HHHHHHHH";
    fs::path host = root_ / "c";
    for (const char* part : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF",
                             "GGGGGGGG", "HHHHHHHH"})
        host /= part;
    fs::create_directories(host);
    // A matching file really exists at the full path, so finding nothing means the search was
    // refused, not that the folder was empty.
    std::ofstream(host / "X.INF") << "x";
    ASSERT_EQ(DosSetCurrentDir(("C:\\" + cwd).c_str()), 0);

    DIRSEARCH* s = DirSearchOpen(rel.c_str(), "*.INF", DOSATTR_READONLY);
    char out[FULL_PATH_SIZE];
    EXPECT_EQ(DirSearchNext(s, out), nullptr);
    EXPECT_EQ(DirSearchNext(s, out), nullptr);
    DirSearchClose(s);
}

}  // namespace
