// Each install command by itself: what it shows, what it posts, and that the handler owns
// exactly the eleven commands.
#include "src/shell/sequencer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "src/config/install_state.h"
#include "src/setup/copy.h"
#include "src/shell/main_window.h"
#include "tests/src/program_fixture.h"
#include "tests/support/fake_toolkit.h"

namespace {

using test_support::FakeToolkit;

class Sequencer : public test_support::ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        FakeToolkit::install();
        InitInstallState();
        MsgCaption = TitleText;
        std::strcpy(InstallState.InfName, "clip300.inf");
        char cmdline[] = "";
        ASSERT_EQ(CreateMainWindow(instance, 0, cmdline, SW_HIDE), 0);
        lines.clear();
    }

    // The commands posted since the last call, each with its lParam.
    std::vector<std::string> posts() {
        std::vector<std::string> out;
        for (const auto& e : events("post")) {
            out.push_back(std::to_string(e["wparam"].integer()) + "/" +
                          std::to_string(e["lparam"].integer()));
        }
        lines.clear();
        // What the handler posted goes, so that the next command starts on an empty queue.
        platform::user::testing::drop_queued_messages();
        return out;
    }
};

TEST_F(Sequencer, EachCommandShowsItsBoxAndPostsItsSuccessor) {
    struct Case {
        WPARAM command;
        const char* answers;
        std::vector<std::string> posts;
        const char* box;                // "flags text" of the one box it shows, or ""
        INT16 outcome = OUTCOME_ENDED;  // the run's outcome after it, from a fresh start
    };
    const Case cases[] = {
        {CMD_CHECK_CACHE, "", {"171/0"}, ""},
        {CMD_BEGIN, "", {"172/0"}, ""},
        {CMD_ASK_PATH, "dialog cancel\n", {"184/0"}, ""},
        {CMD_ASK_PATH, "dialog ok\n", {"173/0"}, ""},
        {CMD_PATH_DONE, "", {"181/0"}, ""},
        {CMD_COPY, "", {"183/0"}, "", OUTCOME_INSTALLED},
        {CMD_DONE,
         "box no\n",
         {"190/0"},
         "4 Installation complete.\nStart Ondrix Browser?",
         OUTCOME_INSTALLED},
        {CMD_DONE,
         "box yes\n",
         {"195/0"},
         "4 Installation complete.\nStart Ondrix Browser?",
         OUTCOME_INSTALLED},
        {CMD_CANCEL, "box no\n", {"186/0"}, "36 Are you sure you want to Cancel the Installation?"},
        {CMD_CANCEL,
         "box yes\n",
         {"190/0"},
         "36 Are you sure you want to Cancel the Installation?"},
        {CMD_FAIL,
         "box ok\n",
         {"190/0"},
         "48 There was an error in the installation.  Installation exiting...",
         OUTCOME_FAILED},
        {CMD_ABORTED,
         "box ok\n",
         {"190/0"},
         "64 Installation not complete. Installation exiting...",
         OUTCOME_INCOMPLETE},
        {CMD_BROWSE, "box ok\n", {"190/0"}, "64 Couldn't start Ondrix Browser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + c.answers);
        answers(c.answers);
        ResetOutcome();
        EXPECT_EQ(HandleInstallCommand(hwndMain, c.command), TRUE);
        EXPECT_EQ(RunOutcome, c.outcome);
        EXPECT_EQ(RunExitCode(), c.outcome);
        auto boxes = events("msgbox");
        if (*c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(std::to_string(boxes[0]["flags"].integer()) + " " + boxes[0]["text"].string,
                      c.box);
            EXPECT_EQ(boxes[0]["owner"].string, "_QTV_STF_Class");
            EXPECT_EQ(boxes[0]["caption"].string, "Clipart Installation");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(posts(), c.posts);
    }

    // The exit command closes the session and the window, and posts nothing.
    answers("");
    EXPECT_EQ(HandleInstallCommand(hwndMain, CMD_EXIT), TRUE);
    EXPECT_FALSE(IsWindow(hwndMain));
    auto calls = events("call");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["lib"].string + " " + std::to_string(calls[0]["ord"].integer()),
              "MSSHLSTF 9");
    EXPECT_EQ(calls[1]["lib"].string + " " + std::to_string(calls[1]["ord"].integer()),
              "MSINSSTF 10");
    EXPECT_EQ(posts(), std::vector<std::string>{});
}

// Each copy result ends in its outcome, and a failure keeps the text of its first box.
TEST_F(Sequencer, CopyResultsSetTheOutcomeAndItsReason) {
    const struct {
        INT16 result;
        const char* answers;
        INT16 outcome;
        const char* reason;
    } cases[] = {
        {CR_NO_SPACE, "box ok\n", OUTCOME_FAILED,
         "Insufficient Diskspace. Clipart requires 3MB for Full install. Free up diskspace."},
        {CR_INF_OPEN, "", OUTCOME_FAILED, ""},
        {CR_INCOMPLETE, "", OUTCOME_INCOMPLETE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        answers(c.answers);
        ResetOutcome();
        ReportCopyResult(c.result);
        EXPECT_EQ(RunOutcome, c.outcome);
        EXPECT_STREQ(OutcomeText, c.reason);
        posts();
    }
    // The general report that follows keeps the specific reason; alone it is the reason.
    answers("box ok\nbox ok\n");
    ResetOutcome();
    ReportCopyResult(CR_MAKE_DIR);
    HandleInstallCommand(hwndMain, CMD_FAIL);
    EXPECT_STREQ(OutcomeText, "Could not create Clipart directory. Check the path or rights.");
    answers("box ok\n");
    ResetOutcome();
    HandleInstallCommand(hwndMain, CMD_FAIL);
    EXPECT_STREQ(OutcomeText, "There was an error in the installation.  Installation exiting...");
    posts();
    // A product other than the clip art ends with 0 whatever its outcome.
    InstallState.ProductVariant = 7;
    RunOutcome = OUTCOME_FAILED;
    EXPECT_EQ(RunExitCode(), OUTCOME_INSTALLED);
    InstallState.ProductVariant = VARIANT_CLIPART;
    EXPECT_EQ(RunExitCode(), OUTCOME_FAILED);
}

TEST_F(Sequencer, OnlyTheElevenCommandsAreOwned) {
    answers("");
    for (WPARAM id : {0, 170, 174, 175, 180, 182, 188, 189, 191, 194, 196, 0xFFFF}) {
        EXPECT_EQ(HandleInstallCommand(hwndMain, id), FALSE) << id;
    }
    EXPECT_TRUE(events("post").empty());
}

// From a floppy with no disk cache the warning asks its whole question, its three strings
// in order; No ends the installation, Yes goes on.
TEST_F(Sequencer, TheSmartDriveWarningAsksItsWholeQuestion) {
    platform::machine::Config machine;
    machine.smartdrv_loaded = false;
    platform::machine::install(machine);
    std::strcpy(InstallState.SourceDir, "A:\\");
    const char* warning =
        "The install program has detected that Windows SMARTDrive (smartdrv.exe) is not "
        "loaded.  SMARTDrive speeds up installation of files from the floppy considerably.  "
        "Do you wish to proceed with the install anyway?";
    for (const auto& [answer, post] : {std::pair{"box no\n", "190/0"}, {"box yes\n", "171/0"}}) {
        SCOPED_TRACE(answer);
        answers(answer);
        EXPECT_EQ(HandleInstallCommand(hwndMain, CMD_CHECK_CACHE), TRUE);
        auto boxes = events("msgbox");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["text"].string, warning);
        EXPECT_EQ(boxes[0]["flags"].integer(), MB_YESNO | MB_ICONEXCLAMATION);
        EXPECT_EQ(posts(), std::vector<std::string>{post});
    }
}

}  // namespace
