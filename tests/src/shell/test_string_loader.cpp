// Strings fetched through the loader, and its reports of missing and overlong strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/config/install_state.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"
#include "tests/src/program_fixture.h"

namespace {

// The fixture's recorded lines are cleared last, so whatever the start-up steps logged does not
// count in a test's events. The caption is set here because the first test expects the report box
// to carry it.
class StringLoader : public test_support::ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        InitInstallState();
        MsgCaption = TitleText;
        lines.clear();
    }
};

TEST_F(StringLoader, MissingStringGivesOneReportAndAnEmptyText) {
    answers("box ok ~ Cannot find resource string 999\n");
    // The buffer starts with old text, so an empty result shows that a failed load writes a
    // terminator instead of leaving the last string in place.
    std::strcpy(ResStrBuf, "stale");
    EXPECT_STREQ(GetResStr(999), "");

    auto boxes = events("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].string, "Cannot find resource string 999");
    EXPECT_EQ(boxes[0]["caption"].string, "Clipart Installation");
    EXPECT_EQ(boxes[0]["flags"].integer(), 0x30);
    EXPECT_TRUE(boxes[0]["owner"].is_null());
}

// The reports stay ownerless once the main window exists.
TEST_F(StringLoader, ReportsHaveNoOwnerOnceTheMainWindowExists) {
    char cmdline[] = "";
    ASSERT_EQ(CreateMainWindow(instance, 0, cmdline, SW_HIDE), 0);
    ASSERT_NE(hwndMain, 0);
    answers("box ok ~ Cannot find resource string 999\n");
    GetResStr(999);
    auto boxes = events("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0]["owner"].is_null());
}

TEST_F(StringLoader, TextsThatFillTheBufferAreReportedAndKept) {
    struct Case {
        size_t length;
        bool reported;
        size_t kept;
    };
    // At 398 characters the text fits unreported. 399 is kept whole but still reported, and 450 is
    // cut to 399 with the same report. The 398 case has to run first: the loop does not clear the
    // report buffer, so a report from an earlier case would still be there.
    for (Case c : {Case{398, false, 398}, Case{399, true, 399}, Case{450, true, 399}}) {
        set_strings(real_strings().string(300, std::string(c.length, 'x')));
        lines.clear();
        answers(c.reported ? "box ok ~ Resource string too long 300\n" : "");
        EXPECT_EQ(std::string(GetResStr(300)), std::string(c.kept, 'x')) << c.length;
        EXPECT_EQ(events("msgbox").size(), c.reported ? 1u : 0u) << c.length;
        // The report is formatted apart from the caller's buffer.
        EXPECT_EQ(std::string(ResStrMsgBuf).rfind("Resource string too long", 0) == 0, c.reported);
    }
}

TEST_F(StringLoader, EachLoaderKeepsItsOwnBuffer) {
    LPSTR first = GetResStr(IDS_INF_300);
    LPSTR second = GetResStr(IDS_INF_200);
    // Both calls return the same buffer, so the first pointer now reads the second string.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(ResStrBuf, "clip200.inf");

    // The key is compared only after the subkey is loaded, which would fail if both loaders wrote
    // to one buffer.
    LPSTR key = GetResStr(IDS_REG_KEY);
    LPSTR subkey = GetResStr2(IDS_REG_SUBKEY);
    EXPECT_STREQ(key, "QXPRO\\protocol\\StdFileEditing");
    EXPECT_STREQ(subkey, "server");
    EXPECT_TRUE(events("msgbox").empty());
}

}  // namespace
