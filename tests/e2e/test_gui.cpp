// The real executable in a desktop window on a private X server: chosen when a desktop is
// there, titled as the frame, answered with the keyboard and the mouse, and ended by
// closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/screen/layout.h"
#include "platform/win16.h"
#include "tests/support/e2e.h"
#include "tests/support/json.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;
using test_support::Json;
using test_support::RunResult;
using test_support::Sandbox;
using test_support::Xdotool;

namespace {

class GuiRun : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef CLIPSETUP_HAVE_SDL2
        GTEST_SKIP() << "this build has no desktop window (no SDL2)";
#endif
        if (!server.ok()) {
            GTEST_SKIP() << "no X server for the desktop window: " << server.why();
        }
        if (!test_support::have_program("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed (tools/bootstrap.sh installs it)";
        }
    }
    test_support::XServer server;
    Sandbox box;
};

// An End Task while the dialog waits: the dialog ends as cancelled (0), the cancel the
// program then posts finds no window, and the run ends with 0.
void expect_ended_at_the_dialog(const RunResult& r) {
    EXPECT_EQ(r.code, test_support::kExitEnded) << r.err;
    EXPECT_EQ(r.err, "");
    const auto kinds = r.kinds();
    ASSERT_GE(kinds.size(), 4u) << r.transcript;
    const std::vector<std::string> tail(kinds.end() - 4, kinds.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"endtask", "dialog-end", "post", "exit"}))
        << r.transcript;
    ASSERT_EQ(r.of("dialog").size(), 1u) << r.transcript;
    EXPECT_EQ(r.of("dialog-end").at(0)["result"].integer(), 0);
    EXPECT_EQ(r.of("settext").at(0)["text"].string, "Clipart Installation");
}

// What a person does at the window, one step at a time, each step once the run shows
// what it answers: the pictures CLIPSETUP_SCREENSHOTS leaves as each dialog and box
// appears, and the transcript, say where the buttons are.
class Person {
  public:
    Person(const std::string& display, fs::path shots, fs::path transcript)
        : display_(display), shots_(std::move(shots)), transcript_(std::move(transcript)) {}

    // Waits for the window and learns its scale; false when it never appeared.
    bool find_window() {
        std::string out;
        Xdotool find(display_,
                     {"search", "--sync", "--onlyvisible", "--name", "^Clipart Installation$"});
        if (find.wait_for(30, &out) != 0 || out.empty()) {
            return false;
        }
        window_ = out.substr(0, out.find('\n'));
        Xdotool geometry(display_, {"getwindowgeometry", "--shell", window_});
        if (geometry.wait_for(10, &out) != 0) {
            return false;
        }
        const size_t w = out.find("WIDTH=");
        scale_ = w == std::string::npos ? 0 : std::atoi(out.c_str() + w + 6) / 640;
        return scale_ > 0;
    }

    // Waits until the run has shown its nth picture (from 1); its kind ("dialog",
    // "msgbox", "copy"), or "" when it did not come in time.
    std::string wait_picture(int n) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04d-", n);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(shots_, ec)) {
                const std::string name = e.path().filename().string();
                if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".png") {
                    // Let the run go on from taking the picture to waiting for the user.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return name.substr(5, name.size() - 9);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    // The last transcript event of a kind written so far.
    Json last(const std::string& kind) const {
        std::ifstream in(transcript_);
        Json found;
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"ev\":\"" + kind + "\"") != std::string::npos) {
                found = test_support::parse_json(line);
            }
        }
        return found;
    }

    void click(int x, int y) {
        run({"mousemove", "--window", window_, std::to_string(x * scale_ + scale_ / 2),
             std::to_string(y * scale_ + scale_ / 2), "click", "1"});
    }
    void type(const std::string& text) {
        run({"windowfocus", "--sync", window_, "type", "--delay", "30", text});
    }
    // Clicks a box's button: where the box with this caption, text and type has it.
    void click_box_button(const std::string& text, UINT flags, INT16 id) {
        platform::ui::BoxRequest box;
        box.caption = "Clipart Installation";
        box.text = text;
        box.flags = flags;
        for (const auto& b : platform::ui::screen::layout_box(box).buttons) {
            if (b.id == id) {
                click((b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2);
            }
        }
    }

  private:
    void run(const std::vector<std::string>& args) {
        Xdotool x(display_, args);
        x.wait_for(20);
    }
    std::string display_;
    fs::path shots_, transcript_;
    std::string window_;
    int scale_ = 0;
};

}  // namespace

TEST_F(GuiRun, WithADesktopTheWindowIsTheDefaultAndClosingItEndsTheRun) {
    bool closed = false;
    std::thread closer(
        [&] { closed = test_support::close_window(server.display(), "Clipart Installation", 30); });
    const RunResult r = box.run({.env = {{"DISPLAY", server.display()}}});
    closer.join();
    EXPECT_TRUE(closed) << "a window titled as the frame appeared";
    expect_ended_at_the_dialog(r);
}

// Alt+F4 closes the active window, the dialog, as its system menu's Close does: the
// program asks whether to cancel, and Y answers Yes.
TEST_F(GuiRun, AltF4ClosesTheDialogAndTheCancelQuestionFollows) {
    Xdotool keys(server.display(), {"search", "--sync", "--onlyvisible", "--name",
                                    "^Clipart Installation$", "windowfocus", "%1", "sleep", "0.3",
                                    "key", "alt+F4", "sleep", "0.3", "key", "y"});
    const RunResult r = box.run({.env = {{"DISPLAY", server.display()}, {"CLIPSETUP_UI", "gui"}}});
    keys.wait_for(30);  // its focus request may fail on a desktop with no window manager
    EXPECT_EQ(r.code, test_support::kExitEnded) << r.err;
    const auto kinds = r.kinds();
    const auto close = std::find(kinds.begin(), kinds.end(), "dialog-close");
    ASSERT_NE(close, kinds.end()) << r.transcript;
    EXPECT_NE(std::find(close, kinds.end(), "msgbox"), kinds.end()) << r.transcript;
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "endtask"), kinds.end()) << r.transcript;
}

TEST(GuiChoice, WithoutADesktopTheWindowCannotOpen) {
    Sandbox box;
    struct Case {
        std::map<std::string, std::string> env;
    } cases[] = {
        {{{"CLIPSETUP_UI", "gui"}}},
        {{{"CLIPSETUP_UI", "gui"}, {"DISPLAY", ":9999"}}},
        {{{"DISPLAY", ":9999"}}},  // chosen by default, and no terminal to fall back to
    };
    for (const Case& c : cases) {
        const RunResult r = box.run({.env = c.env});
        EXPECT_EQ(r.code, 102) << r.err;
        EXPECT_NE(r.err.find("clipsetup: "), std::string::npos) << r.err;
        EXPECT_EQ(r.events.back()["code"].integer(), 102);
    }
    // An answers file wins over the desktop.
    const RunResult r =
        box.run({.answers = test_support::kEndAtDialog, .env = {{"DISPLAY", ":9999"}}});
    EXPECT_EQ(r.code, test_support::kExitEnded) << r.err;
}

// A whole installation through the window: a path typed into the field and OK clicked, the
// existing-folder question answered No and then Yes, the copy's gauge, and No clicked at
// the completion question. The files are on disk and every moment left its picture.
TEST_F(GuiRun, TypingAPathAndClickingThroughTheBoxesInstalls) {
    box.machine_ini("[drives]\nC = drive_c\n");
    fs::create_directories(box.home() / "drive_c" / "OLD");
    const fs::path medium = box.root() / "medium";
    const std::string cmd = std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" +
                            medium.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const fs::path shots = box.root() / "shots";

    std::vector<std::string> seen;
    std::string stuck;  // the step at which the run did not show what was expected
    std::thread person([&] {
        Person p(server.display(), shots, box.root() / "transcript.jsonl");
        auto expect = [&](int n, const char* kind) {
            seen.push_back(p.wait_picture(n));
            if (seen.back() != kind && stuck.empty()) {
                stuck = "picture " + std::to_string(n) + " is not a " + kind;
            }
            return stuck.empty();
        };
        const char* exists = "Directory exists. Add clipart to it? ";
        if (!p.find_window()) {
            stuck = "no window titled as the frame";
        } else if (expect(1, "dialog")) {
            // OK sits at (54, 119) dialog units, 24 x 14: 2 pixels a unit, from the client
            // area inside the modal frame and the caption bar.
            const Json rect = p.last("dialog")["rect"];
            const int ok_x = static_cast<int>(rect[0].integer()) + 4 + 108 + 24;
            const int ok_y = static_cast<int>(rect[1].integer()) + 4 + 19 + 238 + 14;
            p.type("C:\\OLD");
            p.click(ok_x, ok_y);
            if (expect(2, "msgbox")) {
                p.click_box_button(exists, MB_YESNO | MB_ICONQUESTION, IDNO);
                // The dialog stays; OK again brings the question again.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                p.click(ok_x, ok_y);
            }
            if (stuck.empty() && expect(3, "msgbox")) {
                p.click_box_button(exists, MB_YESNO | MB_ICONQUESTION, IDYES);
            }
            if (stuck.empty() && expect(4, "copy") && expect(5, "msgbox")) {
                p.click_box_button("Installation complete.\nStart Ondrix Browser?", MB_YESNO, IDNO);
            }
        }
        if (!stuck.empty()) {
            test_support::close_window(server.display(), "Clipart Installation", 5);
        }
    });
    const RunResult r = box.run({.args = {medium.string()},
                                 .env = {{"DISPLAY", server.display()},
                                         {"CLIPSETUP_UI", "gui"},
                                         {"CLIPSETUP_SCREENSHOTS", shots.string()}}});
    person.join();
    ASSERT_EQ(stuck, "") << r.transcript;
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog", "msgbox", "msgbox", "copy", "msgbox"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<int64_t> answers;
    for (const Json& e : r.of("msgbox")) {
        answers.push_back(e["answer"].integer());
    }
    EXPECT_EQ(answers, (std::vector<int64_t>{IDNO, IDYES, IDNO}));
    ASSERT_FALSE(r.of("dialog-input").empty()) << r.transcript;
    EXPECT_EQ(r.of("dialog-input").back()["text"].string, "C:\\OLD");
    const auto copy = r.of("copy");
    ASSERT_EQ(copy.size(), 1u) << r.transcript;
    EXPECT_EQ(copy[0]["result"].integer(), 0);
    // Every file the copy counted is in the folder typed, as the medium has it.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(box.home() / "drive_c" / "OLD")) {
        if (e.is_regular_file()) {
            ++files;
            EXPECT_EQ(test_support::read_file(e.path()),
                      test_support::read_file(medium / "clipart" / e.path().filename()))
                << e.path();
        }
    }
    EXPECT_EQ(files, static_cast<size_t>(copy[0]["files"].integer()));
    EXPECT_GT(files, 0u);
}
