#include "platform/ui/screen/figures.h"

#include <gtest/gtest.h>

#include "platform/ui/screen/dialog_view.h"

namespace platform::ui::screen {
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
        const CopyFigures f =
            copy_figures(c.files_done, c.files, c.bytes_done, c.bytes, c.elapsed_ms);
        EXPECT_EQ(f.percent, c.percent);
        if (c.counts) {
            EXPECT_EQ(f.counts, c.counts);
            EXPECT_EQ(f.rate, c.rate);
            EXPECT_EQ(f.left, c.left);
            EXPECT_EQ(f.pace(), f.left.empty() ? f.rate : f.rate + ", " + f.left);
        }
        // The window's and the screenshots' gauge says the same.
        const GaugeView g =
            copy_gauge("T", c.files_done, c.files, c.bytes_done, c.bytes, "F", c.elapsed_ms);
        EXPECT_EQ(g.percent, f.percent);
        EXPECT_EQ(g.detail, f.counts);
        EXPECT_EQ(g.pace, f.pace());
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
    const std::vector<user::WindowView> windows = {
        {1, "_QTV_STF_Class", "", {0, 0, 640, 480}, 0, true},
        {2, "hidden", "Hidden", {0, 0, 640, 480}, 0, false},
        {3, "frame", "Clipart Installation", {0, 0, 640, 480}, 0, true}};
    EXPECT_EQ(frame_title(windows), "Clipart Installation");
    EXPECT_EQ(frame_title({}), "clipsetup");
}

}  // namespace
}  // namespace platform::ui::screen
