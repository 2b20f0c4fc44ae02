// The browser's window, pixel for pixel against reviewed pictures (tests/browser/golden/):
// the grid with a selection and a damaged file, the sections list with the focus, and the
// export dialog.
#include <gtest/gtest.h>

#include "browser/view.h"
#include "platform/gdi/png.h"
#include "tests/browser/clips.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace gdi = platform::gdi;
using browser::Key;

namespace {

const fs::path kGolden = fs::path(CLIPSETUP_SOURCE_DIR) / "tests" / "browser" / "golden";
const fs::path kActual = fs::path(CLIPSETUP_BINARY_DIR) / "golden-actual" / "browser";

// A difference leaves the new picture in the build tree for review; it never replaces
// the reviewed one by itself.
void expect_golden(const gdi::FrameBuffer& fb, const std::string& name) {
    const gdi::png::Image got = gdi::png::from(fb);
    gdi::png::Image want;
    std::string error;
    // A missing or unreadable reviewed picture takes the same path as a differing one: the new
    // picture is written out and the test fails.
    const bool have = gdi::png::read_file((kGolden / (name + ".png")).string(), want, error);
    if (have && got.width == want.width && got.height == want.height && got.pixels == want.pixels) {
        return;
    }
    fs::create_directories(kActual);
    // ASSERT_TRUE returns from this helper only, which must therefore stay void; ADD_FAILURE does
    // not stop the test either, so one run reports each differing picture.
    ASSERT_TRUE(gdi::png::write_file((kActual / (name + ".png")).string(), got, error)) << error;
    ADD_FAILURE() << name << ": the window differs from tests/browser/golden/" << name
                  << ".png; the new picture is " << (kActual / (name + ".png")).string()
                  << ": look at it, and copy it over the reviewed one only if it is right";
}

// The views' callback captures this fixture, so it must outlive them and must not be moved while
// they are in use.
struct Fixture {
    test_support::TempDir tmp;
    browser::Collection c;
    std::map<size_t, std::shared_ptr<const browser::Thumb>> drawn;

    Fixture() {
        const std::string pic = browser_test::rectangle(0xFF);
        // Starting at 10 keeps the numbers at two digits, so sorting by name is also sorting by
        // number.
        for (int i = 0; i < 30; ++i) {
            tmp.file("art/CLIP" + std::to_string(10 + i) + ".WMF", pic);
        }
        tmp.file("art/A_VERY_LONG_NAME_INDEED.WMF", pic);
        for (const char* s : {"BUS01", "BUS02", "GOV01"}) {
            tmp.file(std::string("art/") + s + "/X.WMF", pic);
        }
        std::string error;
        EXPECT_TRUE(browser::open_collection(tmp / "art", c, error)) << error;
        // Thumbnails of plain colours, one of them damaged, the last not drawn yet.
        const gdi::Colour colours[] = {0xFF0000, 0x00A000, 0x0000FF, 0xFFFF00, 0x00FFFF};
        // Written as i + 1 < size() because a failed open above does not stop the constructor:
        // with no clips, size() - 1 would wrap round.
        for (size_t i = 0; i + 1 < c.clips.size(); ++i) {
            auto t = std::make_shared<browser::Thumb>();
            // The files are all sound; the damage is only this text, with the image left empty.
            if (i == 5) {
                t->damage = "damaged at offset 18 (META_POLYGON): the record runs past the end";
            } else {
                t->image.width = browser::layout::kThumbWidth;
                t->image.height = browser::layout::kThumbHeight;
                t->image.pixels.assign(size_t(t->image.width) * t->image.height, colours[i % 5]);
            }
            drawn[i] = t;
        }
    }
    // Each call gives a fresh view, so keys sent to one do not carry over to the next. The export
    // folder is a fixed text because the dialog shows it: a temporary path could change the pixels
    // from run to run.
    browser::View view() {
        return browser::View(
            c,
            [this](size_t i) {
                auto it = drawn.find(i);
                // Null stands for a thumbnail not drawn yet.
                return it == drawn.end() ? nullptr : it->second;
            },
            "/home/user/Pictures");
    }
};

TEST(BrowserGolden, TheGridTheSectionsAndTheExportDialog) {
    Fixture f;
    gdi::FrameBuffer fb;
    browser::View grid = f.view();
    // With four columns, Right goes to clip 1 and Down to 1 + 4 = 5.
    grid.key(Key::right);
    grid.key(Key::down);
    grid.paint(fb);
    expect_golden(fb, "grid");

    browser::View sections = f.view();
    sections.key(Key::tab);
    sections.key(Key::down);
    sections.paint(fb);
    expect_golden(fb, "sections");

    browser::View scrolled = f.view();
    // The first section's 31 clips fill eight rows with four in view, so End scrolls to top row 4.
    scrolled.key(Key::end);
    scrolled.paint(fb);
    expect_golden(fb, "scrolled");

    browser::View dialog = f.view();
    dialog.key(Key::save_png);
    dialog.paint(fb);
    expect_golden(fb, "export");
}

}  // namespace
