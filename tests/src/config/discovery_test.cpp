/*
 * Checks two steps that locate the installation medium: taking the source directory from the
 * command line or the program's own location, and searching that directory for an INF file. They
 * meet in InstallState, where the search reads SourceDir and stores InfName, so the search tests
 * fill SourceDir by hand.
 */
#include "src/config/discovery.h"

#include <set>

#include "platform/win16.h"
#include "src/support/paths.h"
#include "tests/src/config/config_fixture.h"

namespace {

class DiscoveryTest : public ConfigFixture {
  protected:
    static int heap_blocks_in_use() {
        int n = 0;
        for (INT16 i = 0; i < FarHeapRowsInUse(); i++)
            n += FarHeapRow(i)->BlocksInUse;
        return n;
    }
};

TEST_F(DiscoveryTest, SourceDirIsTheFirstWordOrTheProgramsDirectory) {
    const std::string longWord = "D:\\" + std::string(90, 'L');
    struct Case {
        const char* cmdline;
        std::string source;
    };
    // The program's own directory keeps its trailing backslash, but a typed word gets none added.
    // The long word has 93 characters and must stop at PATH_SIZE - 1, leaving room for the
    // terminating null.
    const Case cases[] = {
        {"A:\\ /Q", "A:\\"},
        {"", "D:\\INSTALL\\"},
        {nullptr, "D:\\INSTALL\\"},
        {" A:\\", "D:\\INSTALL\\"},  // a leading blank leaves the first word empty
        {"D:\\DISK1", "D:\\DISK1"},  // used as typed: not completed, not tested
        {"rel\\dir x y", "rel\\dir"},
        {"A:\\TAB\tX Y", "A:\\TAB\tX"},  // only a blank ends the word
        {longWord.c_str(), longWord.substr(0, PATH_SIZE - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmdline ? c.cmdline : "(null)");
        std::memset(InstallState.SourceDir, '#', sizeof InstallState.SourceDir);
        SetSourceDir(c.cmdline);
        EXPECT_EQ(std::string(InstallState.SourceDir), c.source);
    }

    program_file("A:\\SETUP.EXE");
    SetSourceDir("");
    EXPECT_STREQ(InstallState.SourceDir, "A:\\");
}

TEST_F(DiscoveryTest, InfNameIsTheFirstMatchWithUpperCaseExtension) {
    touch("d/setup.inf");
    touch("d/README.TXT");
    touch("d/DISK1/CLIP300.Inf");
    touch("d/TWO/DISK.INF");
    touch("d/TWO/DATA.INF");
    touch("d/NONE/SETUP.EXE");
    std::filesystem::create_directories(root_ / "d" / "DIRONLY" / "SUB.INF");

    struct Case {
        const char* source;
        const char* inf;
    };
    // Letter case shows where a name came from: a match is stored in upper case, the fallback
    // clipart.inf in lower case. InfName is not cleared between cases, so D:\NONE, coming after a
    // match, proves that a failed search overwrites it.
    const Case cases[] = {
        {"D:\\", "SETUP.INF"},
        {"D:\\DISK1", "CLIP300.INF"},  // no trailing backslash: still searched as a directory
        {"d:\\disk1\\", "CLIP300.INF"},
        {"D:\\NONE", "clipart.inf"},
        {"D:\\DIRONLY", "clipart.inf"},  // a directory named like an INF file does not count
        {"D:\\MISSING", "clipart.inf"},
        {"Q:\\", "clipart.inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::strcpy(InstallState.SourceDir, c.source);
        SetInfName();
        EXPECT_STREQ(InstallState.InfName, c.inf);
        EXPECT_EQ(heap_blocks_in_use(), 0);  // the search record went back
    }
}

TEST_F(DiscoveryTest, OnlyTheFirstOfSeveralInfFilesCounts) {
    touch("d/TWO/DISK.INF");
    touch("d/TWO/DATA.INF");
    DOSFINDREC rec{};
    // DOS writes a match into the current DTA, so it is set before searching. Which file comes
    // first depends on directory order, so the expected name is taken from this search.
    DosSetDTA(&rec);
    ASSERT_EQ(DosFindFirst("D:\\TWO\\*.INF", DOSATTR_READONLY), 0);
    std::string first = std::string(rec.name);

    std::strcpy(InstallState.SourceDir, "D:\\TWO\\");
    SetInfName();
    EXPECT_EQ(std::string(InstallState.InfName), first);
    EXPECT_TRUE(first == "DISK.INF" || first == "DATA.INF") << first;
}

TEST_F(DiscoveryTest, RelativeSourceIsSearchedBelowTheCurrentDirectory) {
    touch("c/WORK/SRC/MEDIUM.INF");
    // SRC has no drive or root, so it is resolved against \WORK on C.
    std::strcpy(InstallState.SourceDir, "SRC");
    SetInfName();
    EXPECT_STREQ(InstallState.InfName, "MEDIUM.INF");
}

}  // namespace
