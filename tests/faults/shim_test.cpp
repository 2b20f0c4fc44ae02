// The fault shim on its own, under a small program that makes the calls it intercepts:
// each rule fails the calls it names on the paths it names, after so many calls or bytes,
// once or for good, and leaves every other call alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/preload.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::TempDir;

namespace {

struct Probe {
    TempDir tmp;
    fs::path log = tmp / "faults.log";

    // The probe's lines, one per operation; ops and rules name files in the scratch folder
    // as "@NAME".
    faults::Output run(std::string rules, std::vector<std::string> ops) {
        for (size_t at; (at = rules.find('@')) != std::string::npos;) {
            rules.replace(at, 1, tmp.path().string() + "/");
        }
        for (std::string& op : ops) {
            for (size_t at; (at = op.find('@')) != std::string::npos;) {
                op.replace(at, 1, tmp.path().string() + "/");
            }
        }
        auto env = faults::shim_env(rules, log);
        env["PATH"] = "/usr/bin:/bin";
        return faults::run(FAULT_PROBE, ops, env, tmp.path());
    }
    std::vector<std::string> lines(const faults::Output& o) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t nl; (nl = o.out.find('\n', start)) != std::string::npos; start = nl + 1) {
            out.push_back(o.out.substr(start, nl - start));
        }
        return out;
    }
};

struct Case {
    const char* name;
    const char* rules;
    std::vector<std::string> setup;  // files to write first: "NAME=SIZE"
    std::vector<std::string> ops;
    std::vector<std::string> expected;
};

class ShimCases : public ::testing::TestWithParam<Case> {};

TEST_P(ShimCases, FailsWhatTheRuleNamesAndNothingElse) {
    const Case& c = GetParam();
    Probe p;
    for (const std::string& f : c.setup) {
        size_t eq = f.find('=');
        p.tmp.file(f.substr(0, eq), std::string(std::stoul(f.substr(eq + 1)), 'd'));
    }
    faults::Output o = p.run(c.rules, c.ops);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(p.lines(o), c.expected) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ShimCases,
    ::testing::Values(
        // No rule: every call goes through.
        Case{"NoRules",
             "",
             {"src=5000"},
             {"write:@a:4096:1000", "read:@src:777", "rename:@src:@dst", "mkdir:@d"},
             {"write 4096 OK", "read 5000 OK", "rename - OK", "mkdir - OK"}},
        // A disk that fills: the write that crosses the budget is cut short, the next fails,
        // and a file on another path is untouched.
        Case{"WriteFillsAfterBytes",
             "call=write,errno=ENOSPC,bytes=2500,path=*/full/*",
             {},
             {"mkdir:@full", "write:@full/a:4096:1000", "write:@full/b:10:10",
              "write:@other:4096:1000"},
             {"mkdir - OK", "write 2500 ENOSPC", "write 0 ENOSPC", "write 4096 OK"}},
        Case{"PwriteAfterCalls",
             "call=pwrite*,errno=EIO,after=2,path=*/p",
             {},
             {"pwrite:@p:1000:100", "write:@p:1000:100"},
             {"pwrite 200 EIO", "write 1000 OK"}},
        // Once: the first read fails, the next one (a retry) gets everything.
        Case{"ReadOnce",
             "call=read,errno=EIO,mode=once,path=*/src",
             {"src=3000"},
             {"read:@src:1000", "read:@src:1000", "read:@src:1000"},
             {"read 0 EIO", "read 3000 OK", "read 3000 OK"}},
        Case{"ReadAlways",
             "call=read,errno=EIO,bytes=1500,path=*/src",
             {"src=3000"},
             {"read:@src:1000", "read:@src:1000"},
             {"read 1500 EIO", "read 0 EIO"}},
        Case{"PreadByGlob",
             "call=pread*,errno=EIO,after=1,mode=once,path=*/s?c",
             {"src=3000"},
             {"pread:@src:1000", "pread:@src:1000"},
             {"pread 1000 EIO", "pread 3000 OK"}},
        Case{"CopyFileRangeEitherSide",
             "call=copy_file_range,errno=ENOSPC,bytes=4096,path=*/out",
             {"in=10000"},
             {"copy_file_range:@in:@out:3000", "copy_file_range:@out:@back:3000",
              "copy_file_range:@in:@else:3000"},
             {"copy_file_range 4096 ENOSPC", "copy_file_range 0 ENOSPC",
              "copy_file_range 10000 OK"}},
        // A rename matches on either name; the file stays where it was.
        Case{"RenameByTarget",
             "call=rename*,errno=EXDEV,path=*/final",
             {"t1=1", "t2=1", "t3=1", "t4=1"},
             {"rename:@t1:@final", "renameat:@:t2:final", "renameat2:@:t3:final",
              "rename:@t4:@elsewhere", "read:@t1:10"},
             {"rename - EXDEV", "renameat - EXDEV", "renameat2 - EXDEV", "rename - OK",
              "read 1 OK"}},
        Case{"Flushes",
             "call=fsync:fdatasync:syncfs,errno=EIO,path=*/f",
             {"f=1", "g=1"},
             {"fsync:@f", "fdatasync:@f", "syncfs:@f", "fsync:@g", "syncfs:@g", "fsync:@none"},
             // A call the rule does not take gets the real call's own result.
             {"fsync - EIO", "fdatasync - EIO", "syncfs - EIO", "fsync - OK", "syncfs - OK",
              "fsync - 9"}},
        // Reads that get less than they asked for spend only what they got.
        Case{"ShortReadsSpendWhatTheyGot",
             "call=read,errno=EIO,bytes=2000,path=*/small",
             {"small=700"},
             {"read:@small:1000", "read:@small:1000", "read:@small:1000"},
             {"read 700 OK", "read 700 OK", "read 600 EIO"}},
        // Relative names are matched in the folder they are relative to.
        Case{"OpenAndMkdir",
             "call=open*:mkdir*,errno=EACCES,path=@locked*",
             {},
             {"open:@locked1", "openat:@:locked2", "mkdir:@locked3", "mkdirat:@:locked4",
              "open:@free", "mkdirat:@:free_dir"},
             {"open - EACCES", "openat - EACCES", "mkdir - EACCES", "mkdirat - EACCES", "open - OK",
              "mkdirat - OK"}},
        Case{"TwoRules",
             "call=write,errno=ENOSPC,after=1,path=*/a;call=mkdir,errno=EROFS,path=*",
             {},
             {"write:@a:30:10", "mkdir:@d", "write:@b:30:10"},
             {"write 10 ENOSPC", "mkdir - EROFS", "write 30 OK"}},
        // futimens by the descriptor's path; openat2 (through syscall) by its name in its
        // folder, as a kernel without it would answer.
        Case{"TimesAndOpenat2",
             "call=futimens:openat2,errno=ENOSYS,path=*/zz*",
             {"zz1=1", "u1=1"},
             {"futimens:@zz1", "futimens:@u1", "openat2:@:zz2", "openat2:@:u2"},
             {"futimens - ENOSYS", "futimens - OK", "openat2 - ENOSYS", "openat2 - OK"}},
        // access by its name: ENOENT stands for a host without /proc.
        Case{"Access",
             "call=access,errno=ENOENT,path=@gone*",
             {"gone=1", "here=1"},
             {"access:@gone", "access:@here", "access:@none"},
             {"access - ENOENT", "access - OK", "access - ENOENT"}},
        Case{"ErrnoByNumber",
             "call=write,errno=122,path=*/q",
             {},
             {"write:@q:10:10"},
             {"write 0 EDQUOT"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shim, LogsEachFaultWithItsCallAndThePathThatMatched) {
    Probe p;
    p.tmp.file("src", "abc");
    p.tmp.file("old", "abc");
    faults::Output o = p.run(
        "call=read,errno=EIO,mode=once,path=*/src;call=mkdir,errno=ENOSPC;"
        "call=rename,errno=EXDEV,path=*/new;call=copy_file_range,errno=EIO,path=*/src",
        {"read:@src:10", "read:@src:10", "mkdir:@d", "rename:@old:@new",
         "copy_file_range:@src:@out:10"});
    ASSERT_EQ(o.code, 0) << o.err;
    std::vector<std::string> expected{
        "read 5 " + (p.tmp / "src").string(), "mkdir 28 " + (p.tmp / "d").string(),
        "rename 18 " + (p.tmp / "new").string(), "copy_file_range 5 " + (p.tmp / "src").string()};
    EXPECT_EQ(faults::fault_log(p.log), expected);
}

// The copier's workers share one budget: a rule counts calls from every thread once.
TEST(Shim, CountsCallsOfAllThreadsTogether) {
    struct {
        const char* rules;
        const char* expected;
    } cases[] = {
        {"call=write,errno=EIO,mode=once,path=*/t*", "threads 399 1"},
        {"call=write,errno=ENOSPC,after=150,path=*/t*", "threads 150 250"},
        {"call=write,errno=ENOSPC,bytes=600,path=*/t*", "threads 150 250"},
    };
    for (const auto& c : cases) {
        Probe p;
        faults::Output o = p.run(c.rules, {"threads:8:@:50"});
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(p.lines(o), std::vector<std::string>{c.expected}) << c.rules;
    }
}

// errno=none only slows the calls: a copy that lasts long enough to be interrupted.
TEST(Shim, SlowsCallsWithoutFailingThem) {
    Probe p;
    auto start = std::chrono::steady_clock::now();
    faults::Output o = p.run("call=mkdir,errno=none,delay=300000,after=1,path=*/slow*",
                             {"mkdir:@fast", "mkdir:@slow1", "mkdir:@slow2", "mkdir:@slow3"});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(p.lines(o),
              (std::vector<std::string>{"mkdir - OK", "mkdir - OK", "mkdir - OK", "mkdir - OK"}));
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_TRUE(fs::is_directory(p.tmp / "slow3"));
    EXPECT_TRUE(faults::fault_log(p.log).empty());
}

// signal= sends the signal to the process on the chosen call, before the call is made:
// the probe, which leaves SIGTERM as it is, ends there with the signal's status.
TEST(Shim, SendsItsSignalOnTheChosenCall) {
    Probe p;
    faults::Output o = p.run("call=mkdir,errno=none,signal=TERM,after=1,path=*/d*",
                             {"mkdir:@d1", "mkdir:@d2", "mkdir:@d3"});
    EXPECT_EQ(o.code, 128 + SIGTERM) << o.err;
    EXPECT_EQ(p.lines(o), std::vector<std::string>{"mkdir - OK"});
    EXPECT_TRUE(fs::is_directory(p.tmp / "d1"));
    EXPECT_FALSE(fs::exists(p.tmp / "d2"));
    EXPECT_EQ(faults::fault_log(p.log),
              std::vector<std::string>{"mkdir SIG15 " + (p.tmp / "d2").string()});
}

// A rule the shim cannot read must not leave a test believing the fault is in place.
TEST(Shim, RefusesRulesItCannotRead) {
    const char* bad[] = {
        "errno=EIO,path=*",           // no call
        "call=write,errno=ENOTHING",  // unknown errno
        "call=write,after=x",         // not a number
        "call=write,mode=sometimes",  // unknown mode
        "call=write,colour=blue",     // unknown key
        "call=write,path=",           // empty pattern
        "call=write,bytes",           // no value
        "call=write,signal=BLUE",     // unknown signal
    };
    std::string too_long = "call=write,path=*" + std::string(9000, 'x');
    std::vector<std::pair<std::string, std::string>> cases;
    for (const char* rules : bad) {
        cases.emplace_back(rules, "bad rule in CLIPFAULT_RULES");
    }
    cases.emplace_back(too_long, "CLIPFAULT_RULES is too long");
    for (const auto& [rules, message] : cases) {
        Probe p;
        faults::Output o = p.run(rules, {"mkdir:@d"});
        EXPECT_EQ(o.code, 99) << rules;
        EXPECT_NE(o.err.find(message), std::string::npos) << rules;
        EXPECT_EQ(o.out, "") << rules;
        EXPECT_FALSE(fs::exists(p.tmp / "d")) << rules;
    }
}

// A path pattern may hold commas and equals signs: it runs to the end of its rule.
TEST(Shim, PathRunsToTheEndOfItsRule) {
    Probe p;
    faults::Output o = p.run("call=mkdir,errno=EROFS,path=*/a,b=c;call=write,errno=EIO,path=*/w",
                             {"mkdir:@a,b=c", "mkdir:@a", "write:@w:1:1"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(p.lines(o), (std::vector<std::string>{"mkdir - EROFS", "mkdir - OK", "write 0 EIO"}));
}

}  // namespace
