// The emulated screen as pictures: message boxes through the script back end with
// screenshots on, compared pixel for pixel with reviewed pictures, and the layout checked
// from the pixels themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/png.h"
#include "platform/host/system.h"
#include "platform/ui/display.h"
#include "platform/ui/screen/layout.h"
#include "platform/ui/screen/render.h"
#include "platform/ui/screen/screenshots.h"
#include "platform/ui/script/script.h"
#include "platform/user/user.h"
#include "src/resources/embedded.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::ui::screen;
using gdi::FrameBuffer;
namespace colour = gdi::colour;

namespace {

const fs::path kGolden = fs::path(CLIPSETUP_SOURCE_DIR) / "tests" / "golden";
const fs::path kActual = fs::path(CLIPSETUP_BINARY_DIR) / "golden-actual";

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(hwnd, msg, wp, lp);
}

// The windows of a run: the program's hidden window and the setup frame, maximized and
// titled, as start-up leaves them.
class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_system();
        set_program_resources(clipsetup_res, clipsetup_res_size);
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "Hidden";
        RegisterClass(&wc);
        wc.lpszClassName = "Frame";
        RegisterClass(&wc);
        CreateWindowEx(0x28, "Hidden", "Ondrix Installation", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 0, nullptr);
        frame = CreateWindowEx(0, "Frame", "Clipart Installation",
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_MAXIMIZE, 0, 0, 640, 480,
                               0, 0, 0, nullptr);
        ShowWindow(frame, SW_SHOW);
    }
    void TearDown() override {
        set_screenshot_dir("");
        ui::install(nullptr);
        set_program_resources(nullptr, 0);
        reset_system();
    }

    void answers(const std::string& text) {
        std::string error;
        auto d = ui::script::make_script_display_from_text("run.ans", text, error);
        ASSERT_TRUE(d) << error;
        ui::install(std::move(d));
    }

    HWND frame = 0;
    test_support::TempDir tmp;
};

// Compares a written picture with the reviewed one. A difference leaves the new picture
// in the build tree for review; it never replaces the reviewed one by itself.
void expect_golden(const fs::path& picture, const std::string& name) {
    gdi::png::Image got, want;
    std::string error;
    ASSERT_TRUE(gdi::png::read_file(picture.string(), got, error)) << error;
    const bool have = gdi::png::read_file((kGolden / (name + ".png")).string(), want, error);
    const bool same =
        have && got.width == want.width && got.height == want.height && got.pixels == want.pixels;
    if (!same) {
        fs::create_directories(kActual);
        fs::copy_file(picture, kActual / (name + ".png"), fs::copy_options::overwrite_existing);
        size_t differ = 0;
        for (size_t i = 0; have && i < got.pixels.size() && i < want.pixels.size(); ++i) {
            differ += got.pixels[i] != want.pixels[i];
        }
        ADD_FAILURE() << name << ": the screen differs from tests/golden/" << name << ".png ("
                      << (have ? std::to_string(differ) + " pixels" : error)
                      << "); the new picture is " << (kActual / (name + ".png")).string()
                      << ": look at it, and copy it over the reviewed one only if it is right";
    }
}

struct Golden {
    const char* name;
    const char* text;
    UINT flags;
    const char* answer;
};

const Golden kBoxes[] = {
    {"msgbox-exclamation", "Files Not Properly Installed!", MB_OK | MB_ICONEXCLAMATION, "box ok"},
    {"msgbox-question", "Directory exists. Add clipart to it? ", MB_YESNO | MB_ICONQUESTION,
     "box no"},
    {"msgbox-stop-retry", "Cannot read from the distribution disk.", MB_RETRYCANCEL | MB_ICONHAND,
     "box retry"},
    {"msgbox-information", "Installation complete.", MB_OK | MB_ICONINFORMATION, "box ok"},
    {"msgbox-warning-long",
     "The install program has detected that Windows SMARTDrive (smartdrv.exe) is not "
     "loaded.  SMARTDrive speeds up installation of files from the floppy considerably.  "
     "Do you wish to proceed with the install anyway?",
     MB_YESNO | MB_ICONEXCLAMATION, "box yes"},
    {"msgbox-plain", "Are you sure you want to Cancel the Installation?", MB_YESNO, "box no"},
};

// The picture a person sees the moment the box appears: black text on the white body.
FrameBuffer screen_with(const ui::BoxRequest& box) {
    Scene scene;
    scene.windows = user::top_level_windows();
    scene.box = &box;
    FrameBuffer fb;
    render(scene, fb);
    return fb;
}

ui::BoxRequest request(const char* text, UINT flags) {
    ui::BoxRequest b;
    b.caption = "Clipart Installation";
    b.text = text;
    b.flags = flags;
    return b;
}

// The smallest rectangle holding every pixel of a colour inside an area.
Rect bounds_of(const FrameBuffer& fb, const Rect& area, gdi::Colour c) {
    Rect r{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (fb.at(x, y) == c) {
                r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                     std::max(r.bottom, y + 1)};
            }
        }
    }
    return r;
}

}  // namespace

TEST_F(Screen, MessageBoxesThroughTheScriptBackEndMatchTheReviewedPictures) {
    std::string script;
    for (const Golden& g : kBoxes) {
        script += std::string(g.answer) + "\n";
    }
    answers(script);
    set_screenshot_dir((tmp / "shots").string());
    for (const Golden& g : kBoxes) {
        MessageBox(frame, g.text, "Clipart Installation", g.flags);
    }
    screenshot("frame");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp / "shots")) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (size_t i = 1; i <= std::size(kBoxes); ++i) {
        expected.push_back("000" + std::to_string(i) + "-msgbox.png");
    }
    expected.push_back("0007-frame.png");
    ASSERT_EQ(names, expected);
    for (size_t i = 0; i < std::size(kBoxes); ++i) {
        expect_golden(tmp / "shots" / names[i], kBoxes[i].name);
    }
    expect_golden(tmp / "shots" / names.back(), "frame");
}

TEST_F(Screen, NoPicturesWithoutAFolder) {
    answers("box ok\n");
    MessageBox(frame, "x", "c", MB_OK);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    // A folder that cannot be made is reported, and the box is still answered.
    const fs::path blocked = tmp.file("file", "");
    set_screenshot_dir((blocked / "shots").string());
    answers("box ok\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(frame, "x", "c", MB_OK), IDOK);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("screenshot not written"),
              std::string::npos);
}

TEST_F(Screen, TheBoxIsCentredOnTheScreen) {
    for (const Golden& g : kBoxes) {
        const FrameBuffer fb = screen_with(request(g.text, g.flags));
        // Walk in from the sides along the middle row over the backdrop to the box's black
        // outline, then along that outline's column to its ends.
        const int my = 240;
        int left = 0, right = 639;
        while (fb.at(left, my) != colour::kBlack) {
            ++left;
        }
        while (fb.at(right, my) != colour::kBlack) {
            --right;
        }
        int top = my, bottom = my;
        while (fb.at(left, top - 1) == colour::kBlack) {
            --top;
        }
        while (fb.at(left, bottom + 1) == colour::kBlack) {
            ++bottom;
        }
        EXPECT_LE(std::abs(left - (639 - right)), 1) << g.name;
        EXPECT_LE(std::abs(top - (479 - bottom)), 1) << g.name;
        const BoxLayout l = layout_box(request(g.text, g.flags));
        EXPECT_EQ(left, l.parts.window.left) << g.name;
        EXPECT_EQ(right + 1, l.parts.window.right) << g.name;
        EXPECT_EQ(top, l.parts.window.top) << g.name;
        EXPECT_EQ(bottom + 1, l.parts.window.bottom) << g.name;
    }
}

TEST_F(Screen, TheTextIsWrappedWithinItsWidthAndSitsRightOfTheIcon) {
    const ui::BoxRequest box = request(kBoxes[4].text, kBoxes[4].flags);
    const FrameBuffer fb = screen_with(box);
    const BoxLayout l = layout_box(box);
    // The ink between the icon and the buttons is the text.
    const Rect area{l.icon.right, l.parts.client.top, l.parts.client.right,
                    l.buttons.front().rect.top};
    const Rect ink = bounds_of(fb, area, colour::kBlack);
    EXPECT_LE(ink.width(), kBoxTextWidth);
    EXPECT_GE(ink.left, l.icon.right + kBoxIconGap);
    EXPECT_GT(ink.height(), 3 * gdi::font::kHeight) << "a long text takes several lines";
    EXPECT_GE(ink.width(), kBoxTextWidth - 60) << "and the lines fill the width";
    // The icon is at the left margin, level with the first line.
    const Rect icon = bounds_of(
        fb, {l.parts.client.left, l.parts.client.top, l.icon.right + 4, l.buttons.front().rect.top},
        0xFFFF00);  // the exclamation's yellow
    EXPECT_NEAR(icon.left, l.parts.client.left + kBoxMargin, 3);
    EXPECT_LT(icon.top, ink.top + gdi::font::kHeight);
}

TEST_F(Screen, ButtonsAreCentredInARowWithTheDefaultHeavier) {
    for (UINT flags :
         {UINT{MB_OK}, UINT{MB_YESNO}, UINT{MB_ABORTRETRYIGNORE}, UINT{MB_YESNOCANCEL | 0x100}}) {
        const ui::BoxRequest box = request("Text", flags);
        const BoxLayout l = layout_box(box);
        const FrameBuffer fb = screen_with(box);
        ASSERT_EQ(l.buttons.size(), ui::box_buttons(flags).size());
        const Rect& first = l.buttons.front().rect;
        const Rect& last = l.buttons.back().rect;
        EXPECT_LE(
            std::abs((first.left - l.parts.client.left) - (l.parts.client.right - last.right)), 1)
            << flags;
        for (size_t i = 0; i < l.buttons.size(); ++i) {
            const Rect& r = l.buttons[i].rect;
            EXPECT_EQ(r.top, first.top);
            // Every button's outline is black; the default one has a second line inside.
            EXPECT_EQ(fb.at(r.left + r.width() / 2, r.top), colour::kBlack);
            const bool heavy = fb.at(r.left + r.width() / 2, r.top + 1) == colour::kBlack;
            EXPECT_EQ(heavy, i == l.default_button) << flags << " button " << i;
        }
    }
    EXPECT_EQ(layout_box(request("x", MB_YESNOCANCEL | 0x200)).default_button, 2u);
    EXPECT_EQ(layout_box(request("x", MB_OK | 0x200)).default_button, 0u)
        << "a default past the last button falls back to the first";
}

TEST_F(Screen, TextWithoutAnIconIsCentredAndAHugeTextStaysOnTheScreen) {
    const BoxLayout plain = layout_box(request("Short", MB_OK));
    EXPECT_TRUE(plain.icon.empty());
    const FrameBuffer fb = screen_with(request("Short", MB_OK));
    const Rect ink = bounds_of(fb,
                               {plain.parts.client.left, plain.parts.client.top,
                                plain.parts.client.right, plain.buttons[0].rect.top},
                               colour::kBlack);
    EXPECT_LE(
        std::abs((ink.left - plain.parts.client.left) - (plain.parts.client.right - ink.right)), 2);

    std::string huge;
    for (int i = 0; i < 400; ++i) {
        huge += "word ";
    }
    huge += std::string(300, 'W');
    const BoxLayout l = layout_box(request(huge.c_str(), MB_OK | MB_ICONHAND));
    EXPECT_GE(l.parts.window.top, 0);
    EXPECT_LE(l.parts.window.bottom, 480);
    EXPECT_GE(l.parts.window.left, 0);
    EXPECT_LE(l.parts.window.right, 640);
    for (const std::string& line : l.lines) {
        EXPECT_LE(gdi::font::text_width(line), kBoxTextWidth);
    }
}

TEST(WindowParts, MetricsOfTheStylesTheSystemShows) {
    // A maximized main window: frame off the screen, caption along the top edge.
    const WindowParts m = window_parts({0, 0, 640, 480}, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE);
    EXPECT_EQ(m.caption, (Rect{0, 0, 640, 18}));
    EXPECT_EQ(m.client, (Rect{0, 19, 640, 480}));
    EXPECT_EQ(m.sysmenu, (Rect{0, 0, 18, 18}));
    EXPECT_EQ(m.maximize, (Rect{622, 0, 640, 18}));
    EXPECT_EQ(m.minimize, (Rect{603, 0, 621, 18}));
    EXPECT_EQ(m.title, (Rect{19, 0, 602, 18}));
    // The client areas docs/platform.md gives for a 480 x 360 window.
    struct Case {
        DWORD style;
        int w, h;
    } cases[] = {
        {WS_OVERLAPPEDWINDOW, 472, 333},
        {WS_POPUP | WS_CAPTION | DS_MODALFRAME, 472, 333},
        {WS_POPUP | WS_CAPTION, 478, 339},
        {WS_POPUP | WS_BORDER, 478, 358},
        {WS_POPUP, 480, 360},
    };
    for (const Case& c : cases) {
        const WindowParts p = window_parts({10, 20, 490, 380}, c.style);
        EXPECT_EQ(p.client.width(), c.w) << c.style;
        EXPECT_EQ(p.client.height(), c.h) << c.style;
    }
}

TEST_F(Screen, TheFrameShowsItsTitleCentredAndTheProgramIcon) {
    const ui::BoxRequest none;
    Scene scene;
    scene.windows = user::top_level_windows();
    FrameBuffer fb;
    render(scene, fb);
    // White caption text on the navy bar, centred between the caption's boxes.
    const Rect title = bounds_of(fb, {19, 0, 602, 18}, colour::kWhite);
    EXPECT_EQ(title.width(), gdi::font::text_width("Clipart Installation") - 1);
    EXPECT_LE(std::abs((title.left - 19) - (602 - title.right)), 2);
    // The body fades from blue to black.
    EXPECT_EQ(fb.at(300, 19), 0x0000FFu);
    EXPECT_EQ(fb.at(300, 479), 0x000000u);
    EXPECT_GT(fb.at(300, 200) & 0xFF, fb.at(300, 400) & 0xFF);
    // The program's icon at the top left of the body: the disk's navy.
    EXPECT_EQ(fb.at(16 + 4, 19 + 16 + 12), colour::kNavy);
    // The hidden window is not drawn, and SetWindowText shows at once.
    SetWindowText(frame, "Other");
    scene.windows = user::top_level_windows();
    render(scene, fb);
    EXPECT_EQ(bounds_of(fb, {19, 0, 602, 18}, colour::kWhite).width(),
              gdi::font::text_width("Other") - 1);
}
