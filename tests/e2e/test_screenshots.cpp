// The pictures CLIPSETUP_SCREENSHOTS leaves, through the real executable: a box that the
// dialog brings up is pictured over the dialog as the window shows it, controls and all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::Sandbox;

namespace {

const fs::path kGolden = fs::path(CLIPSETUP_SOURCE_DIR) / "tests" / "golden";
const fs::path kActual = fs::path(CLIPSETUP_BINARY_DIR) / "golden-actual";

// Whether a written picture is the reviewed one; a different one is left in the build
// tree for review, never copied over the reviewed one.
bool same_as_reviewed(const fs::path& picture, const std::string& name, std::string& why) {
    platform::gdi::png::Image got, want;
    if (!platform::gdi::png::read_file(picture.string(), got, why)) {
        return false;
    }
    const bool have =
        platform::gdi::png::read_file((kGolden / (name + ".png")).string(), want, why);
    if (have && got.width == want.width && got.height == want.height && got.pixels == want.pixels) {
        return true;
    }
    fs::create_directories(kActual);
    fs::copy_file(picture, kActual / (name + ".png"), fs::copy_options::overwrite_existing);
    why = "differs from tests/golden/" + name + ".png; the new picture is " +
          (kActual / (name + ".png")).string() + ": look at it before copying it over";
    return false;
}

TEST(Screenshots, TheExistingFolderBoxIsPicturedOverTheDialogsControls) {
    Sandbox box;
    box.machine_ini("[drives]\nC = drive_c\n");
    fs::create_directories(box.home() / "drive_c" / "OLD");
    const fs::path medium = box.root() / "medium";
    const std::string cmd = std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" +
                            medium.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const fs::path shots = box.root() / "shots";
    const auto r = box.run({.args = {medium.string()},
                            .answers = "dialog ok C:\\OLD\nbox no\ndialog cancel\nbox yes\n",
                            .env = {{"CLIPSETUP_SCREENSHOTS", shots.string()}}});
    ASSERT_TRUE(fs::exists(shots / "0002-msgbox.png")) << r.err;
    std::string why;
    // Reviewed: the path in the field, the buttons, the frame and the dialog inactive.
    EXPECT_TRUE(same_as_reviewed(shots / "0002-msgbox.png", "msgbox-over-dialog", why)) << why;
}

}  // namespace
