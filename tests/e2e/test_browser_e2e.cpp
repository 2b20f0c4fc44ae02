// Yes to "Start Ondrix Browser?" on Linux: our own browser on the installed collection,
// its gallery without a desktop, its window on one, and `clipsetup --browse` itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/png.h"
#include "tests/support/e2e.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;
using test_support::Json;
using test_support::read_file;
using test_support::RunResult;
using test_support::Sandbox;

namespace {

constexpr const char* kYes = "dialog ok\nbox yes ~ Installation complete.\n";
constexpr const char* kCouldNot = "Couldn't start Ondrix Browser";

fs::path make_medium(const Sandbox& box) {
    fs::path dir = box.root() / "medium";
    std::string cmd =
        std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" + dir.string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir;
}

std::vector<std::string> box_texts(const RunResult& r) {
    std::vector<std::string> out;
    for (const Json& e : r.of("msgbox")) {
        out.push_back(e["text"].string);
    }
    return out;
}

// Every metafile below dir, by its path below dir.
std::set<std::string> metafiles_below(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().extension() == ".WMF") {
            out.insert(e.path().lexically_relative(dir).string());
        }
    }
    return out;
}

// Whether a process that is not our child still runs (an ended one may linger as a zombie
// where nothing reaps it).
bool running(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Runs `clipsetup ARGS` as a user would, output captured.
RunResult browse(const Sandbox& box, const std::vector<std::string>& args) {
    return box.run({.args = args});
}

}  // namespace

// Without a desktop, Yes writes the gallery of everything installed before the installer
// ends, and the installer ends as it does after any started browser.
TEST(BrowserEndToEnd, WithoutADesktopYesWritesTheGallery) {
    Sandbox box;
    fs::path medium = make_medium(box);
    auto r = box.run({.args = {medium.string()}, .answers = kYes});
    ASSERT_EQ(r.code, 0) << r.err;
    auto exec = r.of("winexec");
    ASSERT_EQ(exec.size(), 1u) << r.transcript;
    EXPECT_EQ(exec[0]["how"].string, "builtin");
    EXPECT_GT(exec[0]["result"].integer(), 31);
    for (const std::string& t : box_texts(r)) {
        EXPECT_EQ(t.find(kCouldNot), std::string::npos);
    }

    // One gallery in the sandbox's cache, holding every installed metafile.
    const fs::path cache = box.root() / ".cache" / "clipsetup";
    std::vector<fs::path> galleries;
    for (const auto& e : fs::directory_iterator(cache)) {
        galleries.push_back(e.path());
    }
    ASSERT_EQ(galleries.size(), 1u);
    const fs::path g = galleries[0];
    const std::string index = read_file(g / "index.html");
    const fs::path installed = box.home() / "drive_c" / "CLIPART";
    // The installer's closing line names where the files went and the gallery to open.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
              "clipsetup: installed 53 files (42 KB) into " + installed.string() +
                  "; its gallery: " + (g / "index.html").string() + "\n")
        << r.out;
    const std::set<std::string> files = metafiles_below(installed);
    ASSERT_EQ(files.size(), 52u);
    size_t svgs = 0, thumbs = 0;
    for (const auto& e : fs::recursive_directory_iterator(g)) {
        svgs += e.path().extension() == ".svg";
        thumbs += e.path().extension() == ".png";
    }
    EXPECT_EQ(svgs, files.size());
    EXPECT_EQ(thumbs, files.size());
    for (const std::string& f : files) {
        const std::string name = fs::path(f).filename().string();
        const std::string section = fs::path(f).has_parent_path()
                                        ? fs::path(f).parent_path().string()
                                        : std::string("Clipart");
        EXPECT_NE(index.find(">" + name + "<"), std::string::npos) << name;
        EXPECT_TRUE(fs::exists(g / "svg" / section / (fs::path(f).stem().string() + ".svg"))) << f;
    }
    EXPECT_EQ(index.find("damaged:"), std::string::npos);
    // The gallery's thumbnails are pictures, not blanks.
    platform::gdi::png::Image thumb;
    std::string why;
    ASSERT_TRUE(
        platform::gdi::png::read_file((g / "thumbs" / "BUS01" / "BUS01A.png").string(), thumb, why))
        << why;
    std::set<uint32_t> colours(thumb.pixels.begin(), thumb.pixels.end());
    EXPECT_GT(colours.size(), 8u);
}

// Turned off, the built-in leaves Yes where it was: the notice. A runner, when set, still
// starts a browser file the host cannot run itself.
TEST(BrowserEndToEnd, TurnedOffItIsTheNoticeAndARunnerStillWins) {
    {
        SCOPED_TRACE("builtin = no");
        Sandbox box;
        fs::path medium = make_medium(box);
        box.machine_ini("[drives]\nC = drive_c\n[programs]\nbuiltin = no\n");
        auto r = box.run({.args = {medium.string()},
                          .answers = std::string(kYes) + "box ok ~ " + kCouldNot + "\n"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(box_texts(r).back(), kCouldNot);
        ASSERT_EQ(r.of("winexec").size(), 1u);
        EXPECT_FALSE(r.of("winexec")[0].has("how"));
        EXPECT_FALSE(fs::exists(box.root() / ".cache" / "clipsetup"));
    }
    {
        SCOPED_TRACE("a runner");
        Sandbox box;
        fs::path medium = make_medium(box);
        const fs::path runner = box.root() / "runner";
        fs::copy_file(CLIP_FIXTURE_PROGRAM, runner);
        box.machine_ini("[drives]\nC = drive_c\n[programs]\nrunner = " + runner.string() + "\n");
        // The browser of the main product, a Windows program, beside the destination.
        test_support::write_file(box.home() / "drive_c" / "QXBROWSE.EXE", "MZ");
        auto r = box.run({.args = {medium.string()}, .answers = kYes});
        EXPECT_EQ(r.code, 0) << r.err;
        auto exec = r.of("winexec");
        ASSERT_EQ(exec.size(), 1u);
        EXPECT_EQ(exec[0]["how"].string, "runner");
        const fs::path rec = box.home() / "drive_c" / "fixture.rec";
        for (int i = 0; i < 1000 && !fs::exists(rec); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string got = read_file(rec);
        EXPECT_NE(got.find("argv=" + (box.home() / "drive_c" / "QXBROWSE.EXE").string() + "\n"),
                  std::string::npos)
            << got;
        EXPECT_FALSE(fs::exists(box.root() / ".cache" / "clipsetup"));
    }
}

// `--browse` on its own: a damaged file shows as such with its reason, and the rest of
// the collection still shows; what is not a collection, or not the command, is refused.
TEST(BrowserEndToEnd, TheGalleryShowsDamagedFilesAndTheRest) {
    Sandbox box;
    fs::path medium = make_medium(box);
    const fs::path art = box.dir("art");
    fs::create_directories(art / "BUS01");
    fs::copy_file(medium / "clipart" / "BUS01A.WMF", art / "BUS01" / "BUS01A.WMF");
    fs::copy_file(medium / "clipart" / "INDEXA.WMF", art / "INDEXA.WMF");
    std::string cut = read_file(medium / "clipart" / "BUS01B.WMF");
    test_support::write_file(art / "BUS01" / "BUS01B.WMF", cut.substr(0, cut.size() / 2));
    test_support::write_file(art / "DIR.FLD", "Test collection <&>\r\n");
    const fs::path out = box.root() / "out";

    auto r = browse(box, {"--browse", (art / "DIR.FLD").string(), "--html", out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, (out / "index.html").string() + "\n");
    const std::string index = read_file(out / "index.html");
    EXPECT_NE(index.find("Test collection &lt;&amp;&gt;"), std::string::npos);
    EXPECT_NE(index.find("damaged: damaged at offset"), std::string::npos) << index;
    EXPECT_TRUE(fs::exists(out / "svg" / "BUS01" / "BUS01A.svg"));
    EXPECT_TRUE(fs::exists(out / "svg" / "Clipart" / "INDEXA.svg"));
    EXPECT_FALSE(fs::exists(out / "svg" / "BUS01" / "BUS01B.svg"));
    EXPECT_NE(r.err.find("1 of 3"), std::string::npos) << r.err;

    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--browse"}, 2},
        {{"--browse", (art / "none").string()}, 1},
        {{"--browse", (art / "INDEXA.WMF").string()}, 1},
        {{"--browse", art.string(), "--html"}, 2},
        {{"--browse", art.string(), "--other"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto bad = browse(box, c.args);
        EXPECT_EQ(bad.code, c.code) << bad.err;
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find("clipsetup: "), std::string::npos);
    }
}

// On a desktop, Yes opens the browser's window after the installer has ended with 0: a
// window titled "Ondrix Browser" whose first screen shows the thumbnails.
TEST(BrowserEndToEnd, OnADesktopYesOpensTheWindow) {
    if (!test_support::have_program("Xvfb") || !test_support::have_program("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    test_support::XServer x;
    ASSERT_TRUE(x.ok()) << x.why();
    Sandbox box;
    fs::path medium = make_medium(box);
    const fs::path shots = box.root() / "shots";
    auto r =
        box.run({.args = {medium.string()},
                 .answers = kYes,
                 .env = {{"DISPLAY", x.display()}, {"CLIPSETUP_SCREENSHOTS", shots.string()}}});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.of("winexec").size(), 1u);
    EXPECT_EQ(r.of("winexec")[0]["how"].string, "builtin");
    EXPECT_GT(r.of("winexec")[0]["result"].integer(), 31);

    // The window, found by its title, and the process that owns it, which this test ends.
    std::string pid_text;
    test_support::Xdotool find(x.display(), {"search", "--sync", "--onlyvisible", "--name",
                                             "^Ondrix Browser$", "getwindowpid"});
    ASSERT_EQ(find.wait_for(20, &pid_text), 0);
    const pid_t pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
    ASSERT_GT(pid, 1);
    struct Ender {
        pid_t pid;
        ~Ender() { ::kill(pid, SIGTERM); }
    } ender{pid};
    test_support::end_with_test(pid);  // should the test end before the ender runs

    // Its first screen, once every thumbnail in view is drawn.
    const fs::path first = shots / "browser.png";
    for (int i = 0; i < 2000 && !fs::exists(first); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::gdi::png::Image screen;
    std::string why;
    ASSERT_TRUE(platform::gdi::png::read_file(first.string(), screen, why)) << why;
    // The first thumbnail's cell: more than the placeholder's grey and the white around.
    std::set<uint32_t> colours;
    for (int y = 40; y < 110; ++y) {
        for (int x = 160; x < 250; ++x) {
            colours.insert(screen.pixels[size_t(y) * screen.width + x]);
        }
    }
    EXPECT_GT(colours.size(), 8u);

    // Closed as a window manager closes it, it ends.
    EXPECT_TRUE(test_support::close_window(x.display(), "Ondrix Browser", 10));
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !running(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}
