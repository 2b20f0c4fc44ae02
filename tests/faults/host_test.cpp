// The host's own files under faults: a machine directory that cannot be made or written
// on first use, a transcript that cannot be opened. Each ends with the host's exit code
// and a message naming the file, and leaves no half-made file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/faults/preload.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::Sandbox;

namespace {

struct HostCase {
    const char* name;
    const char* rules;  // "HOME" stands for the machine directory
    int code;
    const char* message;  // in standard error
};

class HostFaults : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostFaults, EndWithTheHostCodeAndLeaveNoHalfFile) {
    const HostCase& c = GetParam();
    Sandbox box;
    std::string rules = c.rules;
    for (size_t at; (at = rules.find("HOME")) != std::string::npos;) {
        rules.replace(at, 4, box.home().string());
    }
    fs::path log = box.root() / "faults.log";
    RunOptions o{.answers = ""};
    o.env = faults::shim_env(rules, log);
    auto r = box.run(o);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(faults::fault_log(log).size(), 1u) << r.err;
    if (fs::exists(box.home())) {
        for (const auto& e : fs::recursive_directory_iterator(box.home())) {
            EXPECT_NE(e.path().extension(), ".new") << e.path();
        }
        // A machine.ini that is there is whole: the next run reads it without complaint.
        if (fs::exists(box.home() / "machine.ini")) {
            auto again = box.run({.answers = ""});
            EXPECT_NE(again.code, 101) << again.err;
            EXPECT_EQ(again.err.find("machine.ini"), std::string::npos) << again.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstRun, HostFaults,
    ::testing::Values(
        HostCase{"HomeCannotBeMade", "call=mkdir*,errno=ENOSPC,path=HOME", 101, "home"},
        HostCase{"MachineIniDiskFull", "call=write*,errno=ENOSPC,path=HOME/machine.ini.new", 101,
                 "machine.ini"},
        HostCase{"MachineIniRenameFails", "call=rename*,errno=EIO,path=HOME/machine.ini", 101,
                 "machine.ini"},
        HostCase{"TranscriptCannotBeOpened", "call=open*,errno=EACCES,path=*/transcript.jsonl", 103,
                 "transcript"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
