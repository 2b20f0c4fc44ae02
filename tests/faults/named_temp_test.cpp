// The copy's named temporary files: where a host has no /proc the copy cannot link a file
// with no name into place, so it names every file it writes; a signal that comes just as
// such a name is to be made leaves nothing; and a run whose standard files are closed
// (from cron, from a script) installs like any other.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/install_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using faults::Install;
using faults::kAskPath;

namespace {

// A host without /proc: the copy's test for it fails.
const std::string kNoProc = "call=access,errno=ENOENT,path=/proc/self/fd";

std::string with_dest(std::string rules, const Install& in) {
    for (size_t at; (at = rules.find("DEST")) != std::string::npos;) {
        rules.replace(at, 4, in.dest.string());
    }
    return rules;
}

bool logged(const Install& in, const std::string& text) {
    for (const std::string& line : faults::fault_log(in.log)) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void completes(const Install& in, const std::string& rules) {
    auto r = in.run(rules, std::string(kAskPath) + "box no\n");
    ASSERT_EQ(r.code, 0) << r.err << r.transcript;
    EXPECT_EQ(faults::box_texts(r).back(), "Installation complete.\nStart Ondrix Browser?");
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
}

// Without /proc the files are written under temporary names: a SIGKILL as the first file
// of a section is written (sent by the shim on that write) leaves them there by name, and
// the next run, on the same host, removes it and installs every file whole. Had the copy
// written unnamed files, the rule would never have fired and the first run would have
// completed.
TEST(NamedTemporaries, WithoutProcTheCopyNamesItsFilesAndTheNextRunRemovesThem) {
    REQUIRE_INSTALLER();
    Install in(4, 3000);
    in.put("README.TXT", "kept as it is\n");
    in.put("GOV01/~clipsetup-notes", "mine");
    const std::string kill_there = with_dest(
        "call=copy_file_range:write*:pwrite*,errno=none,signal=KILL,"
        "path=DEST/GOV01/~clipsetup-*",
        in);
    auto r = in.run(kNoProc + ";" + kill_there, std::string(kAskPath) + "box no\n");
    EXPECT_EQ(r.code, 128 + SIGKILL) << r.err << r.transcript;
    EXPECT_TRUE(logged(in, "access 2 /proc/self/fd"));
    // The file being written when the copy was killed, and those of the other workers.
    bool in_section = false;
    for (const std::string& left : in.temporaries()) {
        in_section = in_section || fs::path(left).parent_path() == in.dest / "GOV01";
    }
    EXPECT_TRUE(in_section) << "no named file where the copy was killed";
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});

    completes(in, kNoProc);
    EXPECT_EQ(test_support::read_file(in.dest / "README.TXT"), "kept as it is\n");
    EXPECT_EQ(test_support::read_file(in.dest / "GOV01/~clipsetup-notes"), "mine");
}

// Two workers (the copy runs on two cores). The first temporary file the copy makes is
// held in the making, so that the signal handler, which waits for a file being made to
// remove it, is still running a while later. The other worker meanwhile finishes its
// first file and opens its next source, the third the copy opens: there the shim sends
// SIGTERM and holds that worker until the handler has begun. It must then make no file,
// nor write the file's bytes anywhere else (the standard input, open for writing here as
// a terminal is), and the run ends as every signalled run does.
TEST(Interrupt, ASignalJustBeforeATemporaryFileIsMadeMakesNone) {
    REQUIRE_INSTALLER();
    if (faults::usable_cores() < 2) {
        GTEST_SKIP() << "one core: one worker, none to come to a file while the handler runs";
    }
    Install in(6, 3000);
    in.put("README.TXT", "kept as it is\n");
    const fs::path input = in.box.file("stdin", "");
    const std::string rules =
        kNoProc + ";" +
        with_dest("call=openat*,errno=none,mode=once,delay=250000,path=DEST/*~clipsetup-[0-9]*",
                  in) +
        ";call=open*,errno=none,mode=once,after=2,signal=TERM,delay=30000,path=" +
        in.medium.string() + "/clipart/*.WMF";
    std::vector<std::string> args{"-c", "0,1", CLIPSETUP_EXE, in.medium.string()};
    faults::Child child("/usr/bin/taskset", args, in.env(rules, std::string(kAskPath) + "box no\n"),
                        in.box.root(), input);
    faults::Output o = child.wait();
    EXPECT_EQ(o.code, 128 + SIGTERM) << o.err;
    EXPECT_TRUE(logged(in, "SIG15 " + in.medium.string()));

    std::string transcript = test_support::read_file(in.box.root() / "transcript.jsonl");
    std::string last = transcript.substr(transcript.rfind('\n', transcript.size() - 2) + 1);
    EXPECT_EQ(last, "{\"ev\":\"exit\",\"code\":143}\n");
    EXPECT_EQ(transcript.find("\"ev\":\"copy\""), std::string::npos) << "the copy ended first";
    EXPECT_EQ(fs::file_size(input), 0u) << "a file's bytes went to the standard input";
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    EXPECT_FALSE(in.missing_files().empty()) << "the copy went on after the signal";

    completes(in, "");
    EXPECT_EQ(test_support::read_file(in.dest / "README.TXT"), "kept as it is\n");
}

// A run from cron or a script may start with a standard file closed. Each is then
// /dev/null for the run: the first file the program opens never takes its number, so the
// closing line meant for standard output does not end up in the transcript, and the
// installation (with named temporary files, whose descriptor the copy checks most
// closely) is whole.
TEST(ClosedStandardFiles, TheRunGoesOnAsWithThemOpen) {
    REQUIRE_INSTALLER();
    for (const char* closed : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        Install in(4, 3000);
        in.put("README.TXT", "kept as it is\n");
        std::vector<std::string> args{"-c", std::string("exec \"$0\" \"$@\" ") + closed,
                                      CLIPSETUP_EXE, in.medium.string()};
        faults::Child child(
            "/bin/sh", args,
            in.env(kNoProc + ";" + faults::kNoUnnamedFiles, std::string(kAskPath) + "box no\n"),
            in.box.root());
        faults::Output o = child.wait();
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
        EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
        EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
        EXPECT_EQ(test_support::read_file(in.dest / "README.TXT"), "kept as it is\n");
        std::istringstream transcript(test_support::read_file(in.box.root() / "transcript.jsonl"));
        std::string line, last;
        while (std::getline(transcript, line)) {
            EXPECT_EQ(line.rfind("{\"ev\":", 0), 0u) << "not an event: " << line;
            last = line;
        }
        EXPECT_EQ(last, "{\"ev\":\"exit\",\"code\":0}");
    }
}

}  // namespace
