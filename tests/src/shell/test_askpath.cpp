// The destination dialog in-process: the real "ASKPATH" template, the script back end's
// answers, and a stand-in for the toolkit's directory test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host/process_exit.h"
#include "platform/kernel/modules.h"
#include "platform/ui/display.h"
#include "platform/user/user.h"
#include "src/config/install_state.h"
#include "src/resources/stf_ids.h"
#include "src/shell/askpath.h"
#include "src/shell/main_window.h"
#include "tests/src/program_fixture.h"

namespace {

std::set<std::string> g_existing;  // the directories MSDETSTF 6 reports as present
std::vector<std::string> g_asked;  // what it was asked, in order

INT16 fake_dir_exists(LPCSTR dir) {
    g_asked.push_back(dir);
    return g_existing.count(dir) ? 1 : 0;
}

LRESULT main_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

class AskPath : public test_support::ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        g_existing.clear();
        g_asked.clear();
        platform::modules::register_library(
            "MSDETSTF", {platform::modules::logged<&fake_dir_exists>("MSDETSTF", 6)});
        // The main window as start-up makes it (hidden, default place and size), without
        // its first command, which would start the sequencer.
        WNDCLASS wc{};
        wc.lpfnWndProc = main_proc;
        wc.lpszClassName = MAIN_CLASS_NAME;
        RegisterClass(&wc);
        hwndMain =
            CreateWindowEx(WS_EX_TOPMOST | WS_EX_TRANSPARENT, MAIN_CLASS_NAME, MAIN_WINDOW_TITLE,
                           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, instance, NULL);
        std::strcpy(TitleText, "Clipart Installation");
        MsgCaption = TitleText;
        std::strcpy(InstallState.DestDir, "C:\\CLIPART");
    }

    // DialogBox's result, or the exit code the run ended with inside it.
    int run() {
        try {
            return DialogBox(instance, ASKPATH_TEMPLATE, hwndMain, AskPathDlgProc);
        } catch (const platform::ProcessExit& e) {
            return 1000 + e.code;
        }
    }

    // The kinds of the dialog's own events and its boxes, without the calls and settext.
    std::vector<std::string> dialog_kinds() const {
        std::vector<std::string> out;
        for (const std::string& k : kinds()) {
            if (k != "call" && k != "settext") {
                out.push_back(k);
            }
        }
        return out;
    }
};

using Kinds = std::vector<std::string>;

TEST_F(AskPath, ShowsTheTitleAndDestinationCentredOverTheMainWindow) {
    answers("dialog ok\n");
    EXPECT_EQ(run(), 1);

    auto shown = events("dialog");
    ASSERT_EQ(shown.size(), 1u);
    const auto& d = shown[0];
    EXPECT_EQ(d["template"].string, "ASKPATH");
    EXPECT_EQ(d["caption"].string, "Clipart Installation");
    // Main window: (0,0) 480x360, client 472x333 at (4,23); its centre is (240,189).
    // Dialog: client 424x280 (212x140 units), with frame and caption 432x307.
    std::vector<int64_t> rect;
    for (const auto& v : d["rect"].array) {
        rect.push_back(v.integer());
    }
    EXPECT_EQ(rect, (std::vector<int64_t>{24, 36, 456, 343}));
    std::vector<std::pair<int64_t, std::string>> controls;
    for (const auto& c : d["controls"].array) {
        controls.emplace_back(c["id"].integer(), c["text"].string);
    }
    EXPECT_EQ(controls, (std::vector<std::pair<int64_t, std::string>>{{1, "OK"},
                                                                      {2, "Cancel"},
                                                                      {-1, "Ondrix Installation"},
                                                                      {-1, " Enter the Path: "},
                                                                      {156, "C:\\CLIPART"},
                                                                      {-1, "&Path Name"}}));
    EXPECT_EQ(d["focus"].number, IDC_PATHNAME);

    // The entry was kept as it was, and only a missing directory was accepted at once.
    EXPECT_STREQ(InstallState.DestDir, "C:\\CLIPART");
    EXPECT_EQ(g_asked, std::vector<std::string>{"C:\\CLIPART"});
    EXPECT_EQ(dialog_kinds(), (Kinds{"dialog", "dialog-command", "dialog-end"}));
    EXPECT_EQ(events("dialog-end")[0]["result"].number, 1);
    EXPECT_FALSE(IsWindow(GetFocus()));  // the dialog and its controls are gone
}

TEST_F(AskPath, AnswersDecideTheResultAndTheDestination) {
    const std::string long_path = "C:\\" + std::string(77, 'A');  // 80 characters
    struct Case {
        const char* name;
        std::string answers;
        std::set<std::string> existing;
        int result;
        std::string dest;
        Kinds kinds;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"new folder",
         "dialog ok D:\\NEW ART\n",
         {},
         1,
         "D:\\NEW ART",
         {"dialog", "dialog-input", "dialog-command", "dialog-end"},
         {"D:\\NEW ART"}},
        {"existing, Yes",
         "dialog ok C:\\OLD\nbox yes ~ Directory exists. Add clipart to it? \n",
         {"C:\\OLD"},
         1,
         "C:\\OLD",
         {"dialog", "dialog-input", "dialog-command", "msgbox", "focus", "dialog-end"},
         {"C:\\OLD"}},
        // No keeps the dialog open with the entry already taken; the next line asks again.
        {"existing, No, then a new one",
         "dialog ok C:\\OLD\nbox no\ndialog ok C:\\NEW\n",
         {"C:\\OLD"},
         1,
         "C:\\NEW",
         {"dialog", "dialog-input", "dialog-command", "msgbox", "focus", "dialog-input",
          "dialog-command", "dialog-end"},
         {"C:\\OLD", "C:\\NEW"}},
        {"existing, No, then Cancel",
         "dialog ok C:\\OLD\nbox no\ndialog cancel\n",
         {"C:\\OLD"},
         0,
         "C:\\OLD",
         {"dialog", "dialog-input", "dialog-command", "msgbox", "focus", "dialog-command",
          "dialog-end"},
         {"C:\\OLD"}},
        {"80 characters keep 77",
         "dialog ok " + long_path + "\n",
         {},
         1,
         long_path.substr(0, 77),
         {"dialog", "dialog-input", "dialog-command", "dialog-end"},
         {long_path.substr(0, 77)}},
        {"empty entry",
         "dialog ok \"\"\n",
         {},
         1,
         "",
         {"dialog", "dialog-input", "dialog-command", "dialog-end"},
         {""}},
        {"Cancel",
         "dialog cancel\n",
         {},
         0,
         "C:\\CLIPART",
         {"dialog", "dialog-command", "dialog-end"},
         {}},
        {"Close",
         "dialog close\n",
         {},
         0,
         "C:\\CLIPART",
         {"dialog", "dialog-close", "dialog-end"},
         {}},
        // Cancel does not take the typed text: DestDir keeps what it had.
        {"typed, then Cancel",
         "dialog ok C:\\OLD\nbox no\ndialog cancel\n",
         {"C:\\OLD"},
         0,
         "C:\\OLD",
         {"dialog", "dialog-input", "dialog-command", "msgbox", "focus", "dialog-command",
          "dialog-end"},
         {"C:\\OLD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        g_asked.clear();
        g_existing = c.existing;
        std::strcpy(InstallState.DestDir, "C:\\CLIPART");
        answers(c.answers);
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(InstallState.DestDir, c.dest);
        EXPECT_EQ(dialog_kinds(), c.kinds);
        EXPECT_EQ(g_asked, c.asked);
        EXPECT_EQ(events("dialog-end").back()["result"].number, c.result);
    }
}

TEST_F(AskPath, TheExistingDirectoryQuestionIsOwnedByTheDialog) {
    g_existing = {"C:\\CLIPART"};
    answers("dialog ok\nbox no\ndialog ok\nbox yes\n");
    EXPECT_EQ(run(), 1);
    auto boxes = events("msgbox");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]["owner"].string, "#32770");
    EXPECT_EQ(boxes[0]["caption"].string, "Clipart Installation");
    EXPECT_EQ(boxes[0]["text"].string, "Directory exists. Add clipart to it? ");
    EXPECT_EQ(boxes[0]["flags"].number, MB_YESNO | MB_ICONQUESTION);
    // Each box gives the focus back to the field when it closes, whatever the answer.
    auto focus = events("focus");
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0]["id"].number, IDC_PATHNAME);
    EXPECT_EQ(focus[1]["id"].number, IDC_PATHNAME);
}

// A person who pressed the OK button itself (the focus went to it) and answered No is
// given the field back, to type a new path into, not the button.
TEST_F(AskPath, NoAtTheExistingFolderGivesTheFieldTheFocusFromTheButton) {
    struct Person : platform::ui::Display {
        int waits = 0;
        INT16 focus_after_no = 0;
        INT16 message_box(const platform::ui::BoxRequest&) override { return IDNO; }
        bool wait_input() override { return false; }
        bool dialog_input(platform::ui::DialogInput& d) override {
            const auto controls = d.controls();
            if (waits++ == 0) {
                for (size_t i = 0; i < controls.size(); ++i) {
                    if (controls[i].id == IDOK) {
                        d.set_focus(static_cast<int>(i));
                    }
                }
                d.press(IDOK);
            } else {
                focus_after_no = d.focus() >= 0 ? controls[d.focus()].id : 0;
                d.press(IDCANCEL);
            }
            return true;
        }
    };
    g_existing = {"C:\\CLIPART"};
    auto person = std::make_unique<Person>();
    Person* p = person.get();
    platform::ui::install(std::move(person));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(p->focus_after_no, IDC_PATHNAME);
    auto focus = events("focus");
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.front()["id"].number, IDOK);
    EXPECT_EQ(focus.back()["id"].number, IDC_PATHNAME);
}

TEST_F(AskPath, ADialogReopenedAfterCancelShowsTheLastEntry) {
    g_existing = {"C:\\OLD"};
    answers("dialog ok C:\\OLD\nbox no\ndialog cancel\ndialog ok\nbox yes\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(run(), 1);
    auto shown = events("dialog");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]["controls"].array[4]["text"].string, "C:\\OLD");
}

TEST_F(AskPath, AnswersThatDoNotFitEndTheRunNamingTheDialog) {
    struct Case {
        const char* answers;
        const char* message;
    };
    const Case cases[] = {
        {"", "answers: the answers ended before the dialog \"ASKPATH\""},
        {"box ok\n",
         "answers:1: \"box ok\" answers the dialog \"ASKPATH\", but that needs a "
         "\"dialog\" line"},
        // The dialog asks again after its box: with nothing left, that ends the run.
        {"dialog ok C:\\OLD\nbox no\n", "answers: the answers ended before the dialog \"ASKPATH\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        g_existing = {"C:\\OLD"};
        answers(c.answers);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(), 1000 + platform::kExitAnswers);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The dialog the run left behind goes with its owner.
        DestroyWindow(hwndMain);
        hwndMain = CreateWindowEx(0, MAIN_CLASS_NAME, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  CW_USEDEFAULT, 0, 0, 0, instance, NULL);
    }
}

TEST_F(AskPath, CenterDialogHalvesTowardZeroAndDoesNotClamp) {
    struct Case {
        INT16 main_x, main_y, main_w, main_h;  // a WS_POPUP main window: no frame
        INT16 dlg_w, dlg_h, y_offset;
        RECT expected;
    };
    const Case cases[] = {
        {0, 0, 480, 360, 432, 307, 0, {24, 27, 456, 334}},
        {-100, -50, 301, 201, 101, 51, 7, {0, 32, 101, 83}},  // odd sizes: 150 - 50, 100 - 25 + 7
        {600, 450, 200, 100, 432, 307, 0, {484, 347, 916, 654}},  // off the screen, as placed
        {0, 0, 640, 480, 432, 307, -40, {104, 47, 536, 354}},
        {0, 0, 640, 480, 432, 307, 1, {104, 88, 536, 395}},
    };
    for (const Case& c : cases) {
        DestroyWindow(hwndMain);
        hwndMain = CreateWindowEx(0, MAIN_CLASS_NAME, "", WS_POPUP, c.main_x, c.main_y, c.main_w,
                                  c.main_h, 0, 0, instance, NULL);
        HWND dlg = CreateWindowEx(0, MAIN_CLASS_NAME, "", WS_POPUP, 5, 5, c.dlg_w, c.dlg_h, 0, 0,
                                  instance, NULL);
        CenterDialog(dlg, c.y_offset);
        RECT r;
        GetWindowRect(dlg, &r);
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.expected.left, c.expected.top, c.expected.right,
                                    c.expected.bottom}))
            << "main at " << c.main_x << "," << c.main_y;
        DestroyWindow(dlg);
    }
}

}  // namespace
