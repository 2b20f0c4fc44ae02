/*
 * Checks that MessageBox hands its arguments to the installed display, returns the display's
 * answer and writes one transcript event holding both. The recording display supplies the answers
 * in the first test, while the second leaves the display of a fresh system in place and expects
 * the run to end by exception.
 */
#include "platform/host/process_exit.h"
#include "tests/platform/user/fixture.h"

using namespace user_test;

namespace {

using MessageBoxTest = UserTest;

TEST_F(MessageBoxTest, AsksTheDisplayAndRecordsTheBox) {
    register_class("_QTV_STF_Class");
    HWND owner = create("_QTV_STF_Class");
    HWND dead = create("_QTV_STF_Class");
    // The handle stays in use below to show that a destroyed owner is treated like no owner at
    // all.
    DestroyWindow(dead);
    auto& display = install_recording_display();

    struct Case {
        HWND owner;
        const char* text;
        const char* caption;
        UINT flags;
        INT16 answer;
        const char* owner_seen;
        const char* caption_seen;
        std::string event;
    };
    // An empty caption stays empty, while a null one becomes "Error". The events give flags as
    // numbers: MB_YESNO is 4 and MB_ICONQUESTION 32, hence 36. The byte E9 is written to the
    // transcript as the UTF-8 pair C3 A9, in an ordinary literal because a raw one would not read
    // the escapes.
    const Case cases[] = {
        {0, "Window creation failed!", "Clipart Installation", MB_OK | MB_ICONEXCLAMATION, IDOK,
         "(none)", "Clipart Installation",
         R"({"ev":"msgbox","owner":null,"caption":"Clipart Installation",)"
         R"("text":"Window creation failed!","flags":48,"answer":1})"},
        {owner, "Installation complete.\nStart?", "", MB_YESNO | MB_ICONQUESTION, IDNO,
         "_QTV_STF_Class", "",
         R"({"ev":"msgbox","owner":"_QTV_STF_Class","caption":"",)"
         R"("text":"Installation complete.\nStart?","flags":36,"answer":7})"},
        {dead, "caf\xE9", nullptr, MB_OK, IDOK, "(none)", "Error",
         R"({"ev":"msgbox","owner":null,"caption":"Error","text":"caf)"
         "\xC3\xA9"
         R"(","flags":0,"answer":1})"},
    };
    for (const Case& c : cases) {
        display.answer = c.answer;
        events.clear();
        EXPECT_EQ(MessageBox(c.owner, c.text, c.caption, c.flags), c.answer);
        // An assertion that stops the test, because back() on an empty vector is undefined.
        ASSERT_FALSE(display.boxes.empty());
        const platform::ui::BoxRequest& box = display.boxes.back();
        EXPECT_EQ(display.owners.back(), c.owner_seen);
        EXPECT_EQ(box.caption, c.caption_seen);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.flags, c.flags);
        EXPECT_EQ(events, std::vector<std::string>{c.event});
    }
}

TEST_F(MessageBoxTest, WithoutAnswersTheRunEnds) {
    // The display of a fresh system answers nothing: the box ends the run, unrecorded.
    testing::internal::CaptureStderr();
    try {
        MessageBox(0, "Directory exists.", "Setup", MB_YESNO);
        // Reached only if MessageBox returns instead of throwing.
        ADD_FAILURE() << "the box was answered";
    } catch (const platform::ProcessExit& e) {
        EXPECT_EQ(e.code, platform::kExitAnswers);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"Setup\" \"Directory exists.\""), std::string::npos) << err;
    EXPECT_TRUE(events.empty());
}

}  // namespace
