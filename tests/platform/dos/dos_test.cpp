/*
 * Exercises the DOS file services and the path resolver beneath them against temporary host
 * folders mapped as C: and D:, with a third folder left unmapped as the place that links out of a
 * drive lead to. The fixture boots a fresh machine for each test, so the current drive, current
 * directories, handles and searches start anew. Searches pass their state through the record set
 * as the DTA, which is shared by the calls, so tests select it before searching and clear it
 * before the record goes out of scope. Results are compared both as DOS error codes and as effects
 * on the host files.
 */
#include "platform/dos/dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/host/system.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;
using platform::dos::Resolved;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Maps two host folders as drives and keeps a third unmapped, so that a path escaping its drive
// would reach a real file and show up as a wrong result.
class DosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the drives are installed, so the mapping is made on a machine
        // that holds nothing from an earlier test.
        platform::reset_system();
        fs::create_directories(c / "Work" / "Sub");
        write_file(c / "Work" / "readme.txt", "hello");
        write_file(c / "setup.inf", "[a]\n");
        write_file(outside / "secret.txt", "no");
        // Nothing is written into D: here, so its folder is ensured explicitly before it is
        // mapped.
        fs::create_directories(d.path());
        test_support::install_drives({{'C', c.path()}, {'D', d.path()}});
    }
    void TearDown() override { platform::reset_system(); }

    // The host path a DOS path resolves to, or the DOS error as text.
    std::string host_of(const char* dos_path) {
        Resolved r;
        WORD err = platform::dos::resolve(dos_path, r);
        if (err) {
            // Errors become text so that one table column can hold either outcome: "error 2" is
            // file not found, "error 3" is path not found.
            return "error " + std::to_string(err);
        }
        // The comparison is purely textual: a link inside the drive keeps its own name
        // ("in/readme.txt"), and the root itself comes out as ".".
        return r.host.lexically_relative(c.path()).string();
    }

    TempDir c, d, outside;
};

TEST_F(DosTest, PathsResolveInsideTheirDrive) {
    // Two links lead out of C:, one to a folder and one to a file, and the third stays inside.
    // Only the last may be followed.
    fs::create_symlink(outside.path(), c / "out");
    fs::create_symlink(outside / "secret.txt", c / "Work" / "s.txt");
    fs::create_symlink(c / "Work", c / "in");
    write_file(c / "LongFileName.txt", "x");
    write_file(c / "Work" / "two.dots.txt", "x");
    // The error tells where the walk stopped: a last component that cannot be found gives 2, while
    // a missing folder, a file used as a folder or an unmapped drive gives 3. The link out
    // therefore gives 2 when named itself and 3 when passed through. A ".." at the root stays at
    // the root, and host names that do not fit 8.3 are not found, even under a shortened form.
    struct Case {
        const char* dos;
        const char* host;
    } cases[] = {
        {"C:\\WORK\\README.TXT", "Work/readme.txt"},
        {"c:\\work\\ReadMe.Txt", "Work/readme.txt"},
        {"C:/Work/Sub", "Work/Sub"},
        {"C:\\", "."},
        {"C:", "."},
        {"\\SETUP.INF", "setup.inf"},
        {"SETUP.INF", "setup.inf"},
        {"C:\\WORK\\.\\SUB\\..\\README.TXT", "Work/readme.txt"},
        {"C:\\..\\..\\WORK", "Work"},
        {"C:\\WORK\\..\\..\\..\\SETUP.INF", "setup.inf"},
        {"C:\\SETUP.", "error 2"},
        {"C:\\NOPE.TXT", "error 2"},
        {"C:\\NOPE\\README.TXT", "error 3"},
        {"C:\\SETUP.INF\\X", "error 3"},
        {"C:\\LONGFILENAME.TXT", "error 2"},
        {"C:\\LONGFILE.TXT", "error 2"},
        {"C:\\WORK\\TWO.DOTS.TXT", "error 2"},
        {"C:\\WORK\\README.TEXT", "error 2"},
        {"C:\\WO RK", "error 2"},
        {"C:\\WORK\\\\README.TXT", "error 3"},
        {"C:\\IN\\README.TXT", "in/readme.txt"},
        {"C:\\OUT\\SECRET.TXT", "error 3"},
        {"C:\\OUT", "error 2"},
        {"C:\\WORK\\S.TXT", "error 2"},
        {"Q:\\SETUP.INF", "error 3"},
        {"1:\\SETUP.INF", "error 3"},
    };
    // The paths without a drive letter rely on the fresh machine having C: as its current drive
    // and the root as its directory.
    for (const Case& k : cases) {
        EXPECT_EQ(host_of(k.dos), k.host) << k.dos;
    }
    Resolved r;
    ASSERT_EQ(platform::dos::resolve("c:\\work\\..\\work\\readme.txt", r), 0);
    // The DOS path comes back in canonical form: upper case, with "WORK\.." folded away.
    EXPECT_EQ(r.dos_path, "C:\\WORK\\README.TXT");
    EXPECT_EQ(r.drive, 'C');
    EXPECT_FALSE(r.directory);
    // An overlong path fails as a path (3), whereas a single name too long for 8.3 is merely not
    // found (2).
    EXPECT_EQ(platform::dos::resolve(std::string(300, 'A'), r), DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosTest, ResolveForCreateNamesAMissingLastComponent) {
    // The link's target does not exist, so creating through it would make a file outside the
    // drive. It has to be refused although the name looks free.
    fs::create_symlink(outside / "new.txt", c / "dangle.txt");
    // A missing last component succeeds with exists false and its host name in upper case, new.txt
    // giving NEW.TXT. An existing file keeps the host's spelling. The folder before it must exist.
    struct Case {
        const char* dos;
        WORD err;
        const char* host;  // relative to C's folder
        bool exists;
    } cases[] = {
        {"C:\\WORK\\new.txt", 0, "Work/NEW.TXT", false},
        {"C:\\WORK\\README.TXT", 0, "Work/readme.txt", true},
        {"C:\\NEWDIR\\A.TXT", DOSERR_PATH_NOT_FOUND, "", false},
        {"C:\\DANGLE.TXT", DOSERR_ACCESS_DENIED, "", false},
        {"C:\\", DOSERR_ACCESS_DENIED, "", false},
        {"C:\\TOOLONGNAME", DOSERR_FILE_NOT_FOUND, "", false},
    };
    for (const Case& k : cases) {
        Resolved r;
        ASSERT_EQ(platform::dos::resolve_for_create(k.dos, r), k.err) << k.dos;
        if (k.err == 0) {
            EXPECT_EQ(r.host.lexically_relative(c.path()).string(), k.host) << k.dos;
            EXPECT_EQ(r.exists, k.exists) << k.dos;
        }
    }
    // Resolving for creation only names the file; nothing may have appeared behind the dangling
    // link.
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

// The DOS names a search yields, with their attributes, as "NAME:attr".
std::vector<std::string> find_all(const char* pattern_path, WORD mask) {
    DOSFINDREC rec;
    // The filler makes a field that the search leaves unwritten show up as garbage instead of a
    // plausible zero.
    std::memset(&rec, 0x55, sizeof rec);
    DosSetDTA(&rec);
    std::vector<std::string> out;
    WORD err = DosFindFirst(pattern_path, mask);
    while (err == 0) {
        out.push_back(std::string(rec.name) + ":" + std::to_string(rec.attrib));
        err = DosFindNext();
    }
    // The code that ended the search is appended as a last entry, so callers must take it off
    // before comparing names.
    out.push_back("end " + std::to_string(err));
    // The record is local to this function, so the DTA must not point at it after the return.
    DosSetDTA(nullptr);
    return out;
}

TEST_F(DosTest, FindMatchesDosWildcards) {
    fs::path dir = d.path();
    for (const char* name : {"SETUP.INF", "setup", "a.b", "ab.inf", "abc.in", "Readme.TXT",
                             "longername.inf", "x.inff", "sp ace.inf"}) {
        write_file(dir / name, "x");
    }
    // Name and extension are matched separately: "*" alone finds only names without an extension.
    // A "?" also matches a missing character at the end, so "*.in?" finds ABC.IN. What follows a
    // "*" within its part is ignored, so "s*x.inf" finds SETUP.INF. The host files longername.inf,
    // x.inff and "sp ace.inf" have no DOS name and match nothing.
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.inf", {"SETUP.INF", "AB.INF"}},
        {"*.*", {"SETUP.INF", "SETUP", "A.B", "AB.INF", "ABC.IN", "README.TXT"}},
        {"*", {"SETUP"}},
        {"setup.*", {"SETUP.INF", "SETUP"}},
        {"a?.*", {"A.B", "AB.INF"}},
        {"??.inf", {"AB.INF"}},
        {"*.in?", {"SETUP.INF", "AB.INF", "ABC.IN"}},
        {"s*x.inf", {"SETUP.INF"}},
        {"README.TXT", {"README.TXT"}},
        {"nothing.*", {}},
        {"toolongname.*", {}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> got;
        for (const std::string& s : find_all(("D:\\" + std::string(k.pattern)).c_str(), 1)) {
            // Cuts the attribute off. The end entry has no colon, so find gives npos and the entry
            // stays whole.
            got.push_back(s.substr(0, s.find(':')));
        }
        std::string end = got.back();
        got.pop_back();
        // DOS lists in the host directory's order, whatever it is.
        std::vector<std::string> want;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string up = e.path().filename().string();
            std::transform(up.begin(), up.end(), up.begin(), ::toupper);
            if (std::find(k.names.begin(), k.names.end(), up) != k.names.end()) {
                want.push_back(up);
            }
        }
        EXPECT_EQ(got, want) << k.pattern;
        // A search that never matched ends with 2 from the first call; one that ran out of matches
        // ends with 18.
        EXPECT_EQ(end, k.names.empty() ? "end 2" : "end 18") << k.pattern;
    }
}

TEST_F(DosTest, FindAttributesAndRecord) {
    fs::path dir = d.path();
    write_file(dir / "plain.txt", "12345");
    write_file(dir / "locked.txt", "1");
    fs::permissions(dir / "locked.txt", fs::perms::owner_write, fs::perm_options::remove);
    write_file(dir / ".hidden", "1");
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / ".hiddir");
    // Attributes add up: 32 is a plain file, 1 read-only, 2 hidden, 16 a directory, so a hidden
    // directory is 18. The mask adds hidden names and directories to the normal files, and .hiddir
    // needs both bits, 0x12. Read-only files are listed even with mask 0.
    struct Case {
        WORD mask;
        std::vector<std::string> entries;
    } cases[] = {
        {0x00, {"PLAIN.TXT:32", "LOCKED.TXT:33"}},
        {0x01, {"PLAIN.TXT:32", "LOCKED.TXT:33"}},
        {0x02, {"PLAIN.TXT:32", "LOCKED.TXT:33", "HIDDEN:34"}},
        {0x10, {"PLAIN.TXT:32", "LOCKED.TXT:33", "SUB:16"}},
        {0x12, {"PLAIN.TXT:32", "LOCKED.TXT:33", "HIDDEN:34", "SUB:16", "HIDDIR:18"}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> got = find_all("D:\\*.*", k.mask);
        got.pop_back();
        // Both sides are sorted because the host's listing order is not fixed.
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = k.entries;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "mask " << k.mask;
    }

    fs::last_write_time(dir / "plain.txt",
                        fs::file_time_type::clock::now());  // a date DOS can hold
    DOSFINDREC rec;
    std::memset(&rec, 0x55, sizeof rec);
    DosSetDTA(&rec);
    // No backslash follows the drive, so the name is looked up in D:'s own current directory
    // although C: is the current drive.
    ASSERT_EQ(DosFindFirst("d:plain.txt", 1), 0);
    EXPECT_EQ(DosGetDTA(), &rec);
    DWORD size = rec.size;  // a packed field: no reference may bind to it
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(rec.name, "PLAIN.TXT");
    // PLAIN.TXT and its terminator fill bytes 0 to 9; byte 12 would still hold 0x55 if only the
    // string had been copied.
    EXPECT_EQ(rec.name[12], 0) << "the name field is cleared behind the name";
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // The date packs years since 1980 from bit 9 up, the month in bits 5 to 8 and the day below.
    // For example, year 20, month 3 and day 15 make 10351, and 10351 >> 9 is 20.
    EXPECT_EQ(rec.wr_date >> 9, tm.tm_year + 1900 - 1980);
    EXPECT_EQ((rec.wr_date >> 5) & 15, tm.tm_mon + 1);
    EXPECT_EQ(DosFindNext(), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(DosFindNext(), DOSERR_NO_MORE_FILES);
    DosSetDTA(nullptr);
}

TEST_F(DosTest, FindErrorsAndInterleavedSearches) {
    write_file(d / "a.txt", "");
    write_file(d / "b.txt", "");
    write_file(d / "sub" / "c.txt", "");
    EXPECT_EQ(DosFindFirst("D:\\NOPE\\*.*", 1), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosFindFirst("Q:\\*.*", 1), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosFindFirst("D:\\A.TXT\\*.*", 1), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosFindFirst("D:\\*.XYZ", 1), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(DosFindFirst(nullptr, 1), DOSERR_PATH_NOT_FOUND);

    // Two records, two searches: each continues its own.
    DOSFINDREC one, two;
    DosSetDTA(&one);
    ASSERT_EQ(DosFindFirst("D:\\*.TXT", 1), 0);
    DosSetDTA(&two);
    ASSERT_EQ(DosFindFirst("D:\\SUB\\*.*", 1), 0);
    EXPECT_STREQ(two.name, "C.TXT");
    DosSetDTA(&one);
    std::string first = one.name;
    ASSERT_EQ(DosFindNext(), 0);
    // Either file may come first in the host's order, so the test asks only that the second differ
    // from the first.
    EXPECT_NE(std::string(one.name), first);
    EXPECT_EQ(DosFindNext(), DOSERR_NO_MORE_FILES);
    DosSetDTA(&two);
    EXPECT_EQ(DosFindNext(), DOSERR_NO_MORE_FILES);

    // A record DOS never filled, or one whose search was long forgotten, has no more files.
    DOSFINDREC junk;
    std::memset(&junk, 0xC5, sizeof junk);
    DosSetDTA(&junk);
    EXPECT_EQ(DosFindNext(), DOSERR_NO_MORE_FILES);
    DosSetDTA(&one);
    ASSERT_EQ(DosFindFirst("D:\\*.TXT", 1), 0);
    // The copy still stands at the first of two matches, so FindNext on it would succeed if its
    // search were remembered. The 40 searches begun afterwards push it out.
    DOSFINDREC old = one;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(DosFindFirst("D:\\*.TXT", 1), 0);
    }
    DosSetDTA(&old);
    EXPECT_EQ(DosFindNext(), DOSERR_NO_MORE_FILES);
    DosSetDTA(nullptr);
}

TEST_F(DosTest, CurrentDriveAndDirectories) {
    char buf[64];
    // Selecting and reading the current drive count from 0 (C: is 2), but the directory calls
    // count from 1 (C: is 3) and take 0 as the current drive.
    EXPECT_EQ(DosGetCurrentDrive(), 2);
    // The return value is 26 whether or not the selection worked, so only reading the drive back
    // tells.
    EXPECT_EQ(DosSelectDrive(3), 26);
    EXPECT_EQ(DosGetCurrentDrive(), 3);
    EXPECT_EQ(DosSelectDrive(16), 26);  // Q: is not mapped
    EXPECT_EQ(DosGetCurrentDrive(), 3);
    EXPECT_EQ(DosSelectDrive(200), 26);
    EXPECT_EQ(DosGetCurrentDrive(), 3);

    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(DosGetCurrentDir(3, buf), 0);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(DosSetCurrentDir("c:work\\sub"), 0);
    EXPECT_EQ(DosGetCurrentDrive(), 3) << "changing a directory does not change the drive";
    ASSERT_EQ(DosGetCurrentDir(3, buf), 0);
    EXPECT_STREQ(buf, "WORK\\SUB");
    ASSERT_EQ(DosSetCurrentDir("C:.."), 0);
    ASSERT_EQ(DosGetCurrentDir(3, buf), 0);
    EXPECT_STREQ(buf, "WORK");
    // A file, a missing folder and an unmapped drive are refused, and the directory set before
    // stays in force.
    EXPECT_EQ(DosSetCurrentDir("C:\\WORK\\README.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir("C:\\NOPE"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir("Q:\\"), DOSERR_PATH_NOT_FOUND);
    ASSERT_EQ(DosGetCurrentDir(3, buf), 0);
    EXPECT_STREQ(buf, "WORK");

    // Relative paths start at their drive's own current directory.
    Resolved r;
    ASSERT_EQ(platform::dos::resolve("C:README.TXT", r), 0);
    EXPECT_EQ(r.dos_path, "C:\\WORK\\README.TXT");
    DosSelectDrive(2);
    ASSERT_EQ(platform::dos::resolve("SUB", r), 0);
    EXPECT_EQ(r.dos_path, "C:\\WORK\\SUB");

    EXPECT_EQ(DosGetCurrentDir(17, buf), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(DosGetCurrentDir(27, buf), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(DosGetCurrentDir(0, nullptr), DOSERR_INVALID_DATA);

    // A current directory whose host folder is removed can no longer be read.
    fs::remove_all(c / "Work");
    std::memset(buf, 'x', sizeof buf);
    // On failure the caller's buffer is left as it was. Relative paths then fail too, while a path
    // from the root still resolves.
    EXPECT_EQ(DosGetCurrentDir(0, buf), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(platform::dos::resolve("SETUP.INF", r), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::dos::resolve("\\SETUP.INF", r), 0);
}

TEST_F(DosTest, CurrentDirectoryIsBoundedTo63Characters) {
    // 7 components of 8 characters and separators make 62; one more passes 63.
    std::string dos = "C:";
    fs::path host = c.path();
    for (int i = 0; i < 8; ++i) {
        std::string name = "DIRECTO" + std::to_string(i);
        dos += "\\" + name;
        host /= name;
    }
    // All eight levels exist on the host, so the refusal below can only come from the length.
    fs::create_directories(host);
    // Seven levels take 2 + 7 * 9 = 65 characters with "C:"; without "C:\" that is 62, which fits.
    // Eight levels give 71.
    std::string seven = dos.substr(0, 2 + 7 * 9);
    ASSERT_EQ(DosSetCurrentDir(seven.c_str()), 0);
    EXPECT_EQ(DosSetCurrentDir(dos.c_str()), DOSERR_PATH_NOT_FOUND);
    char buf[64];
    ASSERT_EQ(DosGetCurrentDir(3, buf), 0);
    EXPECT_EQ(std::string(buf), seven.substr(3));
}

TEST_F(DosTest, DriveAllocationInfo) {
    WORD bps = 0, clusters = 0;
    BYTE spc = DosGetDriveAllocInfo(3, &bps, &clusters);
    EXPECT_NE(spc, 0xFF);
    EXPECT_GE(spc, 1);
    EXPECT_EQ(bps, 512);
    EXPECT_GT(clusters, 0);
    EXPECT_EQ(DosGetDriveAllocInfo(0, nullptr, nullptr), spc);
    // These are unmapped drives (1 is A:, 17 is Q:, 26 is Z:) and numbers past Z:.
    for (BYTE number : {1, 17, 26, 27, 255}) {
        EXPECT_EQ(DosGetDriveAllocInfo(number, &bps, &clusters), 0xFF) << int(number);
    }
    fs::remove_all(d.path());
    EXPECT_EQ(DosGetDriveAllocInfo(4, &bps, &clusters), 0xFF) << "a drive whose folder is gone";
}

TEST_F(DosTest, OpenAndClose) {
    WORD h = 0;
    ASSERT_EQ(DosOpen("C:\\WORK\\README.TXT", DOS_OPEN_READ, &h), 0);
    // Handles 0 to 4 are the standard ones in DOS, so the first file gets 5.
    EXPECT_EQ(h, 5);
    char buf[8] = {};
    ASSERT_EQ(::read(platform::dos::host_descriptor(h), buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    WORD h2 = 0;
    ASSERT_EQ(DosOpen("setup.inf", DOS_OPEN_READ, &h2), 0);
    EXPECT_EQ(h2, 6);
    EXPECT_EQ(DosClose(h), 0);
    EXPECT_EQ(DosClose(h), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(platform::dos::host_descriptor(h), -1);
    // Checks both sides of the range: the last standard handle, 4, and the first number past the
    // table, 40.
    for (WORD bad : {0, 4, 40, 0xFFFF}) {
        EXPECT_EQ(DosClose(bad), DOSERR_INVALID_HANDLE);
    }
    EXPECT_EQ(DosClose(h2), 0);

    struct Case {
        const char* path;
        BYTE mode;
        WORD err;
    } cases[] = {
        {"C:\\NOPE.TXT", DOS_OPEN_READ, DOSERR_FILE_NOT_FOUND},
        {"C:\\NOPE\\X.TXT", DOS_OPEN_READ, DOSERR_PATH_NOT_FOUND},
        {"Q:\\X.TXT", DOS_OPEN_READ, DOSERR_PATH_NOT_FOUND},
        {"C:\\WORK", DOS_OPEN_READ, DOSERR_ACCESS_DENIED},
        {"C:\\SETUP.INF", 7, DOSERR_INVALID_ACCESS},
        {nullptr, DOS_OPEN_READ, DOSERR_INVALID_DATA},
    };
    for (const Case& k : cases) {
        h = 0;
        EXPECT_EQ(DosOpen(k.path, k.mode, &h), k.err) << (k.path ? k.path : "NULL");
        // A failed open leaves the caller's handle variable alone.
        EXPECT_EQ(h, 0);
    }
    EXPECT_EQ(DosOpen("C:\\SETUP.INF", DOS_OPEN_READ, nullptr), DOSERR_INVALID_DATA);

    std::vector<WORD> handles;
    WORD err = 0;
    // Both earlier handles are closed by now, so the loop gets every number from 5 to 39, which is
    // 35 files, before the table is full.
    while ((err = DosOpen("C:\\SETUP.INF", DOS_OPEN_READ, &h)) == 0) {
        handles.push_back(h);
    }
    EXPECT_EQ(err, DOSERR_TOO_MANY_OPEN);
    EXPECT_EQ(handles.size(), 35u);
    EXPECT_EQ(handles.back(), 39);
    platform::reset_system();
    EXPECT_EQ(platform::dos::host_descriptor(5), -1) << "a new boot closes every file";
}

TEST_F(DosTest, ReadOnlyDrivesRefuseWrites) {
    platform::machine::Config cfg = test_support::install_drives({{'C', c.path()}});
    // The flag takes effect only when the changed configuration is installed again.
    cfg.drives['C'].readonly = true;
    platform::machine::install(cfg);
    WORD h = 0;
    EXPECT_EQ(DosOpen("C:\\SETUP.INF", DOS_OPEN_WRITE, &h), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(DosOpen("C:\\SETUP.INF", DOS_OPEN_READWRITE, &h), DOSERR_WRITE_PROTECT);
    EXPECT_TRUE(platform::dos::drive_readonly('c'));
    EXPECT_EQ(DosOpen("C:\\SETUP.INF", DOS_OPEN_READ, &h), 0);
    EXPECT_EQ(DosClose(h), 0);

    cfg.drives['C'].readonly = false;
    platform::machine::install(cfg);
    ASSERT_EQ(DosOpen("C:\\SETUP.INF", DOS_OPEN_READWRITE, &h), 0);
    EXPECT_EQ(::write(platform::dos::host_descriptor(h), "[b]", 3), 3);
    EXPECT_EQ(DosClose(h), 0);
    // Opening for both does not truncate: three bytes go over the start of "[a]\n" and the newline
    // stays.
    EXPECT_EQ(test_support::read_file(c / "setup.inf"), "[b]\n");
}

TEST_F(DosTest, FreeSpaceIsCappedByTheMachine) {
    platform::machine::Config cfg = test_support::install_drives({{'C', c.path()}});
    platform::dos::DriveSpace space;
    ASSERT_TRUE(platform::dos::drive_space('C', space));
    EXPECT_GE(space.cluster_bytes, 512u);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 3072 & 3071
    // is 2048.
    EXPECT_EQ(space.cluster_bytes & (space.cluster_bytes - 1), 0u);
    cfg.drives['C'].free_cap = 1000;
    platform::machine::install(cfg);
    ASSERT_TRUE(platform::dos::drive_space('C', space));
    // The cap is reported to the byte, not rounded down to whole clusters.
    EXPECT_EQ(space.free_bytes, 1000u);
    // The configuration installed in this test maps only C:, replacing the fixture's two drives.
    EXPECT_FALSE(platform::dos::drive_space('D', space));
}

}  // namespace
