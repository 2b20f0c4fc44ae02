#include "browser/thumbnails.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/browser/clips.h"
#include "tests/support/temp_dir.h"

using test_support::TempDir;

namespace {

// Waits a bounded time for every clip to be drawn.
bool all_drawn(const browser::Thumbnails& t, const std::vector<size_t>& clips) {
    for (int i = 0; i < 2000; ++i) {
        bool all = true;
        for (size_t c : clips) {
            all = all && t.get(c) != nullptr;
        }
        if (all) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// What is wanted is drawn on the workers, each telling the window; a damaged file has
// its reason instead of a picture; what is not wanted is not drawn.
TEST(Thumbnails, DrawsWhatIsWantedOnWorkers) {
    TempDir tmp;
    for (int i = 0; i < 12; ++i) {
        tmp.file("art/F" + std::to_string(10 + i) + ".WMF",
                 i == 3 ? browser_test::damaged() : browser_test::rectangle(0x0000FF));
    }
    browser::Collection c;
    std::string error;
    ASSERT_TRUE(browser::open_collection(tmp / "art", c, error));
    std::atomic<int> ready{0};
    browser::Thumbnails t(
        c, 40, 30, [&] { ++ready; }, 3);
    const std::vector<size_t> wanted = {5, 3, 0, 1};
    t.want(wanted);
    ASSERT_TRUE(all_drawn(t, wanted));
    EXPECT_EQ(ready.load(), 4);
    EXPECT_EQ(t.get(3)->damage.rfind("damaged at offset", 0), 0u) << t.get(3)->damage;
    EXPECT_EQ(t.get(5)->image.width, 40);
    EXPECT_EQ(t.get(5)->image.pixels[15 * 40 + 20], 0xFF0000u);
    EXPECT_EQ(t.get(2), nullptr);
    EXPECT_EQ(t.get(99), nullptr);
    t.want({c.clips.size(), 99});  // none of the collection's: nothing to draw
    EXPECT_EQ(t.get(c.clips.size()), nullptr);
    // Asked again, nothing is drawn twice.
    t.want(wanted);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ready.load(), 4);
}

// Past the room kept, those furthest from what is wanted go, down to half the room.
TEST(Thumbnails, DropsThoseFarFromViewWhenManyAreKept) {
    TempDir tmp;
    const size_t n = browser::Thumbnails::kKept + 50;
    const std::string pic = browser_test::rectangle(0xFF);
    for (size_t i = 0; i < n; ++i) {
        tmp.file("art/F" + std::to_string(10000 + i) + ".WMF", pic);
    }
    browser::Collection c;
    std::string error;
    ASSERT_TRUE(browser::open_collection(tmp / "art", c, error));
    browser::Thumbnails t(c, 8, 6, nullptr, 4);
    std::vector<size_t> every(n);
    for (size_t i = 0; i < n; ++i) {
        every[i] = i;
    }
    t.want(every);
    ASSERT_TRUE(all_drawn(t, every));
    t.want({n - 1});
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        kept += t.get(i) != nullptr;
    }
    EXPECT_EQ(kept, browser::Thumbnails::kKept / 2);
    EXPECT_NE(t.get(n - 1), nullptr);
    EXPECT_NE(t.get(n - 2), nullptr);
    EXPECT_EQ(t.get(0), nullptr);
}

}  // namespace
