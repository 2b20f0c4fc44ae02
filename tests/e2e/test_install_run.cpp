// The whole installation through the real executable: the command chain, the files it
// installs, every copy outcome's messages, the SMARTDrive warning and the browser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/ui/screen/dialog_view.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::Json;
using test_support::read_file;
using test_support::RunResult;
using test_support::Sandbox;

namespace {

const char kError[] = "There was an error in the installation.  Installation exiting...";
const char kWarning[] = "The install program has detected that Windows SMARTDrive";

// A sample medium made by the project's generator; extra words go to make_medium.
fs::path make_medium(const Sandbox& box, const std::string& options = "") {
    fs::path dir = box.root() / "medium";
    std::string cmd = std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" + dir.string() +
                      "' " + options + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir;
}

// The sections of an INF file in the core form, each with its files, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> read_inf(const fs::path& inf) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::ifstream in(inf);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            out.push_back({line.substr(1, line.find(']') - 1), {}});
        } else {
            out.back().second.push_back(line.substr(0, line.find(',')));
        }
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// The commands posted, in order; every one is a WM_COMMAND with lParam 0.
std::vector<int64_t> posted(const RunResult& r) {
    std::vector<int64_t> out;
    for (const Json& e : r.of("post")) {
        EXPECT_EQ(e["msg"].integer(), 273);
        EXPECT_EQ(e["lparam"].integer(), 0);
        out.push_back(e["wparam"].integer());
    }
    return out;
}

// Every message box as "flags text".
std::vector<std::string> boxes(const RunResult& r) {
    std::vector<std::string> out;
    for (const Json& e : r.of("msgbox")) {
        out.push_back(std::to_string(e["flags"].integer()) + " " + e["text"].string);
    }
    return out;
}

std::vector<std::string> calls(const RunResult& r) {
    std::vector<std::string> out;
    for (const Json& e : r.of("call")) {
        out.push_back(e["lib"].string + " " + std::to_string(e["ord"].integer()));
    }
    return out;
}

// The copy's temporary files left anywhere below dir (the toolkit names them "~clipsetup-").
std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename().string().rfind("~clipsetup-", 0) == 0) {
            out.push_back(e.path().string());
        }
    }
    return out;
}

// The last line on standard output.
std::string last_line(const std::string& out) {
    std::string s = out;
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The session is closed, in its order, as the run's last calls, and the run ends with the
// code of its outcome (installed unless told).
void expect_closed_normally(const RunResult& r, int code = test_support::kExitInstalled) {
    EXPECT_EQ(r.code, code) << r.err;
    EXPECT_EQ(r.events.back()["code"].integer(), code);
    auto c = calls(r);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], "MSSHLSTF 9");
    EXPECT_EQ(c.back(), "MSINSSTF 10");
    EXPECT_EQ(r.events.back()["ev"].string, "exit");
}

}  // namespace

// The typical run: the dialog's proposal accepted, every selected section installed
// byte for byte with its time, then the completion question.
TEST(InstallRun, TypicalRunInstallsTheSelectedSections) {
    struct Case {
        const char* inf;
        const char* answers;
        std::vector<int64_t> posts;
    } cases[] = {
        {"clip300.inf",
         "dialog ok\nbox no ~ Installation complete.\n",
         {186, 171, 172, 173, 181, 183, 190}},
        // Yes starts our own browser, which writes its gallery (test_browser_e2e.cpp).
        {"clip200.inf",
         "dialog ok\nbox yes ~ Installation complete.\n",
         {186, 171, 172, 173, 181, 183, 195, 190}},
        {"clip500.inf", "dialog ok\nbox no\n", {186, 171, 172, 173, 181, 183, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inf);
        Sandbox box;
        fs::path medium = make_medium(box, std::string("--inf ") + c.inf);
        auto r = box.run({.args = {medium.string()}, .answers = c.answers});
        expect_closed_normally(r);
        EXPECT_EQ(posted(r), c.posts);

        fs::path dest = box.home() / "drive_c" / "CLIPART";
        size_t files = 0;
        for (const auto& [section, names] : read_inf(medium / c.inf)) {
            fs::path into = section == "clipart" ? dest : dest / upper(section);
            for (const std::string& name : names) {
                fs::path src = medium / "clipart" / name;
                fs::path got = into / name;
                ASSERT_TRUE(fs::is_regular_file(got)) << got;
                EXPECT_EQ(read_file(got), read_file(src)) << got;
                EXPECT_EQ(fs::last_write_time(got), fs::last_write_time(src)) << got;
                ++files;
            }
        }
        // Only the rows of this INF: nothing else was made.
        size_t present = 0;
        for (const auto& e : fs::recursive_directory_iterator(dest)) {
            present += e.is_regular_file();
        }
        if (std::string(c.inf) != "clip500.inf") {
            EXPECT_EQ(present, files);
        }
        EXPECT_TRUE(temporary_files(dest).empty());
        const std::string said = last_line(r.out);
        EXPECT_EQ(said.rfind("clipsetup: installed " + std::to_string(files) + " files (", 0), 0u)
            << said;
        // Where a gallery of the collection was written (no desktop), the line names it too.
        std::string where = said.substr(said.find(") into "));
        where = where.substr(0, where.find("; its gallery: "));
        EXPECT_EQ(where, ") into " + dest.string()) << said;
        auto copy = r.of("copy");
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(copy[0]["result"].integer(), 0);
        // The cost query is handed the program's three zero-filled areas, shown as they are.
        size_t cost_calls = 0;
        for (const Json& e : r.of("call")) {
            if (e["lib"].string == "MSINSSTF" && e["ord"].integer() == 49) {
                ++cost_calls;
                ASSERT_EQ(e["args"].array.size(), 3u);
                for (const Json& area : e["args"].array) {
                    EXPECT_EQ(area["bytes"].string, std::string(64, '0')) << e.dump();
                }
            }
        }
        EXPECT_EQ(cost_calls, 1u);
    }
}

// Each copy outcome from a real cause: its own message, then the general one; a cancel
// shows only the notice.
TEST(InstallRun, EveryCopyOutcomeShowsItsMessages) {
    struct Case {
        const char* what;
        std::string ini;      // machine.ini; "" keeps the default
        std::string answers;  // after the dialog's OK line
        std::string dialog;   // the dialog's line
        std::vector<std::string> boxes;
        int code = test_support::kExitFailed;
    };
    const std::string plain = "[drives]\nC = drive_c\n";
    const Case cases[] = {
        {"parent is a file",
         plain,
         "",
         "dialog ok C:\\FILE\\CLIPART",
         {"48 Could not create Clipart directory. Check the path or rights.",
          std::string("48 ") + kError}},
        {"empty entry",
         plain,
         "",
         "dialog ok \"\"",
         {"48 Could not create Clipart directory. Check the path or rights.",
          std::string("48 ") + kError}},
        {"write-protected with the folder there",
         "[drives]\nC = drive_c, readonly\n",
         "box yes ~ Directory exists.\n",
         "dialog ok C:\\HERE",
         {"36 Directory exists. Add clipart to it? ",
          "48 Clipart directory is not writeable. Change the rights.",
          std::string("48 ") + kError}},
        {"write-protected without it",
         "[drives]\nC = drive_c, readonly\n",
         "",
         "dialog ok C:\\CLIPART",
         {"48 Could not create Clipart directory. Check the path or rights.",
          std::string("48 ") + kError}},
        {"too little space",
         "[drives]\nC = drive_c\n[free]\nC = 4K\n",
         "",
         "dialog ok",
         {"48 Insufficient Diskspace. Clipart requires 3MB for Full install. Free up diskspace.",
          std::string("48 ") + kError}},
        {"cancelled",
         plain,
         "copy cancel after 3\n",
         "dialog ok",
         {"64 Installation not complete. Installation exiting..."},
         test_support::kExitIncomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        box.machine_ini(c.ini);
        test_support::write_file(box.home() / "drive_c" / "FILE", "a file");
        fs::create_directories(box.home() / "drive_c" / "HERE");
        std::string answers = c.dialog + "\n" + c.answers;
        for (size_t i = c.answers.find("Directory exists") == std::string::npos ? 0 : 1;
             i < c.boxes.size(); ++i) {
            answers += "box ok\n";
        }
        auto r = box.run({.args = {medium.string()}, .answers = answers});
        expect_closed_normally(r, c.code);
        EXPECT_EQ(boxes(r), c.boxes);
        EXPECT_EQ(posted(r).back(), 190);
        EXPECT_TRUE(temporary_files(box.home() / "drive_c").empty());
        // The closing line gives the first failure's reason, or what a cancel left where.
        if (c.code == test_support::kExitFailed) {
            const std::string& reason = c.boxes[c.boxes.size() - 2];
            EXPECT_EQ(last_line(r.out), "clipsetup: failed: " + reason.substr(3));
        } else {
            EXPECT_EQ(last_line(r.out).rfind("clipsetup: cancelled: 3 of 53 files were left in " +
                                                 (box.home() / "drive_c" / "CLIPART").string(),
                                             0),
                      0u)
                << r.out;
        }
    }
}

// The outcomes that come from the medium: a missing section, an INF error, a damaged file.
TEST(InstallRun, ADamagedMediumEndsWithTheMessagesOfItsFault) {
    struct Case {
        const char* what;
        void (*damage)(const fs::path& medium);
        std::vector<std::string> boxes;
        const char* toolkit;  // a diagnostic that must be in the transcript, or nullptr
    };
    const Case cases[] = {
        {"a section missing",
         [](const fs::path& m) {
             std::string inf = read_file(m / "clip300.inf");
             size_t at = inf.find("[gen02]");
             inf.replace(at, 7, "[other]");
             test_support::write_file(m / "clip300.inf", inf);
         },
         {"48 Bad section on distribution disk.", std::string("48 ") + kError},
         nullptr},
        {"a name that climbs out of its folder",
         [](const fs::path& m) {
             std::string inf = read_file(m / "clip300.inf");
             inf.insert(inf.find("[bus02]"), "..\\EVIL.TXT\n");
             test_support::write_file(m / "clip300.inf", inf);
             test_support::write_file(m / "EVIL.TXT", "evil");
         },
         {"48 Bad section on distribution disk.", std::string("48 ") + kError},
         "EVIL.TXT"},
        {"a name with a drive",
         [](const fs::path& m) {
             std::string inf = read_file(m / "clip300.inf");
             inf.insert(inf.find("[bus02]"), "C:\\EVIL.TXT\n");
             test_support::write_file(m / "clip300.inf", inf);
         },
         {"48 Bad section on distribution disk.", std::string("48 ") + kError},
         "EVIL.TXT"},
        {"an INF error",
         [](const fs::path& m) {
             std::string inf = read_file(m / "clip300.inf");
             test_support::write_file(m / "clip300.inf", inf + "[BUS01]\n");  // twice
         },
         {std::string("48 ") + kError},
         "CLIP300.INF:81: the section [BUS01] is there twice"},
        {"a file that fails its check",
         [](const fs::path& m) {
             fs::path f = m / "clipart" / "BUS03B.WMF";
             std::string bytes = read_file(f);
             bytes[bytes.size() / 2] ^= 0x5A;
             test_support::write_file(f, bytes);
         },
         {"48 Files Not Properly Installed!", std::string("48 ") + kError},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        c.damage(medium);
        std::string answers = "dialog ok\n";
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            answers += "box ok\n";
        }
        auto r = box.run({.args = {medium.string()}, .answers = answers});
        expect_closed_normally(r, test_support::kExitFailed);
        EXPECT_EQ(boxes(r), c.boxes);
        if (c.toolkit) {
            auto diag = r.of("toolkit");
            ASSERT_FALSE(diag.empty());
            EXPECT_NE(diag[0]["text"].string.find(c.toolkit), std::string::npos)
                << diag[0]["text"].string;
        }
        for (const auto& e : fs::recursive_directory_iterator(box.home())) {
            EXPECT_NE(e.path().filename(), "EVIL.TXT") << e.path();
        }
        fs::path dest = box.home() / "drive_c" / "CLIPART";
        if (fs::exists(dest)) {
            EXPECT_TRUE(temporary_files(dest).empty());
            EXPECT_FALSE(fs::exists(dest / "BUS03" / "BUS03B.WMF"));
        }
    }
}

// The dialog in the chain: an existing folder asked about, No keeping the dialog, Cancel
// asking once, and No to that starting again with the last entry shown.
TEST(InstallRun, TheDialogsAnswersLeadThroughTheChain) {
    Sandbox box;
    fs::path medium = make_medium(box);
    box.machine_ini("[drives]\nC = drive_c\n");
    fs::create_directories(box.home() / "drive_c" / "OLD");
    const std::string typed(80, 'X');
    auto r = box.run({.args = {medium.string()},
                      .answers = "dialog ok C:\\OLD\n"
                                 "box no ~ Directory exists. Add clipart to it? \n"
                                 "dialog cancel\n"
                                 "box no ~ Are you sure you want to Cancel the Installation?\n"
                                 "dialog close\n"
                                 "box yes ~ Are you sure\n"});
    expect_closed_normally(r, test_support::kExitEnded);
    EXPECT_EQ(posted(r), (std::vector<int64_t>{186, 171, 172, 184, 186, 171, 172, 184, 190}));
    auto dialogs = r.of("dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    // The second time the dialog shows the entry of the first.
    std::string shown;
    for (const Json& control : dialogs[1]["controls"].array) {
        if (control["id"].integer() == 156) {
            shown = control["text"].string;
        }
    }
    EXPECT_EQ(shown, "C:\\OLD");
    auto b = boxes(r);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[1], "36 Are you sure you want to Cancel the Installation?");
    EXPECT_EQ(r.of("msgbox")[0]["owner"].string, "#32770");
    EXPECT_EQ(r.of("msgbox")[1]["owner"].string, "_QTV_STF_Class");
    EXPECT_TRUE(r.of("copy").empty());
}

// The SMARTDrive warning for a floppy source: No ends the run before the dialog, Yes goes
// on; a drive whose caching can be switched on needs no warning.
TEST(InstallRun, AFloppySourceIsProbedBeforeTheDialog) {
    struct Case {
        const char* what;
        const char* smartdrv;
        const char* answers;
        std::vector<int64_t> posts;
        size_t warnings;
    };
    const Case cases[] = {
        {"absent, No", "loaded = no\n", "box no ~ The install program\n", {186, 190}, 1},
        {"absent, Yes",
         "loaded = no\n",
         "box yes\ndialog cancel\nbox yes\n",
         {186, 171, 172, 184, 190},
         1},
        {"absent twice",
         "loaded = no\n",
         "box yes\ndialog cancel\nbox no\nbox yes\ndialog cancel\nbox yes\n",
         {186, 171, 172, 184, 186, 171, 172, 184, 190},
         2},
        {"caching off, turned on",
         "A = off\n",
         "dialog cancel\nbox yes\n",
         {186, 171, 172, 184, 190},
         0},
        {"caching stuck off", "A = stuck\n", "box no\n", {186, 190}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        box.machine_ini("[drives]\nC = drive_c\nA = " + medium.string() + "\n[smartdrv]\n" +
                        c.smartdrv);
        auto r = box.run({.args = {"A:\\"}, .answers = c.answers});
        expect_closed_normally(r, test_support::kExitEnded);
        EXPECT_EQ(posted(r), c.posts);
        size_t warnings = 0;
        for (const Json& e : r.of("msgbox")) {
            if (e["text"].string.rfind(kWarning, 0) == 0) {
                EXPECT_EQ(e["flags"].integer(), 0x34);
                ++warnings;
            }
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_FALSE(r.of("int2f").empty());
    }
}

// The browser is started on the new collection from the first place it is found, without
// a shell and with the destination's dir.fld as its one argument.
TEST(InstallRun, TheBrowserStartsWithTheCollectionsDirectoryFile) {
    struct Case {
        const char* what;
        const char* browser;  // below drive_c
        const char* dest;     // the dialog's entry
        const char* reg;      // reg.dat, or nullptr
        const char* product;  // a file below drive_c that the registry names, or nullptr
        const char* arg;      // the one argument the browser gets
    };
    const Case cases[] = {
        {"in the destination", "ART/CLIPART/QXBROWSE.EXE", "C:\\ART\\CLIPART", nullptr, nullptr,
         "C:\\ART\\CLIPART\\dir.fld"},
        {"above it", "ART/QXBROWSE.EXE", "C:\\ART\\CLIPART", nullptr, nullptr,
         "C:\\ART\\CLIPART\\dir.fld"},
        {"in the registered product's folder", "PROD/QXBROWSE.EXE", "C:\\ART\\CLIPART",
         "REGEDIT\nHKEY_CLASSES_ROOT\\QXPRO\\protocol\\StdFileEditing\\server = "
         "C:\\PROD\\MAIN.EXE\n",
         "PROD/MAIN.EXE", "C:\\ART\\CLIPART\\dir.fld"},
        {"a destination ending in a backslash", "ART/CLIPART/QXBROWSE.EXE", "C:\\ART\\CLIPART\\",
         nullptr, nullptr, "C:\\ART\\CLIPART\\dir.fld"},
        // 61 characters of browser, a blank and 65 of argument: the 127 that fit.
        {"a command line of exactly 127 characters",
         "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEE.E/QXBROWSE.EXE",
         "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEE.E\\GGGGGGGG", nullptr, nullptr,
         "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEE.E\\GGGGGGGG\\dir.fld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        box.machine_ini("[drives]\nC = drive_c\n");
        if (c.reg) {
            box.reg_dat(c.reg);
            test_support::write_file(box.home() / "drive_c" / c.product, "x");
        }
        fs::path browser = box.home() / "drive_c" / c.browser;
        fs::create_directories(browser.parent_path());
        fs::copy_file(CLIP_FIXTURE_PROGRAM, browser);
        std::string answers = std::string("dialog ok ") + c.dest + "\n";
        if (fs::exists(box.home() / "drive_c" / "ART" / "CLIPART")) {
            answers += "box yes ~ Directory exists.\n";
        }
        answers += "box yes ~ Installation complete.\n";
        auto r = box.run({.args = {medium.string()}, .answers = answers});
        expect_closed_normally(r);
        EXPECT_EQ(posted(r).back(), 190);
        auto exec = r.of("winexec");
        ASSERT_EQ(exec.size(), 1u) << r.transcript;
        EXPECT_GT(exec[0]["result"].integer(), 31);
        EXPECT_EQ(exec[0]["show"].integer(), 5);

        fs::path rec = browser.parent_path() / "fixture.rec";
        for (int i = 0; i < 500 && !fs::exists(rec); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string got = read_file(rec);
        EXPECT_NE(got.find("argc=2\n"), std::string::npos) << got;
        EXPECT_NE(got.find(std::string("argv=") + c.arg + "\n"), std::string::npos) << got;
        EXPECT_TRUE(boxes(r).size() == 1 || boxes(r).size() == 2);  // no failure notice
    }
}

// No browser anywhere (and our own turned off), or one whose command line would not fit:
// the notice, then the end.
TEST(InstallRun, ABrowserThatCannotBeStartedIsANotice) {
    const std::string deep = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GG";
    struct Case {
        const char* what;
        std::string dest;
        const char* browser;  // below drive_c, or nullptr
        bool execs;
    };
    const Case cases[] = {
        {"none anywhere", "C:\\CLIPART", nullptr, true},
        {"a command line past 127 characters", deep,
         "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/QXBROWSE.EXE", false},
        {"a command line of 128 characters",
         "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEE.E\\GGGGGGG.G",
         "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEE.E/QXBROWSE.EXE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        box.machine_ini("[drives]\nC = drive_c\n[programs]\nbuiltin = no\n");
        if (c.browser) {
            fs::path browser = box.home() / "drive_c" / c.browser;
            fs::create_directories(browser.parent_path());
            fs::copy_file(CLIP_FIXTURE_PROGRAM, browser);
        }
        auto r = box.run({.args = {medium.string()},
                          .answers = "dialog ok " + c.dest +
                                     "\nbox yes\nbox ok ~ Couldn't start Ondrix Browser\n"});
        expect_closed_normally(r);
        EXPECT_EQ(posted(r), (std::vector<int64_t>{186, 171, 172, 173, 181, 183, 195, 190}));
        EXPECT_EQ(boxes(r).back(), "64 Couldn't start Ondrix Browser");
        EXPECT_EQ(r.of("winexec").size(), c.execs ? 1u : 0u);
    }
}

// An unattended run leaves a picture of each moment a person would have seen: the dialog,
// each box, and the copy's gauge as the copy ends, full.
TEST(InstallRun, ScreenshotsPictureTheDialogEveryBoxAndTheEndOfTheCopy) {
    Sandbox box;
    fs::path medium = make_medium(box);
    box.machine_ini("[drives]\nC = drive_c\n");
    fs::create_directories(box.home() / "drive_c" / "OLD");
    const fs::path shots = box.root() / "shots";
    auto r = box.run({.args = {medium.string()},
                      .answers = "dialog ok C:\\OLD\nbox no\ndialog ok\nbox yes\nbox no\n",
                      .env = {{"CLIPSETUP_SCREENSHOTS", shots.string()}}});
    expect_closed_normally(r);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shots)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"0001-dialog.png", "0002-msgbox.png", "0003-msgbox.png",
                                        "0004-copy.png", "0005-msgbox.png"}));
    // The dialog as it opened is the reviewed picture.
    platform::gdi::png::Image dialog, reviewed;
    std::string error;
    ASSERT_TRUE(platform::gdi::png::read_file((shots / "0001-dialog.png").string(), dialog, error))
        << error;
    ASSERT_TRUE(platform::gdi::png::read_file(
        (fs::path(CLIPSETUP_SOURCE_DIR) / "tests" / "golden" / "dialog.png").string(), reviewed,
        error))
        << error;
    EXPECT_TRUE(dialog.pixels == reviewed.pixels) << "0001-dialog.png differs from the reviewed";
    platform::gdi::png::Image copy;
    ASSERT_TRUE(platform::gdi::png::read_file((shots / "0004-copy.png").string(), copy, error))
        << error;
    ASSERT_EQ(copy.width, 640);
    ASSERT_EQ(copy.height, 480);
    // The bar is navy from end to end on its first inner row.
    namespace screen = platform::ui::screen;
    screen::GaugeView done;  // the figures' lines take their room whatever they say
    done.text = "x";
    done.detail = "1 of 1 files";
    done.has_pace = true;
    const auto l = screen::layout_gauge(done, {0, 19, 640, 480});
    for (int x = l.bar.left + 1; x < l.bar.right - 1; ++x) {
        EXPECT_EQ(copy.pixels[size_t(l.bar.top + 1) * 640 + x], 0x000080u) << x;
    }
}

// The README's own unattended example, run twice against one machine: the first run makes
// the folder, the second meets it and its optional answer says yes; both install.
TEST(InstallRun, TheReadmesAnswersFileInstallsTwiceOverItself) {
    const std::string readme = read_file(fs::path(CLIPSETUP_SOURCE_DIR) / "README.md");
    const size_t at = readme.find("```\n# install.txt\n");
    ASSERT_NE(at, std::string::npos) << "the README's example is gone";
    const size_t from = readme.find('\n', at) + 1;
    const std::string answers = readme.substr(from, readme.find("```", from) - from);
    ASSERT_NE(answers.find("? box yes ~ Directory exists"), std::string::npos) << answers;

    Sandbox box;
    fs::path medium = make_medium(box);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "again" : "first");
        auto r = box.run({.args = {medium.string()}, .answers = answers});
        expect_closed_normally(r);
        const auto b = boxes(r);
        EXPECT_EQ(b.size(), run ? 2u : 1u) << r.transcript;
        EXPECT_EQ(b.front().find("Directory exists") != std::string::npos, run == 1);
        EXPECT_EQ(last_line(r.out), "clipsetup: installed 53 files (42 KB) into " +
                                        (box.home() / "drive_c" / "CLIPART").string());
    }
}
