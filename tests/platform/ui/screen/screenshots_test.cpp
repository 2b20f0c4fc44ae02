// The screenshots as a display around another: every call reaches the back end with its
// answer, and the pictures are taken on the way, numbered in one sequence.
#include "platform/ui/screen/screenshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/host/system.h"
#include "platform/ui/screen/render.h"
#include "tests/support/temp_dir.h"

namespace platform::ui::screen {
namespace {

namespace fs = std::filesystem;

// A dialog with a gauge at 50%, its texts and Cancel.
class Gauge : public DialogInput {
  public:
    std::string template_name() const override { return ""; }
    std::string caption() const override { return "Clipart Installation"; }
    RECT rect() const override { return RECT{}; }
    RECT client_rect() const override { return RECT{}; }
    std::vector<DialogControl> controls() const override {
        using K = DialogControl::Kind;
        // Positions matter here as well as ids: c[3] below must be the gauge, and focus() returns
        // 4, the index of Cancel.
        std::vector<DialogControl> c = {{100, K::text, "Copying C:\\A", {}, WS_VISIBLE},
                                        {102, K::text, "1 of 2 files, 1 of 2 KB", {}, WS_VISIBLE},
                                        {103, K::text, "", {}, WS_VISIBLE},
                                        {101, K::gauge, "", {}, WS_VISIBLE},
                                        {IDCANCEL, K::push_button, "Cancel", {}, WS_VISIBLE}};
        // The brace lists above stop at the style, so the percentage is set afterwards, by
        // position. Both tests count on 50.
        c[3].percent = 50;
        return c;
    }
    int focus() const override { return 4; }
    INT16 key_command(UINT) const override { return 0; }
    void replace_text(int, std::string_view) override {}
    void set_focus(int) override {}
    // Counts presses whatever the id. Logged presses once in dialog_input() and once in
    // modeless_input(), which makes the 2 expected at the end of the first test.
    void press(INT16) override { ++presses; }
    void close() override {}
    int presses = 0;
};

// Logs each call, with what it was given, and answers as set.
class Logged : public Display {
  public:
    // Keeps a reference, so the vector must outlive the display. The test declares its log before
    // the display and can read it after handing the Logged over.
    explicit Logged(std::vector<std::string>& log) : log_(log) {}
    INT16 message_box(const BoxRequest& box) override {
        log_.push_back("box " + box.text);
        return IDRETRY;
    }
    bool wait_input() override {
        log_.push_back("wait");
        return true;
    }
    bool dialog_input(DialogInput& d) override {
        log_.push_back("dialog " + d.caption());
        // Pressed through the dialog as it was handed in, so a wrapper that passed on some other
        // dialog would leave the gauge's count short.
        d.press(IDOK);
        return true;
    }
    void window_changed(HWND hwnd) override { log_.push_back("changed " + std::to_string(hwnd)); }
    void dialog_shown(const DialogInput& d) override { log_.push_back("shown " + d.caption()); }
    long modeless_begin(const DialogInput&) override {
        // Just a number the test can recognise when it comes back through the wrapper.
        log_.push_back("begin");
        return 7;
    }
    void modeless_input(DialogInput& d) override {
        log_.push_back("input");
        d.press(IDCANCEL);
    }
    void modeless_end(const DialogInput&, INT16 result) override {
        log_.push_back("end " + std::to_string(result));
    }
    void diagnostic(const std::string& text) override { log_.push_back("diagnostic " + text); }
    void finish(int code) override { log_.push_back("finish " + std::to_string(code)); }

  private:
    std::vector<std::string>& log_;
};

// Directory iteration has no fixed order, so the names are sorted; their zero-padded numbers then
// put them in the order taken. A folder that does not exist gives an empty list.
std::vector<std::string> pictures(const fs::path& dir) {
    std::vector<std::string> names;
    if (fs::exists(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Screenshots, EveryCallReachesTheBackEndAndThePicturesAreTakenOnTheWay) {
    reset_system();
    test_support::TempDir tmp;
    const fs::path shots = tmp / "shots";
    std::vector<std::string> log;
    std::unique_ptr<Display> d = with_screenshots(std::make_unique<Logged>(log), shots.string());
    Gauge gauge;
    BoxRequest box;
    box.text = "Disk full";
    box.flags = MB_RETRYCANCEL;

    EXPECT_EQ(d->message_box(box), IDRETRY);
    EXPECT_TRUE(d->wait_input());
    EXPECT_TRUE(d->dialog_input(gauge));
    d->window_changed(5);
    d->dialog_shown(gauge);
    EXPECT_EQ(d->modeless_begin(gauge), 7);
    d->modeless_input(gauge);
    d->modeless_end(gauge, IDCANCEL);
    d->diagnostic("D:\\CLIP.INF:2: wrong");
    d->finish(11);
    EXPECT_EQ(gauge.presses, 2) << "the back end's presses reach the dialog";
    EXPECT_EQ(log,
              (std::vector<std::string>{"box Disk full", "wait", "dialog Clipart Installation",
                                        "changed 5", "shown Clipart Installation", "begin", "input",
                                        "end 2", "diagnostic D:\\CLIP.INF:2: wrong", "finish 11"}));
    // Ten calls leave three files, so calls such as wait_input() and finish() must not use up a
    // number.
    EXPECT_EQ(pictures(shots),
              (std::vector<std::string>{"0001-msgbox.png", "0002-dialog.png", "0003-copy.png"}));

    // The gauge as its controls stood at the end: the bar half filled in navy.
    gdi::png::Image got;
    std::string error;
    // An ASSERT, as the loop below indexes got.pixels and must not run on an image that failed to
    // load.
    ASSERT_TRUE(gdi::png::read_file((shots / "0003-copy.png").string(), got, error)) << error;
    GaugeView view = gauge_view(gauge);
    // The bar's place comes from the layout functions, not from fixed coordinates. The row sampled
    // is one pixel below the bar's top, and the loop leaves out one pixel at each end.
    const GaugeLayout l = layout_gauge(view, gauge_area({}));
    const int y = l.bar.top + 1;
    int navy = 0;
    for (int x = l.bar.left + 1; x < l.bar.right - 1; ++x) {
        // Pixels lie row by row, 640 to a row; the comparison adds 0 or 1.
        navy += got.pixels[size_t(y) * 640 + x] == 0x000080u;
    }
    // Half of the sampled pixels, give or take 2 for rounding: a bar 202 wide has 200 sampled, and
    // 98 to 102 navy ones pass.
    EXPECT_NEAR(navy, (l.bar.width() - 2) / 2, 2);

    // One sequence with the pictures taken by name; a new folder starts it again.
    screenshot("frame");
    EXPECT_EQ(pictures(shots).back(), "0004-frame.png");
    // The new display is built before the assignment destroys the old one, so the old one's end
    // must not disturb the new folder or its numbering.
    d = with_screenshots(std::make_unique<Logged>(log), (tmp / "again").string());
    d->message_box(box);
    EXPECT_EQ(pictures(tmp / "again"), (std::vector<std::string>{"0001-msgbox.png"}));
    // screenshot() above found its folder without being given a display, so the setting is shared
    // by the whole process and must not stay as this test left it.
    set_screenshot_dir("");
    reset_system();
}

TEST(Screenshots, AModelessDialogIsDrawnAsItsGaugeNeverAsAWindow) {
    Gauge gauge;
    // The view is built from the dialog alone, with no display involved. The texts of controls
    // 100, 102 and 103 become text, detail and pace.
    const GaugeView g = gauge_view(gauge);
    EXPECT_EQ(g.caption, "Clipart Installation");
    EXPECT_EQ(g.text, "Copying C:\\A");
    EXPECT_EQ(g.detail, "1 of 2 files, 1 of 2 KB");
    EXPECT_EQ(g.pace, "");
    EXPECT_TRUE(g.has_pace) << "the third text keeps its room while empty";
    EXPECT_EQ(g.percent, 50);
    EXPECT_TRUE(g.cancel);
}

}  // namespace
}  // namespace platform::ui::screen
