#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/install.h"

namespace fs = std::filesystem;
using test_support::write_file;

namespace toolkit_test {
namespace {

using DirsTest = ToolkitTest;

TEST_F(DirsTest, CreateDirMakesMissingParentsAndRefusesWhereDosWould) {
    fs::create_directories(c / "Have");
    write_file(c / "FILE", "x");
    struct Case {
        const char* dir;
        INT16 parents;
        INT16 result;
        const char* host;  // what must exist afterwards, relative to C:'s folder
    };
    const Case cases[] = {
        {"C:\\CLIPART\\BUS01\\DEEP", 1, 1, "CLIPART/BUS01/DEEP"},
        {"C:\\have", 1, 1, "Have"},           // exists already, in another case
        {"C:\\HAVE\\NEW", 0, 1, "Have/NEW"},  // only the last part missing
        {"C:\\NOPE\\NEW", 0, 0, nullptr},     // a missing parent, and none made
        {"C:\\FILE", 1, 0, nullptr},          // the path is a file
        {"C:\\FILE\\SUB", 1, 0, nullptr},     // a part of the path is a file
        {"C:\\A\\..\\B", 1, 1, "B"},          // ".." folds as DOS folds it
        {"E:\\X", 1, 0, nullptr},             // no such drive
        {"Q:", 1, 0, nullptr},                // no such drive, and nothing else named
        {"C:", 1, 1, "."},                    // a drive's current folder exists
        {"C:REL\\SUB", 1, 1, "REL/SUB"},      // relative to C:'s current folder
        {"N\\SUB", 1, 1, "N/SUB"},            // the current drive's, one letter first
        {"\\ROOTED\\SUBFOLDR\\DEEPER", 1, 1, "ROOTED/SUBFOLDR/DEEPER"},  // its root
        {"C:\\DBL//SUB", 1, 0, nullptr},  // an empty part: DOS has no such path
        // Separators at the end, of either kind and even two, name the folder before them.
        {"C:\\TRAIL/", 1, 1, "TRAIL"},
        {"C:\\TRAIL2\\/", 1, 1, "TRAIL2"},
        {"C:\\TRAIL3/\\", 1, 1, "TRAIL3"},
        {"C:\\TRAIL4\\", 1, 1, "TRAIL4"},
        {"C:\\TOOLONGNAME\\X", 1, 0, nullptr},  // not a DOS name
        {"", 1, 0, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(toolkit::install::create_dir(k.dir, k.parents), k.result) << k.dir;
        if (k.host) {
            EXPECT_TRUE(fs::is_directory(c / k.host)) << k.dir;
        }
    }
    EXPECT_FALSE(fs::exists(c / "NOPE"));
    EXPECT_TRUE(fs::is_regular_file(c / "FILE"));
    // Made as any program makes a folder: all it may have, less what the umask takes.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((c / "CLIPART" / "BUS01").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
}

TEST_F(DirsTest, AWriteProtectedDriveCreatesNothingButKeepsWhatExists) {
    fs::create_directories(c / "HAVE");
    machine({.readonly = true});
    EXPECT_EQ(toolkit::install::create_dir("C:\\HAVE", 1), 1);
    EXPECT_EQ(toolkit::install::create_dir("C:\\HAVE\\NEW", 1), 0);
    EXPECT_EQ(toolkit::install::dir_writable("C:\\HAVE"), 0);
    EXPECT_FALSE(fs::exists(c / "HAVE" / "NEW"));
}

TEST_F(DirsTest, DirWritableReallyWritesAndLeavesNothing) {
    fs::create_directories(c / "OK");
    write_file(c / "FILE", "x");
    EXPECT_EQ(toolkit::install::dir_writable("C:\\OK"), 1);
    EXPECT_TRUE(fs::is_empty(c / "OK"));
    EXPECT_EQ(toolkit::install::dir_writable("C:\\NONE"), 0);
    EXPECT_EQ(toolkit::install::dir_writable("C:\\FILE"), 0);
    // A folder the host will not let us write into, though the drive is writable.
    fs::create_directories(c / "LOCKED");
    fs::permissions(c / "LOCKED", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_EQ(toolkit::install::dir_writable("C:\\LOCKED"), 0);
    }
}

TEST_F(DirsTest, DirExistsOnlyForFolders) {
    fs::create_directories(c / "Dir");
    write_file(c / "FILE", "x");
    EXPECT_EQ(toolkit::install::dir_exists("C:\\DIR"), 1);
    EXPECT_EQ(toolkit::install::dir_exists("C:\\"), 1);
    EXPECT_EQ(toolkit::install::dir_exists("C:\\FILE"), 0);
    EXPECT_EQ(toolkit::install::dir_exists("C:\\NONE"), 0);
    EXPECT_EQ(toolkit::install::dir_exists(nullptr), 0);
    EXPECT_EQ(toolkit::install::dir_exists(""), 0);  // not the current directory
}

}  // namespace
}  // namespace toolkit_test
