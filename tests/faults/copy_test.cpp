// Faults under the installer's copy: a disk that fills, a source that cannot be read once
// or for good, a rename or a final flush that fails. Each ends through the command chain
// with the message and the exit code the program gives that outcome, never as a success,
// without a temporary file, and with every file that was in the destination before the
// run unchanged.
#include <gtest/gtest.h>
#include <algorithm>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/install_fixture.h"

namespace fs = std::filesystem;
using faults::Install;
using faults::kAskPath;

namespace {

const std::string kExists = "Directory exists. Add clipart to it? ";
const std::string kFailed = "Files Not Properly Installed!";
const std::string kGeneral = "There was an error in the installation.  Installation exiting...";
const std::string kNotComplete = "Installation not complete. Installation exiting...";
const std::string kComplete = "Installation complete.\nStart Ondrix Browser?";

struct CopyCase {
    const char* name;
    const char* rules;    // "DEST" stands for the destination's host folder, "SRC" the medium's
    const char* answers;  // after the dialog's
    std::vector<std::string> boxes;
    int copy;                // 1: the copy completes, 0: it fails, -1: it is never reached
    const char* keeps = "";  // a file of the list that must keep its earlier version
    int result = -1;         // the copy's own result, where the case pins it
    // The rules where new files are written unnamed, for the cases that aim at the file
    // being written (the named run uses rules).
    const char* unnamed_rules = nullptr;
    // How the diagnostic that says why the copy failed ends: the system's reason.
    const char* says = nullptr;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyFaults : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFaults, EndWithTheirMessageAndLoseNothing) {
    REQUIRE_INSTALLER();
    const CopyCase& c = GetParam();
    Install in(4, 3000);
    // Files that were there before: one the copy does not know, and one of its own with
    // an old content, which the copy replaces only with a whole new file.
    in.put("README.TXT", "kept as it is\n");
    in.put("BUS01/OLD.WMF", "an earlier file");
    in.put("BUS01/BUS01000.WMF", "an earlier version");
    auto before = in.checksums();

    std::string rules = c.unnamed_rules && !faults::named_temporaries() ? c.unnamed_rules : c.rules;
    for (auto [from, to] : {std::pair<std::string, std::string>{"DEST", in.dest.string()},
                            {"SRC", in.medium.string() + "/clipart"}}) {
        for (size_t at; (at = rules.find(from)) != std::string::npos;) {
            rules.replace(at, from.size(), to);
        }
    }
    auto r = in.run(rules, std::string(kAskPath) + c.answers);
    // The last box says the outcome: the general error is a failure, the notice a
    // cancelled copy; only a completed copy is 0.
    const std::string& last = c.boxes.back();
    const int code = last == kGeneral ? 12 : last == kNotComplete ? 11 : 0;
    ASSERT_EQ(r.code, code) << r.err << r.transcript;
    std::vector<std::string> boxes{kExists};
    boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(faults::box_texts(r), boxes) << r.transcript;
    EXPECT_FALSE(faults::fault_log(in.log).empty()) << "the fault never happened";
    if (c.copy >= 0) {
        ASSERT_EQ(r.of("copy").size(), 1u) << r.transcript;
        EXPECT_EQ(r.of("copy")[0]["result"].integer() <= 0, c.copy == 1) << r.transcript;
        if (c.result >= 0) {
            EXPECT_EQ(r.of("copy")[0]["result"].integer(), c.result) << r.transcript;
        }
    } else {
        EXPECT_EQ(r.of("copy").size(), 0u) << r.transcript;
    }
    EXPECT_EQ(r.events.back()["ev"].string, "exit");

    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    // Every file is its earlier self or, for a file of the list, its whole new version.
    auto after = in.checksums();
    for (const auto& [path, content] : in.files) {
        if (after.count(path) && !(before.count(path) && after[path] == before[path])) {
            EXPECT_EQ(after[path], faults::checksum(content)) << path << ": a half or wrong file";
        }
    }
    for (const auto& [path, sum] : before) {
        if (!in.files.count(path) || path == c.keeps) {
            EXPECT_EQ(after[path], sum) << path;
        }
    }
    if (c.says) {
        // One diagnostic, of the failure that decided the result, in the transcript and on
        // standard error.
        auto said = r.of("toolkit");
        ASSERT_EQ(said.size(), 1u) << r.transcript;
        const std::string& text = said[0]["text"].string;
        EXPECT_EQ(text.rfind("Cannot write ", 0), 0u) << text;
        EXPECT_GE(text.size(), std::strlen(c.says));
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(c.says))), c.says);
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
    if (c.copy == 1) {
        EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
        EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Install, CopyFaults,
    ::testing::Values(
        // The disk fills a third of the way through: in the kernel's copy and in plain
        // writes alike.
        CopyCase{"DiskFillsMidCopy",
                 "call=write*:pwrite*:copy_file_range,errno=ENOSPC,bytes=50000,path=DEST/*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 nullptr,
                 ": No space left on device"},
        CopyCase{"DiskFillsInPlainWrites",
                 "call=copy_file_range,errno=EXDEV,path=DEST/*;"
                 "call=write*:pwrite*,errno=ENOSPC,bytes=50000,path=DEST/*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 nullptr,
                 ": No space left on device"},
        // A write the disk cuts short, then one a signal interrupts: the copy writes the
        // rest from where the short one ended and makes the interrupted one again.
        CopyCase{"ShortAndInterruptedWritesLoseNothing",
                 "call=copy_file_range,errno=EXDEV,path=DEST/*;"
                 "call=write,errno=EINTR,bytes=4000,mode=once,path=DEST/*",
                 "box no\n",
                 {kComplete},
                 1},
        CopyCase{"WriteFailsWithEIO",
                 "call=copy_file_range,errno=EXDEV,path=DEST/*;call=write,errno=EIO,after=10,"
                 "path=DEST/*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 nullptr,
                 ": Input/output error"},
        // A source that fails to read once: Retry copies it and the installation completes.
        CopyCase{"SourceReadFailsOnceRetry",
                 "call=copy_file_range,errno=EXDEV,path=SRC/BUS02001.WMF;"
                 "call=read:pread*,errno=EIO,mode=once,path=SRC/BUS02001.WMF",
                 "box retry ~ Cannot read D:\\CLIPART\\BUS02001.WMF\nbox no\n",
                 {"Cannot read D:\\CLIPART\\BUS02001.WMF:\nInput/output error", kComplete},
                 1},
        // For good: Retry fails again, Cancel ends the installation as not complete.
        CopyCase{"SourceReadFailsForGood",
                 "call=read:pread*:copy_file_range,errno=EIO,path=SRC/GOV01002.WMF",
                 "box retry\nbox cancel\nbox ok\n",
                 {"Cannot read D:\\CLIPART\\GOV01002.WMF:\nInput/output error",
                  "Cannot read D:\\CLIPART\\GOV01002.WMF:\nInput/output error", kNotComplete},
                 0},
        CopyCase{"SourceCannotBeOpened",
                 "call=open*,errno=EIO,path=SRC/MAP01000.WMF",
                 "box cancel\nbox ok\n",
                 {"Cannot read D:\\CLIPART\\MAP01000.WMF:\nInput/output error", kNotComplete},
                 0},
        // The rename into place fails on the file that had an earlier version: it keeps it.
        CopyCase{"RenameFails",
                 "call=rename*,errno=EIO,path=DEST/BUS01/BUS01000.WMF",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "BUS01/BUS01000.WMF",
                 51,
                 nullptr,
                 "C:\\CLIPART\\BUS01\\BUS01000.WMF: Input/output error"},
        // A new file that cannot be given its name: its folder stays without it.
        CopyCase{"NewFileCannotBePlaced",
                 "call=rename*,errno=EIO,after=2,path=DEST/GOV01/*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 "call=linkat,errno=EIO,after=2,path=DEST/GOV01/*",
                 ": Input/output error"},
        // A new file's name taken meanwhile (another installer): it goes in under its
        // temporary name and is renamed over; a rename that fails leaves neither behind.
        CopyCase{"TakenNameAndFailingRenameLeaveNothing",
                 "call=rename*,errno=EIO,after=2,path=DEST/GOV01/*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 "call=linkat,errno=EEXIST,mode=once,path=DEST/GOV01/G*;"
                 "call=rename*,errno=EIO,path=DEST/GOV01/~clipsetup-*",
                 ": Input/output error"},
        CopyCase{"TemporaryFileCannotBeMade",
                 "call=open*,errno=EACCES,after=5,path=DEST/*/~clipsetup-*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 "call=tmpfile,errno=EACCES,after=5,path=DEST/*",
                 ": Permission denied"},
        // What the copy wrote cannot be read back for its check, or cannot be given the
        // source's time: a write failure (51), never a check failure or a success.
        CopyCase{"ReadBackFails",
                 "call=pread*,errno=EIO,path=DEST/*~clipsetup-*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 "call=pread*,errno=EIO,path=DEST/*/#*",
                 ": Input/output error"},
        CopyCase{"TimeCannotBeSet",
                 "call=futimens,errno=EPERM,after=3,path=DEST/*~clipsetup-*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 "call=futimens,errno=EPERM,after=3,path=DEST/*/#*",
                 ": Operation not permitted"},
        // Everything is in place but the disk cannot confirm it: never a success.
        CopyCase{"FinalFlushFails",
                 "call=syncfs:fsync:fdatasync,errno=EIO,path=DEST*",
                 "box ok\nbox ok\n",
                 {kFailed, kGeneral},
                 0,
                 "",
                 51,
                 nullptr,
                 " to disk: Input/output error"},
        CopyCase{"SectionFolderCannotBeMade",
                 "call=mkdir*,errno=ENOSPC,path=DEST/GOV01",
                 "box ok\nbox ok\n",
                 {"Could not create Clipart directory. Check the path or rights.", kGeneral},
                 -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy flushes its file system while it goes on, every 16 MiB written; a flush that
// fails then fails the copy even though the closing flush succeeds: the file system
// reports the lost write to one flush only. The files are slowed so that the copy is
// still writing when the first early flush begins.
TEST(CopyFaults, AnEarlyFlushThatFailsFailsTheCopy) {
    REQUIRE_INSTALLER();
    Install in(3, 1 << 20);
    size_t bytes = 0;
    for (const auto& [path, content] : in.files) {
        bytes += content.size();
    }
    ASSERT_GT(bytes, size_t{32} << 20) << "too small a medium for an early flush";
    const std::string dest = in.dest.string();
    auto r = in.run("call=syncfs,errno=EIO,mode=once,path=" + dest +
                        "*;call=copy_file_range:write,errno=none,delay=20000,path=" + dest + "/*",
                    std::string(kAskPath) + "box ok\nbox ok\n");
    EXPECT_EQ(r.code, 12) << r.err << r.transcript;
    EXPECT_EQ(faults::box_texts(r), (std::vector<std::string>{kExists, kFailed, kGeneral}));
    ASSERT_EQ(r.of("copy").size(), 1u) << r.transcript;
    EXPECT_GT(r.of("copy")[0]["result"].integer(), 0);
    const auto log = faults::fault_log(in.log);
    // One flush failed, and the rest did not.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("syncfs ", 0) == 0; }),
              1);
    // The early flush's failure is the one said, once, from the calling thread.
    auto said = r.of("toolkit");
    ASSERT_EQ(said.size(), 1u) << r.transcript;
    const std::string& text = said[0]["text"].string;
    EXPECT_EQ(text.rfind("Cannot write the files of C:\\CLIPART", 0), 0u) << text;
    EXPECT_NE(text.find(" to disk: Input/output error"), std::string::npos) << text;
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
}

// The early flushes come one a step of 16 MiB written, no more often and no less: a copy
// of some 39 MB flushes three times (two early, one closing), so that a fourth flush made
// to fail is never reached and a second one is. The files are slowed so that the copy
// goes on well after its first early flush.
TEST(CopyFaults, TheEarlyFlushesComeOneAStep) {
    REQUIRE_INSTALLER();
    const struct {
        int flushes_before_the_failure;
        int code;
        const char* answers;
    } cases[] = {{3, 0, "box no\n"}, {1, 12, "box ok\nbox ok\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flushes_before_the_failure);
        Install in(3, 1 << 20);
        const std::string dest = in.dest.string();
        auto r =
            in.run("call=syncfs,errno=EIO,after=" + std::to_string(c.flushes_before_the_failure) +
                       ",path=" + dest +
                       "*;call=copy_file_range:write,errno=none,delay=60000,path=" + dest + "/*",
                   std::string(kAskPath) + c.answers);
        EXPECT_EQ(r.code, c.code) << r.err << r.transcript;
        ASSERT_EQ(r.of("copy").size(), 1u) << r.transcript;
        EXPECT_EQ(r.of("copy")[0]["result"].integer() == 0, c.code == 0);
        if (c.code == 0) {
            EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
        }
    }
}

// A new file that cannot be made fails the copy with 51 and writes nowhere else: not to the
// standard input, which on a terminal is open for writing too, and not under any name.
TEST(CopyFaults, ANewFileThatCannotBeMadeWritesNowhereElse) {
    REQUIRE_INSTALLER();
    Install in(2, 3000);
    const std::string dest = in.dest.string();
    const std::string rules =
        faults::named_temporaries()
            ? "call=open*,errno=EACCES,after=1,path=" + dest + "/*/~clipsetup-*"
            : "call=tmpfile,errno=EACCES,after=1,path=" + dest + "/*";
    const auto before = in.checksums();
    const fs::path input = in.box.file("stdin", "");
    faults::Child child(CLIPSETUP_EXE, in.args(),
                        in.env(rules, std::string(kAskPath) + "box ok\nbox ok\n"), in.box.root(),
                        input);
    faults::Output out = child.wait();
    EXPECT_EQ(out.code, 12) << out.err;
    EXPECT_FALSE(faults::fault_log(in.log).empty()) << "the fault never happened";
    std::vector<int64_t> results;
    std::istringstream transcript(test_support::read_file(in.box.root() / "transcript.jsonl"));
    for (std::string line; std::getline(transcript, line);) {
        test_support::Json e = test_support::parse_json(line);
        if (e["ev"].string == "copy") {
            results.push_back(e["result"].integer());
        }
    }
    EXPECT_EQ(results, std::vector<int64_t>{51});
    EXPECT_EQ(fs::file_size(input), 0u) << "the copy wrote to its standard input";
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    for (const auto& [path, sum] : in.checksums()) {
        if (!before.count(path)) {
            ASSERT_TRUE(in.files.count(path)) << path << ": a file the copy does not make";
            EXPECT_EQ(sum, faults::checksum(in.files.at(path))) << path << ": a wrong file";
        }
    }
}

// A kernel that refuses to link an open file by its descriptor alone (before 6.10, without
// a privilege) has each unnamed file linked through /proc instead, and is asked no more
// than once by each worker: the first refusal is remembered.
TEST(CopyLinks, AKernelThatRefusesLinksByDescriptorIsAskedOnceAWorker) {
    REQUIRE_INSTALLER();
    if (faults::named_temporaries()) {
        GTEST_SKIP() << "named temporary files are renamed into place, not linked";
    }
    const size_t workers = faults::usable_cores();
    ASSERT_GT(workers, 0u);
    Install in(static_cast<int>(workers) + 2, 2000);
    auto r = in.run("call=flink,errno=ENOENT,path=" + in.dest.string() + "/*",
                    std::string(kAskPath) + "box no\n");
    ASSERT_EQ(r.code, 0) << r.err << r.transcript;
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    size_t refused = 0;
    for (const std::string& line : faults::fault_log(in.log)) {
        refused += line.rfind("flink ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(refused, 1u) << "no link by descriptor was tried";
    EXPECT_LE(refused, workers) << "asked again after a refusal, of " << in.files.size();
}

// On two cores or more the copy writes with several workers at once: a slow disk under
// every temporary file holds each long enough for two of them to be there together.
TEST(CopyWorkers, SeveralWriteAtOnceWhereThereAreCores) {
    REQUIRE_INSTALLER();
    if (faults::usable_cores() < 2) {
        GTEST_SKIP() << "one core: one worker";
    }
    Install in(4, 3000);
    std::string rules =
        "call=copy_file_range:write*,errno=none,delay=200000,path=" + in.dest.string() + "/*" +
        faults::temp_glob();
    faults::Child child(CLIPSETUP_EXE, in.args(), in.env(rules, std::string(kAskPath) + "box no\n"),
                        in.box.root());
    size_t most = 0;
    faults::wait_until([&] {
        std::vector<std::string> now = faults::being_written(child.pid(), in.dest);
        most = std::max(most, now.size());
        return most >= 2;
    });
    EXPECT_GE(most, 2u) << "one worker at a time";
    faults::Output o = child.wait();
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
}

// On one core one worker: more would only take turns (taskset, a container's limit).
TEST(CopyWorkers, OneWritesAtATimeOnOneCore) {
    REQUIRE_INSTALLER();
    Install in(2, 3000);
    std::string rules =
        "call=copy_file_range:write*,errno=none,delay=100000,path=" + in.dest.string() + "/*" +
        faults::temp_glob();
    std::vector<std::string> args{"-c", "0", CLIPSETUP_EXE, in.medium.string()};
    faults::Child child("/usr/bin/taskset", args, in.env(rules, std::string(kAskPath) + "box no\n"),
                        in.box.root());
    size_t most = 0, seen = 0;
    faults::wait_until([&] {
        size_t now = faults::being_written(child.pid(), in.dest).size();
        most = std::max(most, now);
        seen += now > 0 ? 1 : 0;
        return seen >= 20 || most >= 2;
    });
    EXPECT_GT(seen, 0u) << "no file was seen being written";
    EXPECT_EQ(most, 1u) << "several workers on one core";
    faults::Output o = child.wait();
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
}

}  // namespace
