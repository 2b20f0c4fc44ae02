#include "browser/view.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/gdi/png.h"
#include "tests/browser/clips.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using browser::Key;
using browser::View;
using test_support::TempDir;

namespace {

// A collection of two sections, the first with n clip-arts (the third damaged), the
// second with one; thumbnails come from a map the test fills.
struct Fixture {
    TempDir tmp;
    browser::Collection c;
    std::map<size_t, std::shared_ptr<const browser::Thumb>> drawn;

    explicit Fixture(int n) {
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "art/F%03d.WMF", i);
            tmp.file(name, i == 2 ? browser_test::damaged() : browser_test::rectangle(0xFF));
        }
        tmp.file("art/ZZ/ONE.WMF", browser_test::rectangle(0xFF00));
        std::string error;
        EXPECT_TRUE(browser::open_collection(tmp / "art", c, error)) << error;
    }
    View view() {
        return View(
            c,
            [this](size_t i) {
                auto it = drawn.find(i);
                return it == drawn.end() ? nullptr : it->second;
            },
            tmp / "export");
    }
    void draw_all() {
        for (size_t i = 0; i < c.clips.size(); ++i) {
            auto t = std::make_shared<browser::Thumb>();
            t->image.width = browser::layout::kThumbWidth;
            t->image.height = browser::layout::kThumbHeight;
            t->image.pixels.assign(size_t(t->image.width) * t->image.height, 0x00FF00);
            drawn[i] = t;
        }
    }
};

const long kCols = View::columns();
const long kRows = View::rows();

TEST(View, TheGridIsAScreenOfWholeCells) {
    EXPECT_EQ(kCols, 4);
    EXPECT_EQ(kRows, 4);
}

// Keys move the selection through the grid within its ends, keep it in view, and go
// over to the sections list and back with Tab.
TEST(View, KeysMoveTheSelectionAndTheSection) {
    Fixture f(50);
    struct Case {
        std::vector<Key> keys;
        size_t section, selected, top_row;
    } cases[] = {
        {{Key::right}, 0, 1, 0},
        {{Key::left}, 0, 0, 0},
        {{Key::down, Key::down}, 0, 8, 0},
        {{Key::down, Key::up}, 0, 0, 0},
        {{Key::end}, 0, 49, 9},
        {{Key::end, Key::home}, 0, 0, 0},
        {{Key::page_down}, 0, 16, 1},
        {{Key::page_down, Key::page_down, Key::page_down, Key::page_down}, 0, 49, 9},
        {{Key::page_down, Key::page_up}, 0, 0, 0},
        {{Key::down, Key::down, Key::down, Key::down}, 0, 16, 1},
        {{Key::tab, Key::down}, 1, 0, 0},
        {{Key::tab, Key::down, Key::down, Key::up}, 0, 0, 0},
        {{Key::end, Key::tab, Key::end}, 1, 0, 0},
        {{Key::tab, Key::end, Key::home}, 0, 0, 0},
        {{Key::tab, Key::down, Key::right, Key::right}, 1, 0, 0},
        {{Key::tab, Key::tab, Key::right}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        View v = f.view();
        std::string trace;
        for (Key k : c.keys) {
            trace += std::to_string(static_cast<int>(k)) + " ";
            v.key(k);
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(v.section(), c.section);
        EXPECT_EQ(v.selected(), c.selected);
        EXPECT_EQ(v.top_row(), c.top_row);
        EXPECT_FALSE(v.quit());
    }
}

TEST(View, EnterShowsTheLargeViewAndEscapeGoesBackThenQuits) {
    Fixture f(5);
    View v = f.view();
    v.key(Key::right);
    v.key(Key::enter);
    EXPECT_TRUE(v.large());
    v.key(Key::right);  // the next one, large
    EXPECT_EQ(v.selected(), 2u);
    v.key(Key::down);
    EXPECT_EQ(v.selected(), 3u);
    v.key(Key::left);
    v.key(Key::up);
    EXPECT_EQ(v.selected(), 1u);
    EXPECT_TRUE(v.large());
    v.key(Key::escape);
    EXPECT_FALSE(v.large());
    EXPECT_FALSE(v.quit());
    v.key(Key::escape);
    EXPECT_TRUE(v.quit());
    View w = f.view();
    w.key(Key::quit);
    EXPECT_TRUE(w.quit());
}

// The mouse picks a section, a cell (a double click opens it), scrolls within the ends.
TEST(View, TheMousePicksAndScrolls) {
    Fixture f(50);
    View v = f.view();
    platform::gdi::FrameBuffer fb;
    v.paint(fb);
    // The second cell of the second row, by its middle.
    const int gx = 4 + browser::layout::kSectionsWidth + 2;  // the grid's left
    const int gy = 4 + 19;                                   // below frame and caption
    const int cx = gx + browser::layout::kCellWidth + browser::layout::kCellWidth / 2;
    const int cy = gy + browser::layout::kCellHeight + browser::layout::kCellHeight / 2;
    v.click(cx, cy, false);
    EXPECT_EQ(v.selected(), 5u);
    EXPECT_FALSE(v.large());
    v.click(cx, cy, true);
    EXPECT_TRUE(v.large());
    v.click(cx, cy, false);  // a click on the large view goes back
    EXPECT_FALSE(v.large());
    // Beside the last column and below nothing: no change.
    v.click(gx + 4 * browser::layout::kCellWidth + 2, cy, false);
    EXPECT_EQ(v.selected(), 5u);
    v.wheel(3);
    EXPECT_EQ(v.top_row(), 3u);
    v.wheel(100);
    EXPECT_EQ(v.top_row(), 9u);  // 13 rows, 4 in view
    v.wheel(-100);
    EXPECT_EQ(v.top_row(), 0u);
    // The second section's line in the list.
    v.click(20, gy + 3 + browser::layout::kRowHeight + 5, false);
    EXPECT_EQ(v.section(), 1u);
    EXPECT_EQ(v.selected(), 0u);
}

// The thumbnails asked for start with those in view, and the first screen is complete
// once they are all drawn; a damaged one is shown with its reason.
TEST(View, WantsWhatIsInViewFirst) {
    Fixture f(50);
    View v = f.view();
    std::vector<size_t> w = v.wanted();
    ASSERT_GE(w.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(w[i], f.c.sections[0].clips[i]);
    }
    EXPECT_EQ(std::set<size_t>(w.begin(), w.end()).size(), w.size());
    const std::vector<size_t> in_view = v.in_view();
    EXPECT_EQ(in_view, std::vector<size_t>(w.begin(), w.begin() + 16));
    EXPECT_FALSE(v.screen_complete());
    f.draw_all();
    EXPECT_TRUE(v.screen_complete());
    v.wheel(2);
    w = v.wanted();
    EXPECT_EQ(w.front(), f.c.sections[0].clips[8]);  // top row 2
    // Those just above come last.
    EXPECT_EQ(w.back(), f.c.sections[0].clips[0]);
}

TEST(View, PaintsThumbnailsNamesAndTheStatus) {
    Fixture f(5);
    f.draw_all();
    auto bad = std::make_shared<browser::Thumb>();
    bad->damage = "damaged at offset 40 (header): cut short";
    f.drawn[2] = bad;
    View v = f.view();
    platform::gdi::FrameBuffer fb;
    v.paint(fb);
    // The first thumbnail's middle is its picture's green.
    const int gx = 4 + browser::layout::kSectionsWidth + 2;
    EXPECT_EQ(fb.at(gx + browser::layout::kCellWidth / 2, 23 + 6 + 30), 0x00FF00u);
    // A damaged one: white, with dark red text.
    std::set<uint32_t> in_bad;
    for (int y = 23 + 6; y < 23 + 6 + 72; ++y) {
        for (int x = gx + 2 * browser::layout::kCellWidth + 10;
             x < gx + 3 * browser::layout::kCellWidth - 10; ++x) {
            in_bad.insert(fb.at(x, y));
        }
    }
    EXPECT_TRUE(in_bad.count(0x800000u));
    EXPECT_FALSE(in_bad.count(0x00FF00u));
}

// S or P, a folder, Enter: the selected clip-art is written there; Esc writes nothing.
TEST(View, ExportsTheSelectedClipArtIntoTheNamedFolder) {
    Fixture f(5);
    const fs::path out = f.tmp / "saved" / "here";
    struct Case {
        Key format;
        bool tab;  // switches the format
        const char* file;
    } cases[] = {{Key::save_svg, false, "F001.svg"},
                 {Key::save_png, false, "F001.png"},
                 {Key::save_svg, true, "F001.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(f.tmp / "saved");
        View v = f.view();
        v.key(Key::right);
        v.key(c.format);
        ASSERT_TRUE(v.exporting());
        EXPECT_EQ(v.export_text(), (f.tmp / "export").string());
        for (size_t i = 0, n = v.export_text().size(); i < n; ++i) {
            v.key(Key::backspace);
        }
        EXPECT_EQ(v.export_text(), "");
        v.text(out.string());
        v.text("\x1b");  // a control character is not typed
        if (c.tab) {
            v.key(Key::tab);
        }
        v.key(Key::enter);
        EXPECT_FALSE(v.exporting());
        EXPECT_TRUE(fs::exists(out / c.file)) << v.status();
        EXPECT_EQ(v.status(), "Saved " + (out / c.file).string());
    }
    View v = f.view();
    v.key(Key::save_png);
    v.key(Key::escape);
    EXPECT_FALSE(v.exporting());
    EXPECT_FALSE(v.quit());
    // A damaged file cannot be exported, and says why.
    v.key(Key::right);
    v.key(Key::right);
    v.key(Key::save_svg);
    v.key(Key::enter);
    EXPECT_NE(v.status().find("F002.WMF is damaged"), std::string::npos) << v.status();
}

TEST(View, TheFolderFieldTakesWholeCharactersAndHasAnEnd) {
    Fixture f(1);
    View v = f.view();
    v.key(Key::save_svg);
    while (!v.export_text().empty()) {
        v.key(Key::backspace);
    }
    v.text("a\xC3\xA9");
    v.key(Key::backspace);
    EXPECT_EQ(v.export_text(), "a");
    v.text(std::string(500, 'x'));
    EXPECT_EQ(v.export_text(), "a");
    v.text(std::string(239, 'x'));
    EXPECT_EQ(v.export_text().size(), 240u);
    v.text("y");
    EXPECT_EQ(v.export_text().size(), 240u);
}

}  // namespace
