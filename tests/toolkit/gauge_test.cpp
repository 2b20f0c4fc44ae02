// The copy's gauge: its figures, and the modeless dialog of USER's that shows them, as a
// display back end sees and drives it.
#include "toolkit/gauge.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host/system.h"
#include "platform/ui/display.h"
#include "platform/ui/screen/dialog_view.h"
#include "platform/user/modeless.h"
#include "platform/user/task.h"
#include "platform/user/window_view.h"
#include "platform/win16.h"
#include "toolkit/copier.h"

namespace toolkit::gauge {
namespace {

constexpr uint64_t MB = 1024 * 1024;

TEST(CopyFigures, ShareCountsRateAndTimeLeft) {
    struct Case {
        uint32_t files_done, files;
        uint64_t bytes_done, bytes, elapsed_ms;
        int percent;
        const char* counts;
        const char* rate;
        const char* left;
    };
    const Case cases[] = {
        {0, 10, 0, 40 * 1024, 0, 0, "0 of 10 files, 0 of 40 KB", "", ""},
        {3, 10, 10 * 1024, 40 * 1024, 1000, 25, "3 of 10 files, 10 of 40 KB", "10 KB/s",
         "0:03 left"},
        // Too soon to tell a rate, and a rate that leaves a part of a second rounds up.
        {1, 2, 1, 3, 99, 33, "1 of 2 files, 1 of 3 bytes", "", ""},
        {1, 2, 1, 3, 100, 33, "1 of 2 files, 1 of 3 bytes", "10 bytes/s", "0:01 left"},
        {1, 2, 2000, 3000, 1000, 66, "1 of 2 files, 1 of 2 KB", "1 KB/s", "0:01 left"},
        {5, 5, 20 * MB, 20 * MB, 4000, 100, "5 of 5 files, 20.0 of 20.0 MB", "5120 KB/s",
         "0:00 left"},
        {2, 4, 150 * 1024, 1000 * 1024, 1000, 15, "2 of 4 files, 150 of 1000 KB", "150 KB/s",
         "0:06 left"},
        // The unit is the whole's, for the part too, and both are rounded down alike: the
        // whole never reads larger in one place than in another.
        {1, 4, 1024, 100 * MB, 1000, 0, "1 of 4 files, 0.0 of 100.0 MB", "1 KB/s", "1706:39 left"},
        {12, 24, 43393433 / 2, 43393433, 2000, 49, "12 of 24 files, 20.6 of 41.3 MB", "10.3 MB/s",
         "0:03 left"},
        {3, 3, 10 * MB - 1, 10 * MB - 1, 1000, 100, "3 of 3 files, 10239 of 10239 KB", "10239 KB/s",
         "0:00 left"},
        // No bytes: the share goes by files; nothing at all is done.
        {1, 4, 0, 0, 5000, 25, "1 of 4 files, 0 of 0 bytes", "", ""},
        {0, 0, 0, 0, 0, 100, "0 of 0 files, 0 of 0 bytes", "", ""},
        // Counts past the totals are held at them.
        {7, 5, 900, 800, 1000, 100, "5 of 5 files, 800 of 800 bytes", "800 bytes/s", "0:00 left"},
        // Sizes near the top of what a copy can hold do not overflow the share.
        {1, 2, 1ull << 62, 1ull << 63, 1000, 50, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes_done) + "/" + std::to_string(c.bytes));
        const Figures f = figures(c.files_done, c.files, c.bytes_done, c.bytes, c.elapsed_ms);
        EXPECT_EQ(f.percent, c.percent);
        if (c.counts) {
            EXPECT_EQ(f.counts, c.counts);
            EXPECT_EQ(f.rate, c.rate);
            EXPECT_EQ(f.left, c.left);
            EXPECT_EQ(f.pace(), f.left.empty() ? f.rate : f.rate + ", " + f.left);
        }
    }
}

TEST(CopyFigures, TheShareIsOfTheBytesElseOfTheFiles) {
    struct Case {
        uint32_t files_done, files;
        uint64_t bytes_done, bytes;
        int percent;
        const char* detail;
    } cases[] = {
        {21, 53, 5300, 12612, 42, "21 of 53 files, 5 of 12 KB"},
        {0, 53, 0, 12612, 0, "0 of 53 files, 0 of 12 KB"},
        {53, 53, 12612, 12612, 100, "53 of 53 files, 12 of 12 KB"},
        {5, 100, 50, 10000, 0, "5 of 100 files, 0 of 9 KB"},  // bytes decide, not files
        {1, 2, 1024000, 2048000, 50, "1 of 2 files, 1000 of 2000 KB"},
        {1, 4, 0, 0, 25, "1 of 4 files, 0 of 0 bytes"},           // empty files: counted by file
        {0, 0, 0, 0, 100, "0 of 0 files, 0 of 0 bytes"},          // nothing to copy is all done
        {9, 4, 900, 100, 100, "4 of 4 files, 100 of 100 bytes"},  // more done than planned
        {1, 2, UINT64_MAX / 2, UINT64_MAX, 49, nullptr},          // no product overflows
        {1, 2, UINT64_MAX - 1, UINT64_MAX, 99, nullptr},          // 100 only once all is done
    };
    for (const Case& c : cases) {
        const Figures f = figures(c.files_done, c.files, c.bytes_done, c.bytes, 0);
        EXPECT_EQ(f.percent, c.percent) << c.bytes_done << " of " << c.bytes;
        if (c.detail) {
            EXPECT_EQ(f.counts, c.detail);
        }
    }
}

TEST(CopyFigures, SizesInBytesKilobytesAndMegabytes) {
    EXPECT_EQ(size_text(1023), "1023 bytes");
    EXPECT_EQ(size_text(1024), "1 KB");
    EXPECT_EQ(size_text(2047), "1 KB");
    EXPECT_EQ(size_text(10 * MB - 1), "10239 KB");
    EXPECT_EQ(size_text(10 * MB), "10.0 MB");
    EXPECT_EQ(size_text(15 * MB + 900 * 1024), "15.8 MB");
    EXPECT_EQ(size_text(~0ull), "17592186044415.9 MB");
    EXPECT_EQ(part_text(1023, 1024), "0 of 1 KB");
    EXPECT_EQ(part_text(1023, 1023), "1023 of 1023 bytes");
    EXPECT_EQ(part_text(MB, 10 * MB), "1.0 of 10.0 MB");
}

TEST(CopyFigures, TheGaugesTitleIsTheFramesTitle) {
    const std::vector<platform::user::WindowView> windows = {
        {1, "_QTV_STF_Class", "", {0, 0, 640, 480}, 0, true},
        {2, "hidden", "Hidden", {0, 0, 640, 480}, 0, false},
        {3, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
    EXPECT_EQ(frame_title(windows), "Clipart Installation");
    EXPECT_EQ(frame_title({}), "clipsetup");
}

// A back end that watches the gauge and presses its Cancel when the test says so.
class Watching : public platform::ui::Display {
  public:
    struct Seen {
        long budget = -1;  // what modeless_begin answers
        int begun = 0, polled = 0, ended = 0;
        INT16 result = 0;
        bool press = false;  // at the next poll
        platform::ui::screen::GaugeView last;
        long steps = -1;
        bool visible_at_end = false;
    };
    explicit Watching(Seen& seen) : seen_(seen) {}
    INT16 message_box(const platform::ui::BoxRequest&) override { return IDOK; }
    bool wait_input() override { return false; }
    long modeless_begin(const platform::ui::DialogInput& d) override {
        ++seen_.begun;
        seen_.last = platform::ui::screen::gauge_view(d);
        return seen_.budget;
    }
    void modeless_input(platform::ui::DialogInput& d) override {
        ++seen_.polled;
        seen_.last = platform::ui::screen::gauge_view(d);
        for (const platform::ui::DialogControl& c : d.controls()) {
            if (c.kind == platform::ui::DialogControl::Kind::gauge) {
                seen_.steps = c.steps;
            }
        }
        if (seen_.press) {
            seen_.press = false;
            d.press(IDCANCEL);
        }
    }
    void modeless_end(const platform::ui::DialogInput& d, INT16 result) override {
        ++seen_.ended;
        seen_.result = result;
        seen_.visible_at_end = IsWindowVisible(window()) && d.controls().size() == 5 &&
                               platform::user::modeless_dialog() == nullptr;
    }

  private:
    Seen& seen_;
};

class GaugeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::ui::install(std::make_unique<Watching>(seen));
    }
    void TearDown() override { platform::reset_system(); }
    Watching::Seen seen;
};

TEST_F(GaugeTest, TheDialogShowsTheFiguresAndTakesCancel) {
    seen.budget = 7;
    EXPECT_EQ(open(10, 40 * 1024), 7) << "what the back end knows beforehand";
    const HWND dialog = window();
    ASSERT_NE(dialog, 0);
    EXPECT_TRUE(platform::user::is_modeless(dialog));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(seen.begun, 1);
    EXPECT_EQ(seen.last.caption, "clipsetup") << "no frame: the screen's own title";
    EXPECT_EQ(seen.last.detail, "0 of 10 files, 0 of 40 KB");
    EXPECT_TRUE(seen.last.cancel);
    EXPECT_TRUE(seen.last.has_pace);

    EXPECT_TRUE(update(3, 10 * 1024, "C:\\CLIPART\\F3.WMF"));
    EXPECT_EQ(seen.polled, 1);
    EXPECT_EQ(seen.last.text, "Copying C:\\CLIPART\\F3.WMF");
    EXPECT_EQ(seen.last.detail, "3 of 10 files, 10 of 40 KB");
    EXPECT_EQ(seen.last.percent, 25);
    EXPECT_EQ(seen.steps, 3);

    seen.press = true;
    EXPECT_FALSE(update(4, 20 * 1024, "")) << "Cancel pressed";
    EXPECT_EQ(seen.last.text, "") << "no file, no file named";
    EXPECT_EQ(seen.last.percent, 50);
    EXPECT_TRUE(update(4, 20 * 1024, "")) << "a press counts once";

    close(copier::kCancelled);
    EXPECT_EQ(seen.ended, 1);
    EXPECT_EQ(seen.result, IDCANCEL);
    EXPECT_TRUE(seen.visible_at_end) << "ended, still there to be pictured, no longer drawn";
    EXPECT_EQ(window(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(update(5, 0, "")) << "no gauge: nothing to cancel";
}

TEST_F(GaugeTest, OnlyACancelledCopyEndsWithCancel) {
    for (INT16 result : {copier::kDone, copier::kReadFailed, copier::kOtherFailure}) {
        open(1, 1);
        close(result);
        EXPECT_EQ(seen.result, IDOK) << result;
    }
    EXPECT_EQ(seen.ended, 3);
}

TEST_F(GaugeTest, TheCaptionIsTheFramesAndAGaugeLeftOpenGoesAtTheNext) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "frame";
    RegisterClass(&wc);
    const HWND frame = CreateWindowEx(0, "frame", "Clipart Installation", WS_VISIBLE, 0, 0, 640,
                                      480, 0, 0, 0, nullptr);
    open(2, 0);
    EXPECT_EQ(seen.last.caption, "Clipart Installation");
    EXPECT_EQ(seen.last.percent, 0);
    update(1, 0, "");
    EXPECT_EQ(seen.last.percent, 50) << "no bytes: the share goes by files";
    const HWND first = window();
    open(2, 0);  // the first copy's end was cut short
    EXPECT_FALSE(IsWindow(first));
    EXPECT_NE(window(), 0);
    close(0);
    EXPECT_TRUE(IsWindow(frame));
}

// A gauge that cannot be built leaves nothing behind, and the copy runs on without one: no
// cancel known beforehand, none pressed.
TEST_F(GaugeTest, WithoutItsWindowTheCopyRunsUncancelled) {
    seen.budget = 0;
    platform::user::testing::fail_next_create_window();
    EXPECT_EQ(open(3, 3), -1);
    EXPECT_EQ(window(), 0);
    EXPECT_TRUE(update(1, 1, "F"));
    close(copier::kDone);
    EXPECT_EQ(seen.begun + seen.polled + seen.ended, 0);

    // Room for the dialog but not for its controls: the dialog goes again.
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "filler";
    RegisterClass(&wc);
    std::vector<HWND> filler;
    for (HWND h; (h = CreateWindowEx(0, "filler", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr)) != 0;) {
        filler.push_back(h);
    }
    ASSERT_FALSE(filler.empty());
    DestroyWindow(filler.back());
    filler.pop_back();
    const size_t before = platform::user::top_level_windows().size();
    EXPECT_EQ(open(3, 3), -1);
    EXPECT_EQ(platform::user::top_level_windows().size(), before);
    EXPECT_EQ(seen.begun, 0);
}

// The figures it opens with are those of nothing done, in the unit of the whole; a gauge
// destroyed with its owner is no longer the gauge.
TEST_F(GaugeTest, ItOpensAtNothingDoneAndGoesWithItsWindow) {
    open(2, 100);
    EXPECT_EQ(seen.last.detail, "0 of 2 files, 0 of 100 bytes");
    EXPECT_EQ(seen.last.percent, 0);
    DestroyWindow(window());
    EXPECT_EQ(window(), 0);
    EXPECT_TRUE(update(1, 50, "F")) << "no gauge, nothing pressed";
    close(copier::kDone);
    EXPECT_EQ(seen.ended, 0) << "a gauge already gone is not ended again";
}

}  // namespace
}  // namespace toolkit::gauge
