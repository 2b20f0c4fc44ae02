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
#include "platform/kernel/resources.h"
#include "platform/ui/display.h"
#include "platform/ui/screen/dialog_view.h"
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
        main = CreateWindowEx(0x28, "Hidden", "Ondrix Installation", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 0,
                              nullptr);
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

    // With shots, the answers' back end wrapped in the screenshots taking pictures there.
    void answers(const std::string& text, const fs::path& shots = {}) {
        std::string error;
        auto d = ui::script::make_script_display_from_text("run.ans", text, error);
        ASSERT_TRUE(d) << error;
        ui::install(shots.empty() ? std::move(d) : with_screenshots(std::move(d), shots.string()));
    }

    HWND FindMainWindow() const { return main; }
    HWND main = 0;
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
    answers(script, tmp / "shots");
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
    answers("box ok\n", blocked / "shots");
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
    EXPECT_EQ(l.icon.width(), 32);
    EXPECT_EQ(l.icon.height(), 32);
    int widest = 0;
    for (const std::string& line : l.lines) {
        widest = std::max(widest, gdi::font::text_width(line));
    }
    EXPECT_EQ(l.text.width(), widest);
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

namespace {

resources::DialogTemplate askpath() {
    std::vector<resources::Resource> all;
    EXPECT_TRUE(resources::parse(clipsetup_res, clipsetup_res_size, all));
    const resources::Resource* r = resources::find(all, MAKEINTRESOURCE(5), "ASKPATH");
    resources::DialogTemplate t;
    EXPECT_TRUE(r && resources::parse_dialog(r->data, r->size, t));
    return t;
}

// The destination dialog as it opens: placed over the middle of the hidden main window's
// client area as CenterDialog places it, the path in the field and the caret after it.
DialogView opened_dialog(HWND main) {
    DialogView d;
    d.tmpl = askpath();
    const Rect size = dialog_window_size(d.tmpl);
    RECT client;
    GetClientRect(main, &client);
    POINT centre{static_cast<INT16>(client.right / 2), static_cast<INT16>(client.bottom / 2)};
    ClientToScreen(main, &centre);
    const int x = centre.x - size.width() / 2, y = centre.y - size.height() / 2;
    d.window = {x, y, x + size.width(), y + size.height()};
    d.caption = "Clipart Installation";
    for (const auto& item : d.tmpl.items) {
        d.texts.push_back(item.id == 156 ? "c:\\clipart" : item.text);
    }
    d.focus = 4;  // the edit field
    d.caret = d.selection_from = d.selection_to = 10;
    return d;
}

}  // namespace

TEST_F(Screen, TheDialogAndTheGaugeMatchTheReviewedPictures) {
    set_screenshot_dir((tmp / "shots").string());
    // As it opens, the field's text selected as the focus puts it there.
    DialogView d = opened_dialog(FindMainWindow());
    d.selection_from = 0;
    Scene with_dialog;
    with_dialog.dialog = &d;
    screenshot("dialog", with_dialog);
    // As the copy shows it two seconds in: 21 of 53 files, 5300 of 12612 bytes.
    GaugeView g;
    g.caption = "Clipart Installation";
    g.text = "Copying C:\\CLIPART\\BUS01A.WMF";
    g.percent = 42;
    g.detail = "21 of 53 files, 5 of 12 KB";
    g.pace = "2 KB/s, 0:03 left";
    g.has_pace = true;
    Scene with_gauge;
    with_gauge.gauge = &g;
    screenshot("copy", with_gauge);
    expect_golden(tmp / "shots" / "0001-dialog.png", "dialog");
    expect_golden(tmp / "shots" / "0002-copy.png", "gauge");
}

TEST_F(Screen, TheDialogSitsWhereCenterDialogPutsItWithItsControlsAtTheirDialogUnits) {
    const DialogView d = opened_dialog(FindMainWindow());
    // 212 x 140 dialog units are 424 x 280 pixels of client area; with the modal frame and
    // caption the window is 432 x 307, centred on (240, 189), the middle of the default
    // main window's client area.
    EXPECT_EQ(d.window, (Rect{24, 36, 456, 343}));
    Scene scene;
    scene.windows = user::top_level_windows();
    scene.dialog = &d;
    FrameBuffer fb;
    render(scene, fb);
    for (int y = 36; y < 343; y += 7) {
        EXPECT_EQ(fb.at(24, y), colour::kBlack) << y;
        EXPECT_EQ(fb.at(455, y), colour::kBlack) << y;
        if (y > 70) {  // below the program's icon, whose outline is black too
            EXPECT_NE(fb.at(23, y), colour::kBlack) << y;
        }
        EXPECT_NE(fb.at(456, y), colour::kBlack) << y;
    }
    // The client area starts at (28, 59). The edit field at (24, 53), 164 x 12 units: its
    // border is the only black around it.
    const Rect edit{28 + 48, 59 + 106, 28 + 48 + 328, 59 + 106 + 24};
    EXPECT_EQ(bounds_of(fb, edit.inset(-3, -3), colour::kBlack).left, edit.left);
    EXPECT_EQ(fb.at(edit.left + 100, edit.top), colour::kBlack);
    EXPECT_EQ(fb.at(edit.left + 100, edit.bottom - 1), colour::kBlack);
    EXPECT_EQ(fb.at(edit.right - 1, edit.top + 10), colour::kBlack);
    EXPECT_EQ(fb.at(edit.right, edit.top + 10), colour::kWhite);
    // The caret stands right after the text.
    const int caret_x = edit.left + 3 + gdi::font::text_width("c:\\clipart");
    EXPECT_EQ(fb.at(caret_x, edit.top + 12), colour::kBlack);
    EXPECT_EQ(fb.at(caret_x + 1, edit.top + 12), colour::kWhite);
    // The frame (17, 12, 180 x 96) is broken where the label across its top edge sits.
    const Rect box{28 + 34, 59 + 24, 28 + 34 + 360, 59 + 24 + 192};
    EXPECT_EQ(fb.at(box.left, box.top + 50), colour::kBlack);
    EXPECT_EQ(fb.at(box.right - 1, box.top + 50), colour::kBlack);
    EXPECT_EQ(fb.at(box.right - 20, box.top), colour::kBlack);
    EXPECT_EQ(fb.at(box.left + 20, box.top), colour::kWhite) << "behind \" Enter the Path: \"";
    // "&Path Name" at (26, 41): the P underlined on the row below the baseline.
    const int label_x = 28 + 52, label_y = 59 + 82;
    EXPECT_EQ(fb.at(label_x + 1, label_y + gdi::font::kUnderline), colour::kBlack);
    EXPECT_EQ(fb.at(label_x + gdi::font::char_width('P') + 2, label_y + gdi::font::kUnderline),
              colour::kWhite);
    // OK (54, 119, 24 x 14) is the default push button: its heavy border shows while the
    // focus is in the field; Cancel (123, 119) has a plain one.
    const Rect ok{28 + 108, 59 + 238, 28 + 108 + 48, 59 + 238 + 28};
    const Rect cancel{28 + 246, 59 + 238, 28 + 246 + 58, 59 + 238 + 28};
    EXPECT_EQ(fb.at(ok.left + 20, ok.top), colour::kBlack);
    EXPECT_EQ(fb.at(ok.left + 20, ok.top + 1), colour::kBlack);
    EXPECT_EQ(fb.at(cancel.left + 20, cancel.top), colour::kBlack);
    EXPECT_NE(fb.at(cancel.left + 20, cancel.top + 1), colour::kBlack);
    EXPECT_EQ(fb.at(cancel.right - 1, cancel.top + 10), colour::kBlack);
    EXPECT_EQ(fb.at(cancel.right, cancel.top + 10), colour::kWhite);

    // With the focus on Cancel, Cancel is the default and OK is plain.
    DialogView on_cancel = d;
    on_cancel.focus = 1;
    scene.dialog = &on_cancel;
    render(scene, fb);
    EXPECT_NE(fb.at(ok.left + 20, ok.top + 1), colour::kBlack);
    EXPECT_EQ(fb.at(cancel.left + 20, cancel.top + 1), colour::kBlack);
}

TEST_F(Screen, TheEditFieldShowsItsSelectionAndScrollsToTheCaret) {
    DialogView d = opened_dialog(FindMainWindow());
    const Rect edit{76, 165, 404, 189};
    d.selection_from = 0;
    d.selection_to = 2;  // "c:"
    Scene scene;
    scene.windows = user::top_level_windows();
    scene.dialog = &d;
    FrameBuffer fb;
    render(scene, fb);
    const Rect sel = bounds_of(fb, edit, colour::kNavy);
    EXPECT_EQ(sel.left, edit.left + 3);
    EXPECT_EQ(sel.width(), gdi::font::text_width("c:"));
    // A path longer than the field: the end shows, the caret inside the border.
    d.texts[4] = std::string(77, 'W');
    d.caret = d.selection_from = d.selection_to = 77;
    render(scene, fb);
    EXPECT_EQ(fb.at(edit.right - 1, edit.top + 10), colour::kBlack);
    EXPECT_EQ(fb.at(edit.right - 2, edit.top + 5), colour::kWhite);
    bool caret = false;
    for (int x = edit.right - 6; x < edit.right - 1; ++x) {
        caret = caret || (fb.at(x, edit.top + 4) == colour::kBlack);
    }
    EXPECT_TRUE(caret) << "the caret shows at the end of a long path";
}

TEST_F(Screen, TheGaugeFillsInProportionInTheMiddleOfTheBackdrop) {
    for (int percent : {0, 1, 42, 100, 150, -5}) {
        GaugeView g{"Clipart Installation", "Copying BUS01A.WMF", percent, false};
        Scene scene;
        scene.windows = user::top_level_windows();
        scene.gauge = &g;
        FrameBuffer fb;
        render(scene, fb);
        const GaugeLayout l = layout_gauge(g, {0, 19, 640, 480});
        EXPECT_LE(std::abs((l.window.left - 0) - (640 - l.window.right)), 1);
        EXPECT_LE(std::abs((l.window.top - 19) - (480 - l.window.bottom)), 1);
        EXPECT_EQ(fb.at(l.window.left, l.window.top + 30), colour::kBlack);
        // Count the filled pixels on the bar's first inner row, clear of the figure.
        const Rect inside = l.bar.inset(1, 1);
        int filled = 0;
        for (int x = inside.left; x < inside.right; ++x) {
            filled += fb.at(x, inside.top) == colour::kNavy;
        }
        const int clamped = std::clamp(percent, 0, 100);
        EXPECT_EQ(filled, inside.width() * clamped / 100) << percent;
        EXPECT_TRUE(l.cancel.empty());
    }
}

TEST(BoxLayout, APointFindsTheButtonUnderIt) {
    ui::BoxRequest box;
    box.text = "Text";
    box.flags = MB_YESNOCANCEL;
    const BoxLayout l = layout_box(box);
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const Rect& r = l.buttons[i].rect;
        EXPECT_EQ(button_at(l, r.left, r.top), static_cast<int>(i));
        EXPECT_EQ(button_at(l, r.right - 1, r.bottom - 1), static_cast<int>(i));
        EXPECT_EQ(button_at(l, r.right, r.top), -1) << "between the buttons";
    }
    EXPECT_EQ(button_at(l, 0, 0), -1);
    EXPECT_EQ(button_at(l, l.buttons[0].rect.left, l.buttons[0].rect.bottom), -1);
}

namespace platform::ui::screen {
namespace {

// The system-menu box is held down while its menu is open: dark where it was grey, its
// bar moved in by a pixel.
TEST(SystemMenuBox, IsDrawnPressedWhileItsMenuIsOpen) {
    platform::gdi::FrameBuffer fb;
    fb.fill({0, 0, platform::gdi::kScreenWidth, platform::gdi::kScreenHeight},
            platform::gdi::colour::kLightGrey);
    const Rect box{100, 100, 118, 118};
    const SystemMenu menu = layout_system_menu(box);
    EXPECT_EQ(menu.box, box);
    paint_system_menu(fb, menu, 1);
    EXPECT_EQ(fb.at(box.left + 1, box.top + 1), platform::gdi::colour::kDarkGrey);
    EXPECT_EQ(fb.at(box.right - 2, box.bottom - 2), platform::gdi::colour::kDarkGrey);
    const int bar_left = box.left + (box.width() - 9) / 2 + 1;
    EXPECT_EQ(fb.at(bar_left, box.top + 8), platform::gdi::colour::kBlack);
    EXPECT_EQ(fb.at(bar_left + 2, box.top + 9), platform::gdi::colour::kWhite);
}

}  // namespace
}  // namespace platform::ui::screen
