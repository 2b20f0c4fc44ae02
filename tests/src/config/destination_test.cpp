/*
 * Exercises path joining, file probing, the choice of the default destination and the search for
 * the browser against real files in temporary host folders. The destination and browser tests
 * arrange a registration entry, files and InstallState, make one call, then compare DestDir or the
 * output buffer. InstallState and the folders keep their contents from one table case to the next,
 * so the loops that change them put them back before each call.
 */
#include "src/config/destination.h"

#include "tests/src/config/config_fixture.h"

namespace {

constexpr const char* kEntry = "QXPRO\\protocol\\StdFileEditing\\server";

class DestinationTest : public ConfigFixture {};

TEST_F(DestinationTest, PathJoinSuppliesOneBackslash) {
    const std::string longDir = "C:\\" + std::string(70, 'D');
    struct Case {
        const char* dir;
        const char* name;
        std::string joined;
    };
    // A bare drive gains a backslash too, so C: becomes the root path C:\x.dat. Percent signs must
    // come through unchanged, not be taken as format directives. The long case has 73 characters
    // of directory, one backslash and 12 of name, 86 in all; the cut at 77 leaves only LON of the
    // name.
    const Case cases[] = {
        {"C:\\APP", "x.dat", "C:\\APP\\x.dat"},
        {"C:\\APP\\", "x.dat", "C:\\APP\\x.dat"},
        {"C:", "x.dat", "C:\\x.dat"},
        {"", "x.dat", "\\x.dat"},
        {"C:\\100%\\", "%s", "C:\\100%\\%s"},
        // Longer than 77 characters: cut to 77.
        {longDir.c_str(), "LONGNAME.TXT", (longDir + "\\LONGNAME.TXT").substr(0, 77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        std::memset(PathJoinBuf, '#', sizeof PathJoinBuf);
        // The result is the shared buffer itself, so a caller must use or copy it before the next
        // join.
        EXPECT_EQ(PathJoin(c.dir, c.name), PathJoinBuf);
        EXPECT_EQ(std::string(PathJoinBuf), c.joined);
    }
}

TEST_F(DestinationTest, FileExistsOnlyForFilesThatOpen) {
    touch("c/APP/MAIN.EXE");
    struct Case {
        const char* path;
        BOOL exists;
    };
    for (const Case c :
         {Case{"C:\\APP\\MAIN.EXE", TRUE}, Case{"c:\\app\\main.exe", TRUE}, Case{"C:\\APP", FALSE},
          Case{"C:\\APP\\NONE.EXE", FALSE}, Case{"Q:\\MAIN.EXE", FALSE}, Case{"", FALSE}})
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST_F(DestinationTest, DefaultDestinationFollowsARegisteredProduct) {
    const std::string longValue = "C:\\APP\\" + std::string(71, 'X');
    struct Case {
        const char* what;
        const char* value;  // nullptr: not registered
        const char* file;   // written below the drives' host folders
        INT16 variant;
        INT16 minor;
        const char* dest;
    };
    // A relative registered path stays relative: MAIN.EXE is found in C's current directory \WORK
    // and yields CLIPART, and D:MAIN.EXE yields D:CLIPART with no backslash added. The long value
    // has 7 + 71 = 78 characters.
    const Case cases[] = {
        {"registered and present", "C:\\APP\\MAIN.EXE", "c/APP/MAIN.EXE", 15, 10,
         "C:\\APP\\CLIPART"},
        {"registered file missing", "C:\\APP\\MAIN.EXE", nullptr, 15, 10, "c:\\clipart"},
        {"not registered", nullptr, "c/APP/MAIN.EXE", 15, 10, "c:\\clipart"},
        {"Windows 3.0", "C:\\APP\\MAIN.EXE", "c/APP/MAIN.EXE", 15, 0, "c:\\clipart"},
        {"other variant", "C:\\APP\\MAIN.EXE", "c/APP/MAIN.EXE", 11, 10, "c:\\clipart"},
        {"relative value", "MAIN.EXE", "c/WORK/MAIN.EXE", 15, 10, "CLIPART"},
        {"drive only", "D:MAIN.EXE", "d/MAIN.EXE", 15, 10, "D:CLIPART"},
        {"value too long", longValue.c_str(), nullptr, 15, 10, "c:\\clipart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves C:\APP\MAIN.EXE behind, and the next one needs it to be missing.
        std::filesystem::remove_all(root_ / "c" / "APP");
        std::filesystem::remove(root_ / "c" / "WORK" / "MAIN.EXE");
        std::filesystem::remove(root_ / "d" / "MAIN.EXE");
        registry(c.value ? kEntry : nullptr, c.value ? c.value : "");
        if (c.file)
            touch(c.file);
        // Puts back the default, so that a destination taken from a product in an earlier case
        // cannot carry over into this one.
        std::strcpy(InstallState.DestDir, "c:\\clipart");
        InstallState.ProductVariant = c.variant;
        InstallState.WinVerMinor = c.minor;
        lines.clear();

        SetDefaultDestination();
        EXPECT_STREQ(InstallState.DestDir, c.dest);
        // On Windows 3.0 or for another variant the registry must not even be read, not merely
        // have its answer ignored.
        if (c.minor == 0 || c.variant != 15) {
            EXPECT_TRUE(events("reg").empty());
        }
    }
}

TEST_F(DestinationTest, BrowserIsLookedForInTheDestinationAboveItThenTheProduct) {
    struct Case {
        const char* what;
        const char* dest;
        std::vector<const char*> files;
        const char* found;
    };
    // The entry names C:\PROD\MAIN.EXE, which is not created here: only its directory matters.
    // Each result ends in lower-case qxbrowse.exe although the files are upper case, so the name
    // does not come from the disk. When no directory has the file, the bare name is returned.
    const Case cases[] = {
        {"all three",
         "C:\\APP\\CLIPART",
         {"c/APP/CLIPART/QXBROWSE.EXE", "c/APP/QXBROWSE.EXE", "c/PROD/QXBROWSE.EXE"},
         "C:\\APP\\CLIPART\\qxbrowse.exe"},
        {"above and product",
         "C:\\APP\\CLIPART",
         {"c/APP/QXBROWSE.EXE", "c/PROD/QXBROWSE.EXE"},
         "C:\\APP\\qxbrowse.exe"},
        {"product only", "C:\\APP\\CLIPART", {"c/PROD/QXBROWSE.EXE"}, "C:\\PROD\\qxbrowse.exe"},
        {"none", "C:\\APP\\CLIPART", {}, "qxbrowse.exe"},
        // Ending in a backslash, the directory part is the destination itself.
        {"trailing backslash", "C:\\APP\\CLIPART\\", {"c/APP/QXBROWSE.EXE"}, "qxbrowse.exe"},
        {"trailing backslash, inside",
         "C:\\APP\\CLIPART\\",
         {"c/APP/CLIPART/QXBROWSE.EXE"},
         "C:\\APP\\CLIPART\\qxbrowse.exe"},
        {"percent sign", "C:\\A%D", {"c/A%D/QXBROWSE.EXE"}, "C:\\A%D\\qxbrowse.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root_ / "c");
        std::filesystem::create_directories(root_ / "c" / "WORK");
        registry(kEntry, "C:\\PROD\\MAIN.EXE");
        for (const char* f : c.files)
            touch(f);
        std::strcpy(InstallState.DestDir, c.dest);
        char out[PATH_SIZE + 1];
        std::memset(out, '#', sizeof out);
        FindBrowser(out);
        EXPECT_STREQ(out, c.found);
    }
}

// Start-up sets string 42 first and then lets a registered product replace it.
TEST_F(DestinationTest, StartUpTakesTheRegisteredDestinationOverTheDefault) {
    registry(kEntry, "C:\\APP\\MAIN.EXE");
    touch("c/APP/MAIN.EXE");
    InitInstallState();
    EXPECT_STREQ(InstallState.DestDir, "C:\\APP\\CLIPART");
}

// A registered server entry may carry arguments: the browser's lookup reads values of up
// to the registry work buffer's 127 characters and takes the directory of the program.
TEST_F(DestinationTest, BrowserLookupReadsLongRegisteredValues) {
    // 16 characters of path, 12 of argument and 70 of padding make 98: too long for a 77-character
    // path, yet within the 127 of the work buffer.
    registry(kEntry, "C:\\PROD\\MAIN.EXE /embedding " + std::string(70, 'x'));
    touch("c/PROD/QXBROWSE.EXE");
    std::strcpy(InstallState.DestDir, "C:\\APP\\CLIPART");
    char out[PATH_SIZE];
    FindBrowser(out);
    EXPECT_STREQ(out, "C:\\PROD\\qxbrowse.exe");
}

TEST_F(DestinationTest, BrowserSkipsTheProductOnWindows30) {
    registry(kEntry, "C:\\PROD\\MAIN.EXE");
    touch("c/PROD/QXBROWSE.EXE");
    // Version 3.0 rules out the product's directory, so the bare name comes back although the
    // entry and the browser are both there.
    InstallState.WinVerMinor = 0;
    std::strcpy(InstallState.DestDir, "C:\\APP\\CLIPART");
    char out[PATH_SIZE];
    FindBrowser(out);
    EXPECT_STREQ(out, "qxbrowse.exe");
}

}  // namespace
