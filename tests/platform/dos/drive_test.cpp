// The drive behind the DOS services: its name index kept across lookups, the write
// services and write protection, and opens that a host change after a lookup cannot
// turn into a link out of the drive or a wait on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/beneath.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/host_folder.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/write_folder.h"
#include "platform/host/system.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;
using platform::dos::Resolved;
using test_support::read_file;
using test_support::snapshot;
using test_support::TempDir;
using test_support::write_file;

namespace {

class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        write_file(c / "setup.inf", "[a]\n");
        fs::create_directories(c / "Work");
        write_file(c / "Work" / "readme.txt", "hello");
        write_file(outside / "secret.txt", "no");
        cfg = test_support::install_drives({{'C', c.path()}, {'D', d.path()}});
    }
    void TearDown() override { platform::reset_system(); }

    // The host path, relative to C's folder, that a DOS path resolves to, or its error.
    std::string host_of(const std::string& dos_path) {
        Resolved r;
        WORD err = platform::dos::resolve(dos_path, r);
        return err ? "error " + std::to_string(err) : r.host.lexically_relative(c.path()).string();
    }

    // The names a search of pattern yields with attribute mask 0x12, in order.
    static std::vector<std::string> names(const char* pattern) {
        DOSFINDREC rec;
        DosSetDTA(&rec);
        std::vector<std::string> out;
        for (WORD err = DosFindFirst(pattern, 0x12); err == 0; err = DosFindNext()) {
            out.push_back(rec.name);
        }
        DosSetDTA(nullptr);
        return out;
    }

    TempDir c, d, outside;
    platform::machine::Config cfg;
};

// Stamps an hour old: a folder's index is trusted until they change, however long the
// test takes.
void age(const fs::path& dir) {
    fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The host names of dir that fold to dos, in the host's order.
std::vector<std::string> host_names_folding_to(const fs::path& dir, const std::string& dos) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        std::string up = n;
        std::transform(up.begin(), up.end(), up.begin(), ::toupper);
        if (up == dos || up == "." + dos) {
            out.push_back(n);
        }
    }
    return out;
}

TEST_F(DriveTest, LookupsStayRightWhenTheFolderIsKept) {
    for (const char* n : {"Dup.txt", "DUP.TXT", "dup.TXT", "two.dots.txt", "LongFileName.txt",
                          ".hidden", "sp ace"}) {
        write_file(c / n, n);
    }
    fs::create_directories(c / ".cfg");
    // Pipes have no DOS form, not even behind a link inside the drive.
    ASSERT_EQ(::mkfifo((c / "fifo").c_str(), 0600), 0);
    fs::create_symlink(c / "fifo", c / "pipe.lnk");
    // A link that DOS cannot follow hides nothing: the next name that folds alike counts.
    fs::create_symlink(outside / "secret.txt", c / "a.lnk");
    write_file(c / "A.LNK", "mine");
    std::vector<std::string> dups = host_names_folding_to(c.path(), "DUP.TXT");
    ASSERT_EQ(dups.size(), 3u);
    std::vector<std::string> links = host_names_folding_to(c.path(), "A.LNK");
    std::string lnk = links[0] == "a.lnk" ? links[1] : links[0];
    for (const fs::path& dir : {c.path(), c / "Work", c / ".cfg"}) {
        age(dir);
    }

    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {"C:\\DUP.TXT", dups[0]},
        {"c:\\dUp.TxT", dups[0]},
        {"C:\\A.LNK", lnk},
        {"C:\\HIDDEN", ".hidden"},
        {"C:\\CFG\\..\\WORK\\README.TXT", "Work/readme.txt"},
        {"C:\\..\\SETUP.INF", "setup.inf"},
        {"C:\\..", "."},
        {"C:\\TWO.DOTS.TXT", "error 2"},
        {"C:\\LONGFILENAME.TXT", "error 2"},
        {"C:\\LONGFILE.TXT", "error 2"},
        {"C:\\SP ACE", "error 2"},
        {"C:\\.HIDDEN", "error 2"},
        {"C:\\DUP.TXT\\X", "error 3"},
        {"C:\\FIFO", "error 2"},
        {"C:\\PIPE.LNK", "error 2"},
    };
    uint64_t reads = 0;
    // The second round answers from what the first round read.
    for (int round = 0; round < 2; ++round) {
        for (const Case& k : cases) {
            EXPECT_EQ(host_of(k.dos), k.host) << k.dos << " round " << round;
        }
        if (round == 0) {
            reads = platform::dos::detail::folder_reads();
        }
    }
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads) << "a kept folder is not read again";

    // A listing shows each DOS name once, the hidden ones only when asked.
    std::vector<std::string> all = names("C:\\*.*");
    EXPECT_EQ(std::count(all.begin(), all.end(), "DUP.TXT"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "A.LNK"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "HIDDEN"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "CFG"), 1);
    EXPECT_EQ(all.size(), 6u) << "SETUP.INF, WORK, DUP.TXT, A.LNK, HIDDEN, CFG, and nothing else";
    DOSFINDREC rec;
    std::memset(&rec, 0x55, sizeof rec);
    DosSetDTA(&rec);
    ASSERT_EQ(DosFindFirst("C:\\WORK", DOSATTR_DIRECTORY), 0);
    DWORD size = rec.size;
    EXPECT_EQ(size, 0u) << "a directory has no size";
    DosSetDTA(nullptr);
}

// Two folders whose names together pass what the index keeps: the one looked at last
// stays, the other goes and is read again when it is next looked at.
TEST_F(DriveTest, TwoFoldersPastTheNameCapKeepOnlyTheLatest) {
    const size_t each = platform::dos::detail::kMaxIndexedNames / 2 + 1000;
    for (const char* name : {"BIGA", "BIGB"}) {
        fs::create_directories(c / name);
        for (size_t i = 0; i < each; ++i) {
            char file[16];
            std::snprintf(file, sizeof file, "F%06zu.TXT", i);
            int fd = ::open((c / name / file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        age(c / name);
    }
    // Past the time stamps' resolution since the folders last changed (aging them changes
    // their ctime), so that no folder is read again for being read too soon after a change,
    // however slowly the reads below go.
    ::usleep(2100 * 1000);
    using platform::dos::detail::folder_index;
    using platform::dos::detail::folder_reads;
    ASSERT_NE(folder_index(c / "BIGA"), nullptr);
    ASSERT_NE(folder_index(c / "BIGB"), nullptr);
    uint64_t reads = folder_reads();
    EXPECT_NE(folder_index(c / "BIGB"), nullptr);
    EXPECT_EQ(folder_reads(), reads) << "the latest folder is kept";
    EXPECT_NE(folder_index(c / "BIGA"), nullptr);
    EXPECT_EQ(folder_reads(), reads + 1) << "the other went to keep the names under the cap";
}

// Exactly the cap of names, in two folders, is kept whole; one name more and the folder
// looked at longest ago goes.
TEST_F(DriveTest, TheNameCapHoldsExactlyItsNames) {
    using platform::dos::detail::folder_index;
    using platform::dos::detail::folder_reads;
    const size_t half = platform::dos::detail::kMaxIndexedNames / 2;
    for (const char* name : {"CAPA", "CAPB"}) {
        fs::create_directories(c / name);
        for (size_t i = 0; i < half; ++i) {
            char file[16];
            std::snprintf(file, sizeof file, "F%06zu.TXT", i);
            int fd = ::open((c / name / file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        age(c / name);
    }
    // Read once the stamps' resolution has passed, the indexes are trusted for as long as
    // the stamps stay, however slowly the test runs.
    ::usleep(2100 * 1000);
    ASSERT_NE(folder_index(c / "CAPA"), nullptr);
    ASSERT_NE(folder_index(c / "CAPB"), nullptr);
    uint64_t reads = folder_reads();
    EXPECT_NE(folder_index(c / "CAPA"), nullptr);
    EXPECT_EQ(folder_reads(), reads) << "both kept at exactly the cap";
    write_file(c / "CAPB" / "ONEMORE.TXT", "");
    EXPECT_NE(folder_index(c / "CAPB"), nullptr);
    EXPECT_EQ(folder_reads(), reads + 1);
    EXPECT_NE(folder_index(c / "CAPA"), nullptr);
    EXPECT_EQ(folder_reads(), reads + 2) << "one name past the cap";
}

TEST_F(DriveTest, AFolderChangedOnTheHostIsReadAgain) {
    fs::path sub = c / "Work";
    age(sub);
    ASSERT_EQ(host_of("C:\\WORK\\README.TXT"), "Work/readme.txt");

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* dos;
        const char* host;
    } steps[] = {
        {"a file added", [&] { write_file(sub / "new.txt", ""); }, "C:\\WORK\\NEW.TXT",
         "Work/new.txt"},
        {"a file removed", [&] { fs::remove(sub / "new.txt"); }, "C:\\WORK\\NEW.TXT", "error 2"},
        {"a file renamed", [&] { fs::rename(sub / "readme.txt", sub / "other.txt"); },
         "C:\\WORK\\OTHER.TXT", "Work/other.txt"},
        {"a folder swapped for another",
         [&] {
             fs::rename(sub, c / "gone");
             fs::create_directories(sub);
             write_file(sub / "fresh.txt", "");
         },
         "C:\\WORK\\FRESH.TXT", "Work/fresh.txt"},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(host_of(s.dos), s.host) << s.what;
    }

    // What the stamps cannot tell, notify_changed does: the folder is read anew however
    // the toolkit names it.
    age(c.path());
    age(sub);
    for (const fs::path& name : {sub, fs::path(sub.string() + "/"), c / "Work" / "."}) {
        ASSERT_EQ(host_of("C:\\WORK\\FRESH.TXT"), "Work/fresh.txt");
        uint64_t reads = platform::dos::detail::folder_reads();
        ASSERT_EQ(host_of("C:\\WORK\\FRESH.TXT"), "Work/fresh.txt");
        ASSERT_EQ(platform::dos::detail::folder_reads(), reads);
        platform::dos::detail::notify_changed(name);
        EXPECT_EQ(host_of("C:\\WORK\\FRESH.TXT"), "Work/fresh.txt");
        EXPECT_EQ(platform::dos::detail::folder_reads(), reads + 1) << name;
    }
}

TEST_F(DriveTest, ChangesNamedOneByOneAreAppliedWithoutReadingTheFolder) {
    fs::path sub = c / "Work";
    write_file(sub / "DUP.TXT", "");
    age(sub);
    ASSERT_EQ(host_of("C:\\WORK\\README.TXT"), "Work/readme.txt");
    using platform::dos::detail::notify_changed;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<const char*, const char*>> lookups;  // DOS path, host or error
        bool read_again;
    } steps[] = {
        {"a file added on the host",
         [&] {
             write_file(sub / "new.txt", "");
             notify_changed(sub, "new.txt");
         },
         {{"C:\\WORK\\NEW.TXT", "Work/new.txt"}, {"C:\\WORK\\README.TXT", "Work/readme.txt"}},
         false},
        {"a file removed on the host",
         [&] {
             fs::remove(sub / "new.txt");
             notify_changed(sub, "new.txt");
         },
         {{"C:\\WORK\\NEW.TXT", "error 2"}},
         false},
        {"a batch of changes in one folder",
         [&] {
             write_file(sub / "one.txt", "");
             write_file(sub / "two.txt", "");
             write_file(sub / "gone.txt", "");
             fs::remove(sub / "gone.txt");
             notify_changed(sub, std::vector<std::string>{"one.txt", "gone.txt", "two.txt"});
         },
         {{"C:\\WORK\\ONE.TXT", "Work/one.txt"},
          {"C:\\WORK\\TWO.TXT", "Work/two.txt"},
          {"C:\\WORK\\GONE.TXT", "error 2"}},
         false},
        {"a batch holding a name with a separator",
         [&] {
             fs::remove(sub / "one.txt");
             notify_changed(sub, std::vector<std::string>{"two.txt", "x/y"});
         },
         {{"C:\\WORK\\ONE.TXT", "error 2"}},
         true},
        {"a name DOS cannot see",
         [&] {
             write_file(sub / "a long name", "");
             notify_changed(sub, "a long name");
         },
         {{"C:\\WORK\\README.TXT", "Work/readme.txt"}},
         false},
        {"a directory made through DOS",
         [] { ASSERT_EQ(DosMkDir("C:\\WORK\\SUB"), 0); },
         {{"C:\\WORK\\SUB", "Work/SUB"}},
         false},
        {"a file created through DOS",
         [] {
             WORD h = 0;
             ASSERT_EQ(DosCreate("C:\\WORK\\MADE.TXT", 0, &h), 0);
             ASSERT_EQ(DosClose(h), 0);
         },
         {{"C:\\WORK\\MADE.TXT", "Work/MADE.TXT"}},
         false},
        {"a file renamed through DOS",
         [] { ASSERT_EQ(DosRename("C:\\WORK\\MADE.TXT", "C:\\WORK\\MOVED.TXT"), 0); },
         {{"C:\\WORK\\MADE.TXT", "error 2"}, {"C:\\WORK\\MOVED.TXT", "Work/MOVED.TXT"}},
         false},
        {"a file deleted through DOS",
         [] { ASSERT_EQ(DosDelete("C:\\WORK\\MOVED.TXT"), 0); },
         {{"C:\\WORK\\MOVED.TXT", "error 2"}},
         false},
        // Which of two names that fold alike DOS sees is the host's order to say.
        {"a second name folding to a known one",
         [&] {
             write_file(sub / "dup.txt", "");
             notify_changed(sub, "dup.txt");
         },
         {{"C:\\WORK\\DUP.TXT", ""}},
         true},
        {"the later of two names folding alike removed",
         [&] {
             std::string later = host_names_folding_to(sub, "DUP.TXT")[1];
             fs::remove(sub / later);
             notify_changed(sub, later);
         },
         {{"C:\\WORK\\DUP.TXT", ""}},
         false},
        {"the last of them removed",
         [&] {
             std::string first = host_names_folding_to(sub, "DUP.TXT")[0];
             fs::remove(sub / first);
             notify_changed(sub, first);
         },
         {{"C:\\WORK\\DUP.TXT", "error 2"}},
         false},
        {"a name with a separator",
         [&] { notify_changed(sub, "x/y"); },
         {{"C:\\WORK\\README.TXT", "Work/readme.txt"}},
         true},
    };
    for (const Step& s : steps) {
        s.change();
        uint64_t reads = platform::dos::detail::folder_reads();
        for (const auto& [dos, host] : s.lookups) {
            // "": the first host name that folds to DUP.TXT, in the host's order.
            std::string want = *host ? host : "Work/" + host_names_folding_to(sub, "DUP.TXT")[0];
            EXPECT_EQ(host_of(dos), want) << s.what << ": " << dos;
        }
        EXPECT_EQ(platform::dos::detail::folder_reads() - reads, s.read_again ? 1u : 0u) << s.what;
    }
    // A listing after such changes is read in the host's own order.
    std::vector<std::string> want;
    for (const auto& e : fs::directory_iterator(sub)) {
        std::string up = e.path().filename().string();
        std::transform(up.begin(), up.end(), up.begin(), ::toupper);
        if (up != "A LONG NAME" && (want.empty() || up != "DUP.TXT" ||
                                    std::find(want.begin(), want.end(), up) == want.end())) {
            want.push_back(up);
        }
    }
    notify_changed(sub, "new.txt");
    EXPECT_EQ(names("C:\\WORK\\*.*"), want);
}

TEST_F(DriveTest, WhatAnAppliedChangeHidesIsSeenOnceTheStampsCanTell) {
    // Someone else adds a file just before the installer's own change is applied: the
    // stamps then include both, and only the later full read brings the other in.
    fs::path sub = c / "Work";
    age(sub);
    ASSERT_EQ(host_of("C:\\WORK\\README.TXT"), "Work/readme.txt");
    write_file(sub / "theirs.txt", "");
    write_file(sub / "mine.txt", "");
    platform::dos::detail::notify_changed(sub, "mine.txt");
    EXPECT_EQ(host_of("C:\\WORK\\MINE.TXT"), "Work/mine.txt");
    ASSERT_EQ(host_of("C:\\WORK\\THEIRS.TXT"), "error 2") << "not seen yet";
    ::usleep(2100 * 1000);
    EXPECT_EQ(host_of("C:\\WORK\\THEIRS.TXT"), "Work/theirs.txt");
}

// A folder read within the stamps' resolution (2 s) of its last change is read once more
// when that has passed, and not before: a second change in that tick would leave the
// stamps as they were.
TEST_F(DriveTest, AFolderReadJustAfterAChangeIsReadOnceMoreTwoSecondsLater) {
    // The drive's root and the folder, both changed just now.
    fs::create_directories(c / "Fresh");
    write_file(c / "Fresh" / "a.txt", "");
    // The index counts whole seconds of the real-time clock: the read comes just after one
    // begins, so that 1.3 s later is still within the resolution and 2.1 s is past it.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1050000000L - now.tv_nsec));
    uint64_t reads = platform::dos::detail::folder_reads();
    EXPECT_EQ(host_of("C:\\FRESH\\A.TXT"), "Fresh/a.txt");
    ASSERT_EQ(platform::dos::detail::folder_reads(), reads + 2);
    auto read_at = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(read_at + std::chrono::milliseconds(1300));
    EXPECT_EQ(host_of("C:\\FRESH\\A.TXT"), "Fresh/a.txt");
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads + 2) << "read again too soon";
    std::this_thread::sleep_until(read_at + std::chrono::milliseconds(2100));
    EXPECT_EQ(host_of("C:\\FRESH\\A.TXT"), "Fresh/a.txt");
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads + 4) << "not read again";
    EXPECT_EQ(host_of("C:\\FRESH\\A.TXT"), "Fresh/a.txt");
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads + 4) << "the change is old now";
}

// The name that goes is the first of two that fold alike, or the first the folder's read
// gave: lookups learn it at once, without reading the folder again.
TEST_F(DriveTest, RemovingTheFirstOfItsNamesIsSeenAtOnce) {
    for (int first_of_two = 0; first_of_two < 2; ++first_of_two) {
        fs::path sub = c / ("F" + std::to_string(first_of_two));
        std::string dos = "C:\\F" + std::to_string(first_of_two) + "\\";
        for (const char* n : {"dup.txt", "DUP.TXT", "x1.txt", "x2.txt", "x3.txt"}) {
            write_file(sub / n, "");
        }
        age(sub);
        std::string first_read;
        for (const auto& e : fs::directory_iterator(sub)) {
            first_read = e.path().filename().string();
            break;
        }
        std::vector<std::string> alike = host_names_folding_to(sub, "DUP.TXT");
        ASSERT_EQ(host_of(dos + "DUP.TXT"), sub.filename().string() + "/" + alike[0]);
        std::string gone = first_of_two ? alike[0] : first_read;
        uint64_t reads = platform::dos::detail::folder_reads();
        fs::remove(sub / gone);
        platform::dos::detail::notify_changed(sub, gone);
        for (const auto& e : fs::directory_iterator(sub)) {
            std::string n = e.path().filename().string();
            std::string up = n;
            std::transform(up.begin(), up.end(), up.begin(), ::toupper);
            std::string want = sub.filename().string() + "/" +
                               (up == "DUP.TXT" ? host_names_folding_to(sub, "DUP.TXT")[0] : n);
            EXPECT_EQ(host_of(dos + up), want) << "after " << gone << " went";
        }
        std::string up = gone;
        std::transform(up.begin(), up.end(), up.begin(), ::toupper);
        if (up != "DUP.TXT") {
            EXPECT_EQ(host_of(dos + up), "error 2") << gone;
        }
        EXPECT_EQ(platform::dos::detail::folder_reads(), reads) << gone;
    }
}

// The two names of a folder that fold alike, the first of them the first name the folder's
// read gave: the later goes, then the first, and the index, changed in place, has neither.
TEST_F(DriveTest, BothOfTwoNamesFoldingAlikeRemovedLeaveNone) {
    using namespace platform::dos::detail;
    fs::path sub = c / "Pair";
    write_file(sub / "dup.txt", "");
    write_file(sub / "DUP.TXT", "");
    age(sub);
    std::shared_ptr<const FolderIndex> index = folder_index(sub);
    ASSERT_NE(index, nullptr);
    const size_t kept = indexed_folders();
    std::vector<std::string> alike = host_names_folding_to(sub, "DUP.TXT");
    ASSERT_EQ(alike.size(), 2u);
    fs::remove(sub / alike[1]);
    entry_changed(sub, alike[1]);
    ASSERT_NE(index->lookup("DUP.TXT"), nullptr);
    EXPECT_EQ(index->lookup("DUP.TXT")->host, alike[0]);
    fs::remove(sub / alike[0]);
    entry_changed(sub, alike[0]);
    EXPECT_EQ(index->lookup("DUP.TXT"), nullptr);
    EXPECT_EQ(indexed_folders(), kept) << "applied in place, not forgotten";
}

// Removals applied in place leave gaps in the index; once more than half its names and 16
// are gone it is dropped, to be read again without them.
TEST_F(DriveTest, AnIndexMostlyOfRemovedNamesIsDropped) {
    using namespace platform::dos::detail;
    fs::path sub = c / "Many";
    const size_t count = 40;  // dropped at the removal that makes 40 / 2 + 16 + 1 = 37 gone
    for (size_t i = 0; i < count; ++i) {
        write_file(sub / ("f" + std::to_string(i) + ".txt"), "");
    }
    age(sub);
    ASSERT_NE(folder_index(sub), nullptr);
    const size_t kept = indexed_folders();
    for (size_t i = 0; i < count / 2 + 17; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        fs::remove(sub / name);
        entry_changed(sub, name);
        EXPECT_EQ(indexed_folders(), i + 1 < count / 2 + 17 ? kept : kept - 1)
            << (i + 1) << " names gone";
    }
}

// A change applied through one path of a folder drops what is kept of it under another
// path, and nothing of any other folder.
TEST_F(DriveTest, AnAppliedChangeDropsOnlyTheSameFolderUnderAnotherPath) {
    using namespace platform::dos::detail;
    fs::path sub = c / "Work";
    fs::path other = c / "Other";
    fs::create_directories(other);
    age(sub);
    age(other);
    std::shared_ptr<const FolderIndex> index = folder_index(sub);
    ASSERT_NE(index, nullptr);
    ASSERT_NE(folder_index(sub / "."), nullptr);
    ASSERT_NE(folder_index(other), nullptr);
    const size_t kept = indexed_folders();
    write_file(sub / "new.txt", "");
    entry_changed(sub, "new.txt");
    EXPECT_NE(index->lookup("NEW.TXT"), nullptr);
    EXPECT_EQ(indexed_folders(), kept - 1);
    uint64_t reads = folder_reads();
    EXPECT_EQ(folder_index(sub), index);
    EXPECT_NE(folder_index(other), nullptr);
    EXPECT_EQ(folder_reads(), reads) << "the changed folder and the other one are kept";
    std::shared_ptr<const FolderIndex> again = folder_index(sub / ".");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->lookup("NEW.TXT"), nullptr);
    EXPECT_EQ(folder_reads(), reads + 1);
}

TEST_F(DriveTest, KeptFoldersAreBounded) {
    for (size_t i = 0; i < platform::dos::detail::kMaxIndexedFolders + 10; ++i) {
        fs::create_directories(d / ("D" + std::to_string(i)));
    }
    age(d.path());
    for (size_t i = 0; i < platform::dos::detail::kMaxIndexedFolders + 10; ++i) {
        Resolved r;
        ASSERT_EQ(platform::dos::resolve("D:\\D" + std::to_string(i) + "\\X", r),
                  DOSERR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(platform::dos::detail::indexed_folders(), platform::dos::detail::kMaxIndexedFolders);
    // The root, used by every lookup, is the last to go.
    uint64_t reads = platform::dos::detail::folder_reads();
    Resolved r;
    ASSERT_EQ(platform::dos::resolve("D:\\D0", r), 0);
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads);
    // A folder that is gone is not kept either.
    size_t kept = platform::dos::detail::indexed_folders();
    fs::remove_all(d.path());
    EXPECT_EQ(platform::dos::resolve("D:\\D0", r), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::dos::detail::indexed_folders(), kept - 1);
}

TEST_F(DriveTest, WriteServicesOnAWritableDrive) {
    WORD h = 0, done = 0;
    ASSERT_EQ(DosMkDir("C:\\NEWDIR"), 0);
    EXPECT_TRUE(fs::is_directory(c / "NEWDIR"));
    ASSERT_EQ(DosCreate("C:\\newdir\\a.txt", 0, &h), 0);
    ASSERT_EQ(DosWrite(h, "abc", 3, &done), 0);
    EXPECT_EQ(done, 3);
    ASSERT_EQ(DosClose(h), 0);
    EXPECT_EQ(read_file(c / "NEWDIR" / "A.TXT"), "abc");
    ASSERT_EQ(DosOpen("C:\\NEWDIR\\A.TXT", DOS_OPEN_READ, &h), 0);
    char buf[8] = {};
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &done), 0);
    EXPECT_EQ(std::string(buf, done), "abc");
    EXPECT_EQ(DosWrite(h, "x", 1, &done), DOSERR_ACCESS_DENIED) << "opened for reading only";
    ASSERT_EQ(DosClose(h), 0);
    // Creating an existing file empties it and keeps its host name.
    ASSERT_EQ(DosCreate("C:\\SETUP.INF", 0, &h), 0);
    ASSERT_EQ(DosClose(h), 0);
    EXPECT_EQ(read_file(c / "setup.inf"), "");
    ASSERT_EQ(DosRename("C:\\NEWDIR\\A.TXT", "C:\\WORK\\b.txt"), 0);
    EXPECT_EQ(read_file(c / "Work" / "B.TXT"), "abc");
    ASSERT_EQ(DosCreate("C:\\LOCKED.TXT", DOSATTR_READONLY, &h), 0);
    ASSERT_EQ(DosWrite(h, "z", 1, &done), 0) << "the handle still writes";
    ASSERT_EQ(DosClose(h), 0);
    // Read-only is the write bits taken from what the umask leaves.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((c / "LOCKED.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, (0666 & ~mask) & ~0222);
    fs::create_symlink(outside / "secret.txt", c / "far.txt");

    struct Case {
        const char* what;
        std::function<WORD()> call;
        WORD err;
    } cases[] = {
        {"mkdir of an existing name", [] { return DosMkDir("C:\\WORK"); }, DOSERR_ACCESS_DENIED},
        {"mkdir below a missing folder", [] { return DosMkDir("C:\\NO\\NEW"); },
         DOSERR_PATH_NOT_FOUND},
        {"mkdir of a root", [] { return DosMkDir("C:\\"); }, DOSERR_ACCESS_DENIED},
        {"rmdir of a folder with files", [] { return DosRmDir("C:\\WORK"); }, DOSERR_ACCESS_DENIED},
        {"rmdir of a file", [] { return DosRmDir("C:\\SETUP.INF"); }, DOSERR_PATH_NOT_FOUND},
        {"rmdir of a missing folder", [] { return DosRmDir("C:\\NOPE"); }, DOSERR_PATH_NOT_FOUND},
        {"delete of a directory", [] { return DosDelete("C:\\WORK"); }, DOSERR_ACCESS_DENIED},
        {"delete of a read-only file", [] { return DosDelete("C:\\LOCKED.TXT"); },
         DOSERR_ACCESS_DENIED},
        {"delete of a missing file", [] { return DosDelete("C:\\NOPE.TXT"); },
         DOSERR_FILE_NOT_FOUND},
        {"create over a read-only file", [&] { return DosCreate("C:\\LOCKED.TXT", 0, &h); },
         DOSERR_ACCESS_DENIED},
        {"create of a directory's name", [&] { return DosCreate("C:\\WORK", 0, &h); },
         DOSERR_ACCESS_DENIED},
        {"rename onto an existing name",
         [] { return DosRename("C:\\SETUP.INF", "C:\\WORK\\README.TXT"); }, DOSERR_ACCESS_DENIED},
        {"rename to another drive", [] { return DosRename("C:\\SETUP.INF", "D:\\SETUP.INF"); },
         DOSERR_NOT_SAME_DEVICE},
        {"rename of a missing file", [] { return DosRename("C:\\NOPE", "C:\\NEW"); },
         DOSERR_FILE_NOT_FOUND},
        {"rename into a missing folder",
         [] { return DosRename("C:\\SETUP.INF", "C:\\NO\\SETUP.INF"); }, DOSERR_PATH_NOT_FOUND},
        {"rename of a folder into itself", [] { return DosRename("C:\\WORK", "C:\\WORK\\IN"); },
         DOSERR_ACCESS_DENIED},
        {"rename to a name that is no DOS name",
         [] { return DosRename("C:\\SETUP.INF", "C:\\TOOLONGNAME.TXT"); }, DOSERR_PATH_NOT_FOUND},
        {"rename onto a name a link out holds",
         [] { return DosRename("C:\\SETUP.INF", "C:\\FAR.TXT"); }, DOSERR_ACCESS_DENIED},
    };
    std::map<std::string, std::string> before = snapshot(c.path());
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(), k.err) << k.what;
    }
    EXPECT_EQ(snapshot(c.path()), before) << "a refused write changes nothing";

    ASSERT_EQ(DosSetCurrentDir("C:\\NEWDIR"), 0);
    EXPECT_EQ(DosRmDir("C:\\NEWDIR"), DOSERR_CURRENT_DIRECTORY);
    ASSERT_EQ(DosSetCurrentDir("C:\\"), 0);
    EXPECT_EQ(DosRmDir("C:\\NEWDIR"), 0);
    EXPECT_FALSE(fs::exists(c / "NEWDIR"));
    fs::permissions(c / "LOCKED.TXT", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(DosDelete("C:\\LOCKED.TXT"), 0);
    EXPECT_FALSE(fs::exists(c / "LOCKED.TXT"));
    // Each write is seen by the next lookup at once, whatever the stamps' resolution.
    EXPECT_EQ(host_of("C:\\LOCKED.TXT"), "error 2");
    EXPECT_EQ(host_of("C:\\WORK\\B.TXT"), "Work/B.TXT");
}

TEST_F(DriveTest, AWriteProtectedDriveRefusesEveryWrite) {
    cfg.drives['C'].readonly = true;
    platform::machine::install(cfg);
    std::map<std::string, std::string> before = snapshot(c.path());
    WORD h = 0;
    std::unique_ptr<platform::dos::File> f;
    struct Case {
        const char* what;
        std::function<WORD()> call;
        WORD err;
    } cases[] = {
        {"open for writing", [&] { return DosOpen("C:\\SETUP.INF", DOS_OPEN_WRITE, &h); },
         DOSERR_WRITE_PROTECT},
        {"open for both", [&] { return DosOpen("C:\\SETUP.INF", DOS_OPEN_READWRITE, &h); },
         DOSERR_WRITE_PROTECT},
        {"create of a new file", [&] { return DosCreate("C:\\NEW.TXT", 0, &h); },
         DOSERR_WRITE_PROTECT},
        {"create over a file", [&] { return DosCreate("C:\\SETUP.INF", 0, &h); },
         DOSERR_WRITE_PROTECT},
        {"mkdir", [] { return DosMkDir("C:\\NEWDIR"); }, DOSERR_WRITE_PROTECT},
        {"rmdir", [] { return DosRmDir("C:\\WORK"); }, DOSERR_WRITE_PROTECT},
        {"delete", [] { return DosDelete("C:\\SETUP.INF"); }, DOSERR_WRITE_PROTECT},
        {"rename", [] { return DosRename("C:\\SETUP.INF", "C:\\B.INF"); }, DOSERR_WRITE_PROTECT},
        // What reading the disk already finds wrong is reported as such.
        {"create below a missing folder", [&] { return DosCreate("C:\\NO\\NEW.TXT", 0, &h); },
         DOSERR_PATH_NOT_FOUND},
        {"delete of a missing file", [] { return DosDelete("C:\\NOPE.TXT"); },
         DOSERR_FILE_NOT_FOUND},
        {"open of a missing file", [&] { return DosOpen("C:\\NOPE", DOS_OPEN_WRITE, &h); },
         DOSERR_FILE_NOT_FOUND},
    };
    for (const Case& k : cases) {
        h = 0;
        EXPECT_EQ(k.call(), k.err) << k.what;
        EXPECT_EQ(h, 0) << k.what;
    }
    EXPECT_EQ(snapshot(c.path()), before);
    EXPECT_TRUE(platform::dos::drive_readonly('C'));
    EXPECT_FALSE(platform::dos::drive_readonly('D'));
    // Reading stays possible, by handle and through the toolkit's helper.
    ASSERT_EQ(platform::dos::open_for_reading("C:\\WORK\\README.TXT", f), 0);
    EXPECT_EQ(f->size(), 5u);
    char buf[8] = {};
    EXPECT_EQ(f->read_at(1, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_EQ(f->mtime().tv_sec,
              fs::file_time_type::clock::to_sys(fs::last_write_time(c / "Work" / "readme.txt"))
                      .time_since_epoch() /
                  std::chrono::seconds(1));
    int fd = -1;
    uint64_t offset = 1;
    ASSERT_TRUE(f->host_extent(fd, offset));
    EXPECT_EQ(fd, f->descriptor());
    EXPECT_EQ(offset, 0u);
}

TEST_F(DriveTest, OpensRefuseWhatIsSwappedInAfterTheLookup) {
    // Each host change happens between the lookup and the open, where the index cannot see
    // it: the open itself must refuse it, at once.
    alarm(10);  // a hang fails the test instead of holding the suite
    fs::path root = c.path();
    struct Case {
        const char* what;
        const char* dos;
        std::function<void()> swap;
        int flags;
    } cases[] = {
        {"a link out of the drive for a file", "C:\\WORK\\README.TXT",
         [&] {
             fs::remove(c / "Work" / "readme.txt");
             fs::create_symlink(outside / "secret.txt", c / "Work" / "readme.txt");
         },
         O_RDONLY},
        {"a link out of the drive for a folder", "C:\\WORK\\README.TXT",
         [&] {
             fs::rename(c / "Work", c / "away");
             write_file(outside / "readme.txt", "no");
             fs::create_symlink(outside.path(), c / "Work");
         },
         O_RDONLY},
        {"a pipe for a file, read", "C:\\SETUP.INF",
         [&] {
             fs::remove(c / "setup.inf");
             ASSERT_EQ(::mkfifo((c / "setup.inf").c_str(), 0600), 0);
         },
         O_RDONLY},
        {"a pipe for a file, written", "C:\\SETUP.INF",
         [&] {
             fs::remove(c / "setup.inf");
             ASSERT_EQ(::mkfifo((c / "setup.inf").c_str(), 0600), 0);
         },
         O_WRONLY},
    };
    for (const Case& k : cases) {
        for (const auto& e : fs::directory_iterator(c.path())) {
            fs::remove_all(e.path());
        }
        fs::remove(outside / "readme.txt");
        SetUp();
        Resolved r;
        ASSERT_EQ(platform::dos::resolve(k.dos, r), 0) << k.what;
        k.swap();
        int fd = platform::dos::detail::open_below(root, r.host, k.flags, 0);
        if (fd >= 0) {
            // A pipe may open without waiting; it must then not pass for a file.
            struct stat st {};
            ASSERT_EQ(::fstat(fd, &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << k.what;
            ::close(fd);
        } else {
            EXPECT_NE(fd, -ENOENT) << k.what;
        }
        // And through the services, which look again and open the same way.
        WORD h = 0;
        EXPECT_NE(DosOpen(k.dos, k.flags == O_RDONLY ? DOS_OPEN_READ : DOS_OPEN_WRITE, &h), 0)
            << k.what;
        std::unique_ptr<platform::dos::File> f;
        EXPECT_NE(platform::dos::open_for_reading(k.dos, f), 0) << k.what;
        EXPECT_EQ(read_file(outside / "secret.txt"), "no");
    }
    alarm(0);
}

TEST_F(DriveTest, AnOpenFollowsALinkOnlyInsideTheDrive) {
    fs::create_symlink(c / "Work" / "readme.txt", c / "near.txt");
    fs::create_symlink(c / "Work", c / "w");
    for (const char* dos : {"C:\\NEAR.TXT", "C:\\W\\README.TXT"}) {
        std::unique_ptr<platform::dos::File> f;
        ASSERT_EQ(platform::dos::open_for_reading(dos, f), 0) << dos;
        char buf[8] = {};
        EXPECT_EQ(f->read_at(0, buf, sizeof buf), 5) << dos;
        EXPECT_STREQ(buf, "hello");
    }
    std::unique_ptr<platform::dos::File> f;
    EXPECT_EQ(platform::dos::open_for_reading("C:\\WORK", f), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(platform::dos::open_for_reading("C:\\NOPE.TXT", f), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::dos::open_for_reading("C:\\NO\\PE.TXT", f), DOSERR_PATH_NOT_FOUND);
}

// A folder's files opened for the copy: the listing gives each its size and time, and
// the opener finds each from the folder itself, a link to a file inside the drive too
// (in a folder below the root, where a name alone does not say where it is).
TEST_F(DriveTest, AFoldersFilesOpenFromTheirListing) {
    write_file(c / "Work" / "big.txt", std::string(70000, 'x'));
    fs::create_symlink(c / "Work" / "readme.txt", c / "Work" / "near.txt");
    fs::create_symlink(outside / "secret.txt", c / "Work" / "far.txt");
    std::vector<platform::dos::Entry> listing;
    std::unique_ptr<platform::dos::FolderFiles> opener;
    ASSERT_EQ(platform::dos::open_folder_files("C:\\WORK", listing, opener), 0);
    ASSERT_TRUE(opener);
    std::map<std::string, uint64_t> sizes;
    for (const auto& e : listing) {
        // The listing leaves the details out; the opener has the size.
        ASSERT_TRUE(opener->size_of(e, sizes[e.name])) << e.name;
        std::unique_ptr<platform::dos::File> f;
        int host_err = -1;
        ASSERT_EQ(opener->open(e, f, host_err), 0) << e.name;
        EXPECT_EQ(host_err, 0);
        EXPECT_EQ(f->size(), sizes[e.name]) << e.name;
        char buf[8] = {};
        ASSERT_GT(f->read_at(0, buf, 5), 0) << e.name;
        EXPECT_STREQ(buf, e.name == "BIG.TXT" ? "xxxxx" : "hello") << e.name;
    }
    EXPECT_EQ(sizes, (std::map<std::string, uint64_t>{
                         {"BIG.TXT", 70000}, {"NEAR.TXT", 5}, {"README.TXT", 5}}));
    // A file gone since the listing has no size.
    fs::remove(c / "Work" / "big.txt");
    uint64_t gone = 1;
    auto big = std::find_if(listing.begin(), listing.end(),
                            [](const platform::dos::Entry& e) { return e.name == "BIG.TXT"; });
    ASSERT_NE(big, listing.end());
    EXPECT_FALSE(opener->size_of(*big, gone));
    EXPECT_EQ(platform::dos::open_folder_files("C:\\NOPE", listing, opener), DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(listing.empty());
}

// The walks a host may use: the kernel's where it has it, and the one by components.
std::vector<platform::dos::detail::Walk> walks() {
    using platform::dos::detail::Walk;
    platform::dos::detail::force_walk(std::nullopt);
    std::vector<Walk> out{Walk::by_component};
    if (platform::dos::detail::walk_in_use() == Walk::kernel) {
        out.push_back(Walk::kernel);
    }
    return out;
}

const char* walk_name(platform::dos::detail::Walk w) {
    return w == platform::dos::detail::Walk::kernel ? "kernel" : "by component";
}

// Both walks agree on every path: a real folder on the way is passed, anything else that
// could lead elsewhere (a link into the drive or out of it, "..", a name with '/') is not.
TEST(Beneath, EitherWalkPassesOnlyRealFoldersBelowTheStart) {
    TempDir root, outside;
    fs::create_directories(root / "a" / "b");
    write_file(root / "a" / "b" / "file", "x");
    write_file(outside / "secret", "no");
    fs::create_directory_symlink(root / "a", root / "lnk");
    fs::create_directory_symlink(outside.path(), root / "a" / "out");
    fs::create_symlink(root / "a" / "b" / "file", root / "a" / "b" / "flink");
    int root_fd = ::open(root.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd, 0);
    struct Case {
        std::vector<std::string> names;
        int flags;
        bool opens;
    } cases[] = {
        {{"a", "b", "file"}, O_RDONLY, true},
        {{}, O_RDONLY | O_DIRECTORY, true},
        {{"a"}, O_PATH | O_DIRECTORY, true},
        {{"a", "b", "new"}, O_WRONLY | O_CREAT | O_EXCL, true},
        {{"lnk", "b", "file"}, O_RDONLY, false},
        {{"lnk"}, O_RDONLY | O_DIRECTORY, false},
        {{"a", "out"}, O_RDONLY | O_DIRECTORY, false},
        {{"a", "out", "secret"}, O_RDONLY, false},
        {{"a", "out", "new"}, O_WRONLY | O_CREAT | O_EXCL, false},
        {{"lnk", "new"}, O_WRONLY | O_CREAT, false},
        {{"a", "b", "flink"}, O_RDONLY, false},
        {{"a", "..", "a"}, O_RDONLY | O_DIRECTORY, false},
        {{".."}, O_RDONLY | O_DIRECTORY, false},
        {{"a/b", "file"}, O_RDONLY, false},
        {{"", "a"}, O_RDONLY | O_DIRECTORY, false},
        {{"."}, O_RDONLY | O_DIRECTORY, false},
    };
    // Where the kernel has the call, it is the walk in use.
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long probe = ::syscall(SYS_openat2, root_fd, "a", &how, sizeof how);
    if (probe >= 0) {
        ::close(static_cast<int>(probe));
        EXPECT_EQ(walks().size(), 2u) << "openat2 works here, but the walk by components is used";
    }
    EXPECT_LT(platform::dos::detail::open_beneath(-1, {"a"}, 1, O_RDONLY | O_DIRECTORY), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    for (auto walk : walks()) {
        platform::dos::detail::force_walk(walk);
        EXPECT_EQ(platform::dos::detail::walk_in_use(), walk);
        fs::remove(root / "a" / "b" / "new");
        for (const Case& k : cases) {
            std::string what = std::string(walk_name(walk)) + ":";
            for (const auto& n : k.names) {
                what += " " + n;
            }
            int fd = platform::dos::detail::open_beneath(root_fd, k.names, k.names.size(), k.flags,
                                                         0644);
            EXPECT_EQ(fd >= 0, k.opens) << what << " " << std::strerror(-fd);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        struct stat st {};
        ASSERT_EQ(::stat((root / "a" / "b" / "new").c_str(), &st), 0) << walk_name(walk);
        EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask) << walk_name(walk);
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 1) << walk_name(walk);
        // Only as many names as asked for are walked.
        int fd = platform::dos::detail::open_beneath(root_fd, {"a", "out", "x"}, 1,
                                                     O_RDONLY | O_DIRECTORY);
        EXPECT_GE(fd, 0);
        ::close(fd);
    }
    platform::dos::detail::force_walk(std::nullopt);
    ::close(root_fd);
}

// Every write goes from the root by descriptors and never through a link, not even one
// that DOS follows into the drive for reading: a write there fails as on a missing folder.
TEST_F(DriveTest, WritesFailOnALinkOnTheWayWhereReadsFollowIt) {
    fs::create_directory_symlink(c / "Work", c / "in");
    auto before = snapshot(c.path());
    for (auto walk : walks()) {
        platform::dos::detail::force_walk(walk);
        WORD h = 0;
        std::unique_ptr<platform::dos::WriteFolder> folder;
        struct Case {
            const char* what;
            std::function<WORD()> call;
            WORD err;
        } cases[] = {
            {"make a folder", [] { return DosMkDir("C:\\IN\\NEW"); }, DOSERR_PATH_NOT_FOUND},
            {"create a file", [&] { return DosCreate("C:\\IN\\NEW.TXT", 0, &h); },
             DOSERR_PATH_NOT_FOUND},
            {"delete a file", [] { return DosDelete("C:\\IN\\README.TXT"); },
             DOSERR_PATH_NOT_FOUND},
            {"rename a file", [] { return DosRename("C:\\IN\\README.TXT", "C:\\R.TXT"); },
             DOSERR_PATH_NOT_FOUND},
            {"rename into it", [] { return DosRename("C:\\SETUP.INF", "C:\\IN\\S.INF"); },
             DOSERR_PATH_NOT_FOUND},
            {"open to write", [&] { return DosOpen("C:\\IN\\README.TXT", DOS_OPEN_WRITE, &h); },
             DOSERR_PATH_NOT_FOUND},
            {"open a write folder",
             [&] { return platform::dos::open_write_folder("C:\\IN", folder); },
             DOSERR_PATH_NOT_FOUND},
            {"probe", [] { return platform::dos::probe_writable("C:\\IN"); },
             DOSERR_PATH_NOT_FOUND},
        };
        for (const Case& k : cases) {
            EXPECT_EQ(k.call(), k.err) << walk_name(walk) << ": " << k.what;
        }
        EXPECT_FALSE(folder);
        EXPECT_EQ(snapshot(c.path()), before) << walk_name(walk);
        std::unique_ptr<platform::dos::File> f;
        EXPECT_EQ(platform::dos::open_for_reading("C:\\IN\\README.TXT", f), 0);
        // The same writes straight into the folder work.
        ASSERT_EQ(platform::dos::open_write_folder("C:\\WORK", folder), 0);
        EXPECT_EQ(platform::dos::probe_writable("C:\\WORK"), 0);
        EXPECT_EQ(DosMkDir("C:\\WORK\\NEW"), 0);
        EXPECT_EQ(DosRmDir("C:\\WORK\\NEW"), 0);
    }
    platform::dos::detail::force_walk(std::nullopt);
}

// A folder opened for writing is the folder it was: swapped for a link to elsewhere
// afterwards, its files still land in it, wherever it now is, and nothing outside.
TEST_F(DriveTest, AWriteFolderWritesIntoTheFolderItOpened) {
    std::unique_ptr<platform::dos::WriteFolder> folder;
    ASSERT_EQ(platform::dos::open_write_folder("C:\\WORK", folder), 0);
    fs::rename(c / "Work", c / "away");
    fs::create_directory_symlink(outside.path(), c / "Work");
    int fd = folder->create("~clipsetup-1-1");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "new", 3), 3);
    timespec when{1000000000, 5};
    EXPECT_EQ(folder->set_time(fd, when), 0);
    ::close(fd);
    EXPECT_EQ(folder->place("~clipsetup-1-1", "NEW.TXT"), 0);
    EXPECT_EQ(folder->probe(), 0);
    EXPECT_EQ(read_file(c / "away" / "NEW.TXT"), "new");
    struct stat st {};
    ASSERT_EQ(folder->stat_file("NEW.TXT", st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);
    fs::create_directories(c / "away" / "sub");
    EXPECT_LT(folder->open_file("sub"), 0) << "a folder is no file to read";
    EXPECT_EQ(folder->remove("README.TXT"), -ENOENT);  // host names, not DOS names
    EXPECT_EQ(folder->remove("readme.txt"), 0);
    EXPECT_EQ(folder->flush(), 0);
    EXPECT_EQ(snapshot(outside.path()), (std::map<std::string, std::string>{{"secret.txt", "no"}}));
    auto names = folder->names();
    ASSERT_EQ(names.count("NEW.TXT"), 1u);
    EXPECT_TRUE(names["NEW.TXT"].plain_file);
    EXPECT_EQ(names.count("README.TXT"), 0u);
}

// What the drive knows of a folder follows the writes made through it, without reading
// the folder again.
TEST_F(DriveTest, AWriteFolderKeepsTheDrivesIndexCoherent) {
    std::unique_ptr<platform::dos::WriteFolder> folder;
    ASSERT_EQ(platform::dos::open_write_folder("C:\\WORK", folder), 0);
    age(c / "Work");
    EXPECT_EQ(host_of("C:\\WORK\\README.TXT"), "Work/readme.txt");
    uint64_t reads = platform::dos::detail::folder_reads();
    ::close(folder->create("one.txt"));
    EXPECT_EQ(folder->remove("readme.txt"), 0);
    folder->changed({"one.txt", "readme.txt"});
    EXPECT_EQ(host_of("C:\\WORK\\ONE.TXT"), "Work/one.txt");
    EXPECT_EQ(host_of("C:\\WORK\\README.TXT"), "error 2");
    EXPECT_EQ(platform::dos::probe_writable("C:\\WORK"), 0);
    EXPECT_EQ(host_of("C:\\WORK\\ONE.TXT"), "Work/one.txt");
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads);
}

// A running installer holds the lock of its process number on each folder it writes
// temporary files into; a cleaner removes only the files of installers without one.
TEST_F(DriveTest, LeftoversGoOnlyOnceTheirInstallerHasGone) {
    pid_t live = 4000001, dead = 4000002;
    int other = ::open((c / "Work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = live;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
    auto temp = [](pid_t pid, int n) {
        return std::string("~clipsetup-") + std::to_string(pid) + "-" + std::to_string(n);
    };
    auto probe = [](pid_t pid) { return "~clipsetup-probe-" + std::to_string(pid); };
    for (const std::string& n : {temp(live, 0), probe(live), temp(dead, 3), probe(dead),
                                 temp(::getpid(), 7), std::string("~clipsetup-notes")}) {
        write_file(c / "Work" / n, "t");
    }
    fs::create_directories(c / "Work" / temp(dead, 4));
    auto left = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(c / "Work")) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::unique_ptr<platform::dos::WriteFolder> folder;
    ASSERT_EQ(platform::dos::open_write_folder("C:\\WORK", folder), 0);
    // This installer's own lock is in place from the open on.
    struct flock q {};
    q.l_type = F_WRLCK;
    q.l_whence = SEEK_SET;
    q.l_start = ::getpid();
    q.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_GETLK, &q), 0);
    EXPECT_EQ(q.l_type, F_RDLCK);
    EXPECT_TRUE(folder->remove_leftovers());
    // A file of this process's number is a dead namesake's: this one has none yet.
    std::vector<std::string> expected{temp(live, 0), temp(dead, 4), probe(live), "~clipsetup-notes",
                                      "readme.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left(), expected);
    EXPECT_FALSE(folder->remove_leftovers());
    ::close(other);
    EXPECT_TRUE(folder->remove_leftovers());
    expected = {temp(dead, 4), "~clipsetup-notes", "readme.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left(), expected);
    folder.reset();
    // Closed, the folder holds no lock of this process.
    other = ::open((c / "Work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    q.l_type = F_WRLCK;
    q.l_pid = 0;
    ASSERT_EQ(::fcntl(other, F_OFD_GETLK, &q), 0);
    EXPECT_EQ(q.l_type, F_UNLCK);
    ::close(other);
}

// A write-protected folder drive's folder opens to read what is there; its writes fail
// and it removes nothing. A drive that holds no written files refuses at once.
TEST_F(DriveTest, WriteProtectedFoldersReadAndRefuseEveryWrite) {
    write_file(c / "Work" / "~clipsetup-4000003-0", "t");
    cfg.drives['C'].readonly = true;
    platform::machine::install(cfg);
    std::unique_ptr<platform::dos::WriteFolder> folder;
    ASSERT_EQ(platform::dos::open_write_folder("C:\\WORK", folder), 0);
    EXPECT_TRUE(folder->readonly());
    EXPECT_EQ(folder->names().count("README.TXT"), 1u);
    int fd = folder->open_file("readme.txt");
    EXPECT_GE(fd, 0);
    EXPECT_EQ(folder->set_time(fd, timespec{}), -EROFS);
    ::close(fd);
    EXPECT_EQ(folder->create("x"), -EROFS);
    EXPECT_EQ(folder->place("readme.txt", "y"), -EROFS);
    EXPECT_EQ(folder->remove("readme.txt"), -EROFS);
    EXPECT_EQ(folder->probe(), -EROFS);
    EXPECT_FALSE(folder->remove_leftovers());
    EXPECT_EQ(platform::dos::probe_writable("C:\\WORK"), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(platform::dos::open_write_folder("C:\\NOPE", folder), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::dos::open_write_folder("C:\\WORK\\README.TXT", folder),
              DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::dos::open_write_folder("Q:\\", folder), DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(fs::exists(c / "Work" / "~clipsetup-4000003-0"));

    // A medium that holds no written files at all: the drive's base refuses for it.
    class Pressed final : public platform::dos::Drive {
      public:
        bool readonly() const override { return true; }
        WORD find(const platform::dos::DosPath& p, bool, platform::dos::Entry& out) override {
            out = {};
            out.directory = p.empty();
            return p.empty() ? 0 : DOSERR_FILE_NOT_FOUND;
        }
        WORD find_for_create(const platform::dos::DosPath& p, platform::dos::Entry& out,
                             bool& exists) override {
            exists = false;
            return find(p, false, out) == DOSERR_FILE_NOT_FOUND ? 0 : DOSERR_ACCESS_DENIED;
        }
        WORD list(const platform::dos::DosPath&, std::vector<platform::dos::Entry>&) override {
            return 0;
        }
        WORD open(const platform::dos::DosPath&, BYTE,
                  std::unique_ptr<platform::dos::File>&) override {
            return DOSERR_FILE_NOT_FOUND;
        }
        bool space(platform::dos::DriveSpace&) override { return false; }
    } pressed;
    EXPECT_EQ(pressed.open_write_folder({}, folder), DOSERR_WRITE_PROTECT);
    EXPECT_FALSE(folder);
    EXPECT_EQ(pressed.open_write_folder({"NOPE"}, folder), DOSERR_PATH_NOT_FOUND);
}

}  // namespace
