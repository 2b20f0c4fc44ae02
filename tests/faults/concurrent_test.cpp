// Two installers into one destination at once, through the real executable. Each holds
// a lock on every folder it writes temporary files into, so the other's cleaner takes
// only the files of installers that no longer run: both end with 0 and every file whole,
// and a killed installer's files still go at the next run (signal_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/faults/install_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using faults::Install;
using faults::kAskPath;

namespace {

const std::string kAnswers = std::string(kAskPath) + "box no\n";

bool temporary_in(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (faults::is_temporary(e.path().filename().string())) {
            return true;
        }
    }
    return false;
}

// Exit 0 after a copy that ended with 0, by the run's transcript.
void expect_installed(const faults::Output& o, const fs::path& transcript, const char* who) {
    EXPECT_EQ(o.code, 0) << who << "\n" << o.err;
    std::string text = test_support::read_file(transcript);
    size_t copy = text.find("{\"ev\":\"copy\"");
    ASSERT_NE(copy, std::string::npos) << who << "\n" << text;
    std::string line = text.substr(copy, text.find('\n', copy) - copy);
    EXPECT_NE(line.find("\"result\":0}"), std::string::npos) << who << ": " << line;
}

void expect_whole(const Install& in) {
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
}

// The second installer runs while the first is writing its temporary files (a slow disk
// under one section holds them there, and the first is stopped meanwhile): its cleaner must
// leave them alone.
TEST(Concurrent, ASecondInstallerLeavesTheFirstsLiveFilesAlone) {
    REQUIRE_INSTALLER();
    if (!faults::named_temporaries()) {
        GTEST_SKIP() << "unnamed files give a cleaner nothing to find (the .named run)";
    }
    Install in(12, 4000);
    in.box.machine_ini("[drives]\nC = drive_c\n");
    std::string slow =
        "call=copy_file_range:write*:pwrite*,errno=none,delay=500000,path=" + in.dest.string() +
        "/GOV01/~clipsetup-*";
    fs::path first_dir = in.box.dir("first");
    auto first = std::make_unique<faults::Child>(CLIPSETUP_EXE, in.args(), in.env(slow, kAnswers),
                                                 first_dir);
    ASSERT_TRUE(faults::wait_until([&] { return temporary_in(in.dest / "GOV01"); }));
    // Held still while the second runs, with its folders open and its files half-written.
    first->signal(SIGSTOP);
    ASSERT_TRUE(temporary_in(in.dest / "GOV01"));
    fs::path second_dir = in.box.dir("second");
    auto env = in.env("", kAnswers);
    env["CLIPSETUP_TRANSCRIPT"] = (second_dir / "transcript.jsonl").string();
    env["CLIPSETUP_ANSWERS"] = in.box.file("second/answers.txt", kAnswers);
    faults::Output second = faults::Child(CLIPSETUP_EXE, in.args(), env, second_dir).wait(120000);
    expect_installed(second, second_dir / "transcript.jsonl", "the second");
    EXPECT_TRUE(temporary_in(in.dest / "GOV01")) << "the first's files were taken";
    first->signal(SIGCONT);
    expect_installed(first->wait(120000), in.box.root() / "transcript.jsonl", "the first");
    expect_whole(in);
}

// Started together, five times over: whichever cleans while the other writes, both end
// installed.
TEST(Concurrent, TwoInstallersStartedTogetherBothInstallEveryFile) {
    REQUIRE_INSTALLER();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Install in(3, 4000);
        // The machine directory made beforehand: two first starts at once are a question
        // of their own.
        in.box.machine_ini("[drives]\nC = drive_c\n");
        in.box.reg_dat("REGEDIT\n");
        std::vector<std::unique_ptr<faults::Child>> runs;
        for (const char* name : {"a", "b"}) {
            fs::path dir = in.box.dir(name);
            auto env = in.env("", kAnswers);
            env["CLIPSETUP_TRANSCRIPT"] = (dir / "transcript.jsonl").string();
            // An answers file each: one rewritten while the other reads it would be empty.
            env["CLIPSETUP_ANSWERS"] = in.box.file(std::string(name) + "/answers.txt", kAnswers);
            runs.push_back(std::make_unique<faults::Child>(CLIPSETUP_EXE, in.args(), env, dir));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            expect_installed(runs[i]->wait(120000),
                             in.box.root() / (i ? "b" : "a") / "transcript.jsonl", "one of two");
        }
        expect_whole(in);
    }
}

}  // namespace
