// Bad input at every edge the program reads from outside, through the real executable:
// each has its defined outcome and message, and the run ends in order with no sanitizer
// report and no temporary file left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::Json;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::Sandbox;
using test_support::write_file;

namespace {

fs::path make_medium(const Sandbox& box) {
    fs::path dir = box.root() / "medium";
    std::string cmd =
        std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" + dir.string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir;
}

std::vector<std::string> boxes(const RunResult& r) {
    std::vector<std::string> out;
    for (const Json& e : r.of("msgbox")) {
        out.push_back(std::to_string(e["flags"].integer()) + " " + e["text"].string);
    }
    return out;
}

// The exit code a run's last box stands for: the general error is a failure, the notice
// an incomplete copy, the cancel question the user's end; anything else came after the
// files were installed.
int outcome_of(const std::vector<std::string>& boxes);

std::string dialog_entry(const RunResult& r) {
    for (const Json& d : r.of("dialog")) {
        for (const Json& control : d["controls"].array) {
            if (control["id"].integer() == 156) {
                return control["text"].string;
            }
        }
    }
    return "(no dialog)";
}

// A DOS path of exactly n characters below C:\, of 8-letter folders and a last part of
// what is left (at least 1 character, at most 8).
std::string dos_path_of(size_t n) {
    std::string out = "C:";
    char letter = 'A';
    while (out.size() < n) {
        size_t left = n - out.size() - 1;
        size_t part = left > 8 ? (left - 8 >= 2 ? 8 : left - 2) : left;
        out += "\\" + std::string(part, letter++);
    }
    return out;
}

fs::path host_of(const Sandbox& box, const std::string& dos) {
    std::string rel = dos.substr(3);
    for (char& c : rel) {
        if (c == '\\') {
            c = '/';
        }
    }
    return box.home() / "drive_c" / rel;
}

const char kError[] = "48 There was an error in the installation.  Installation exiting...";
const char kNotComplete[] = "64 Installation not complete. Installation exiting...";

int outcome_of(const std::vector<std::string>& boxes) {
    const std::string last = boxes.empty() ? "" : boxes.back();
    if (last == kError) {
        return test_support::kExitFailed;
    }
    if (last == kNotComplete) {
        return test_support::kExitIncomplete;
    }
    if (last.find("Are you sure you want to Cancel") != std::string::npos) {
        return test_support::kExitEnded;
    }
    return test_support::kExitInstalled;
}
const char kCannotCreate[] = "48 Could not create Clipart directory. Check the path or rights.";
const char kBadSection[] = "48 Bad section on distribution disk.";
const char kRegKey[] = "REGEDIT\nHKEY_CLASSES_ROOT\\QXPRO\\protocol\\StdFileEditing\\server = ";

// What a case does to the sandbox before its run; it returns the run's arguments and
// answers.
using Arrange = std::function<RunOptions(const Sandbox&, const fs::path& medium)>;

RunOptions on_medium(const fs::path& medium, const std::string& answers) {
    return RunOptions{.args = {medium.string()}, .answers = answers};
}

// Replaces the medium's INF file with a text.
Arrange inf_text(std::function<std::string(const fs::path& medium)> text,
                 std::string answers = "dialog ok\nbox ok\n") {
    return [=](const Sandbox&, const fs::path& m) {
        std::string t = text(m);
        write_file(m / "clip300.inf", t);
        return on_medium(m, answers);
    };
}

// Replaces the first source file of the medium by something that is no regular file.
Arrange source_is(std::function<bool(const fs::path&)> make) {
    return [=](const Sandbox&, const fs::path& m) {
        fs::path f = m / "clipart" / "BUS01A.WMF";
        fs::remove(f);
        EXPECT_TRUE(make(f)) << f;
        return on_medium(m,
                         "dialog ok\nbox cancel ~ Cannot read D:\\CLIPART\\BUS01A.WMF:\n"
                         "box ok\n");
    };
}

// A registered product's program file of n characters, present on the drive.
Arrange registered(size_t n) {
    return [=](const Sandbox& box, const fs::path& m) {
        std::string value = dos_path_of(n);
        fs::path host = host_of(box, value);
        fs::create_directories(host.parent_path());
        write_file(host, "x");
        box.reg_dat(std::string(kRegKey) + value + "\n");
        return on_medium(m, test_support::kEndAtDialog);
    };
}

std::string junk(bool with_nul) {
    std::string s;
    uint32_t x = 12345;
    while (s.size() < 4096) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 24);
        if (c != '\0' || with_nul) {
            s += c;
        }
    }
    return s;
}

}  // namespace

TEST(BadInput, EveryEdgeHasItsOutcomeAndMessage) {
    const std::string deep = dos_path_of(77);
    struct Case {
        const char* what;
        Arrange arrange;
        std::vector<std::string> boxes;  // every message box, "flags text"
        const char* diagnostic;          // in the transcript's toolkit events, or nullptr
        const char* entry;               // the dialog's proposal, or nullptr
        int64_t copy = -1;               // the copy's result; -1: no copy
    };
    const Case cases[] = {
        // The first word is cut to the 77 characters the source field holds: a folder
        // without the medium's INF file.
        {"a first command-line word of 200 characters",
         [](const Sandbox&, const fs::path&) {
             return RunOptions{.args = {"C:\\" + std::string(197, 'A'), "more"},
                               .answers = "dialog ok\nbox ok\n"};
         },
         {kError},
         nullptr,
         "c:\\clipart"},
        // DOS holds no folder this deep: it cannot be made, nor a section's folder in it.
        {"a destination of exactly 77 characters",
         [&](const Sandbox&, const fs::path& m) {
             return on_medium(m, "dialog ok " + deep + "\nbox ok\nbox ok\n");
         },
         {kCannotCreate, kError},
         nullptr,
         nullptr},
        {"a destination of 77 characters that is there",
         [&](const Sandbox& box, const fs::path& m) {
             fs::create_directories(host_of(box, deep));
             return on_medium(m, "dialog ok " + deep + "\nbox yes\nbox ok\nbox ok\n");
         },
         {"36 Directory exists. Add clipart to it? ", kCannotCreate, kError},
         nullptr,
         nullptr},
        {"a destination of 78 characters",
         [](const Sandbox&, const fs::path& m) {
             return on_medium(m, "dialog ok " + dos_path_of(78) + "\nbox ok\nbox ok\n");
         },
         {kCannotCreate, kError},
         nullptr,
         nullptr},
        {"a destination of 200 characters",
         [](const Sandbox&, const fs::path& m) {
             return on_medium(m, "dialog ok " + dos_path_of(200) + "\nbox ok\nbox ok\n");
         },
         {kCannotCreate, kError},
         nullptr,
         nullptr},
        // The registered product's folder is proposed only when all of it is; a value that
        // is cut, or a folder cut by the split, would propose some other folder.
        {"a registry value of 77 characters",
         registered(77),
         {"36 Are you sure you want to Cancel the Installation?"},
         nullptr,
         "c:\\clipart"},
        {"a registry value of 78 characters",
         registered(78),
         {"36 Are you sure you want to Cancel the Installation?"},
         nullptr,
         "c:\\clipart"},
        {"a registry value of 127 characters",
         registered(127),
         {"36 Are you sure you want to Cancel the Installation?"},
         nullptr,
         "c:\\clipart"},
        {"a registry value of 60 characters",
         registered(60),
         {"36 Are you sure you want to Cancel the Installation?"},
         nullptr,
         "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\CLIPART"},
        // The browser of the registered product, whose path does not fit: the bare name is
        // left, which starts our own browser.
        {"a browser path that overflows the command line",
         [](const Sandbox& box, const fs::path& m) {
             std::string product = dos_path_of(60);
             fs::path host = host_of(box, product);
             fs::create_directories(host.parent_path());
             write_file(host, "x");
             write_file(host.parent_path() / "QXBROWSE.EXE", "x");
             box.reg_dat(std::string(kRegKey) + product + "\n");
             return on_medium(m,
                              "dialog ok C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\n"
                              "box yes ~ Installation complete.\n");
         },
         {"4 Installation complete.\nStart Ondrix Browser?"},
         nullptr,
         nullptr,
         0},
        {"an INF line of 600 characters",
         inf_text([](const fs::path&) { return "[bus01]\n" + std::string(600, 'A') + "\n"; }),
         {kError},
         "CLIP300.INF:2: the line is longer than 512 characters",
         nullptr},
        {"an INF line with a NUL byte",
         inf_text([](const fs::path&) { return std::string("[bus01]\nBUS01A.WMF\0\n", 20); }),
         {kError},
         "CLIP300.INF:2: the line holds a NUL byte",
         nullptr},
        {"an INF of binary junk",
         inf_text([](const fs::path&) { return junk(true); }),
         {kError},
         "CLIP300.INF:",
         nullptr},
        {"an INF of binary junk without NUL bytes",
         inf_text([](const fs::path&) { return junk(false); }),
         {kError},
         "CLIP300.INF:",
         nullptr},
        // A pipe that no one writes to must not hang the search or the read: DOS does not
        // see it, so the medium has no INF file.
        {"an INF file that is a FIFO",
         [](const Sandbox&, const fs::path& m) {
             fs::remove(m / "clip300.inf");
             EXPECT_EQ(::mkfifo((m / "clip300.inf").c_str(), 0600), 0);
             return on_medium(m, "dialog ok\nbox ok\n");
         },
         {kError},
         "the INF file cannot be opened",
         nullptr},
        // The medium's own sections among 100,000 more: the install goes on.
        {"an INF of 100,000 sections and more",
         inf_text(
             [](const fs::path& m) {
                 std::string s = read_file(m / "clip300.inf");
                 for (int i = 0; i < 100000; ++i) {
                     s += "[x" + std::to_string(i) + "]\nX.WMF\n";
                 }
                 return s;
             },
             "dialog ok\nbox no ~ Installation complete.\n"),
         {"4 Installation complete.\nStart Ondrix Browser?"},
         nullptr,
         nullptr,
         0},
        // 100,000 files in the first section, none of them on the medium.
        {"a section of 100,000 files",
         inf_text(
             [](const fs::path& m) {
                 std::string s = read_file(m / "clip300.inf");
                 std::string more;
                 for (int i = 0; i < 100000; ++i) {
                     more += "F" + std::to_string(i) + ".WMF, 1\n";
                 }
                 s.insert(s.find('\n', s.find("[bus01]")) + 1, more);
                 return s;
             },
             "dialog ok\nbox cancel ~ Cannot read D:\\CLIPART\\F0.WMF:\nbox ok\n"),
         {"53 Cannot read D:\\CLIPART\\F0.WMF:\nNo such file or directory", kNotComplete},
         nullptr,
         nullptr,
         48},
        {"a clipart folder that is a file",
         [](const Sandbox&, const fs::path& m) {
             fs::remove_all(m / "clipart");
             write_file(m / "clipart", "x");
             return on_medium(m, "dialog ok\nbox ok\nbox ok\n");
         },
         {kBadSection, kError},
         "D:\\clipart: the source folder of [bus01] does not exist",
         nullptr},
        {"a source file that is a link to itself",
         source_is([](const fs::path& f) {
             fs::create_symlink(f.filename(), f);
             return true;
         }),
         {"53 Cannot read D:\\CLIPART\\BUS01A.WMF:\nNo such file or directory", kNotComplete},
         nullptr,
         nullptr,
         48},
        {"a folder link that loops inside the medium",
         [](const Sandbox&, const fs::path& m) {
             fs::create_directory_symlink(".", m / "clipart" / "LOOP");
             fs::create_directory_symlink("../clipart", m / "clipart" / "UP");
             return on_medium(m, "dialog ok\nbox no ~ Installation complete.\n");
         },
         {"4 Installation complete.\nStart Ondrix Browser?"},
         nullptr,
         nullptr,
         0},
        {"a source file that is a FIFO",
         source_is([](const fs::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; }),
         {"53 Cannot read D:\\CLIPART\\BUS01A.WMF:\nNo such file or directory", kNotComplete},
         nullptr,
         nullptr,
         48},
        {"a source file that is a device",
         source_is([](const fs::path& f) {
             // Only a privileged user can make a device node; a link to one stands in.
             return ::mknod(f.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0 ||
                    ::symlink("/dev/zero", f.c_str()) == 0;
         }),
         {"53 Cannot read D:\\CLIPART\\BUS01A.WMF:\nNo such file or directory", kNotComplete},
         nullptr,
         nullptr,
         48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.machine_ini("[drives]\nC = drive_c\n");
        fs::path medium = make_medium(box);
        auto started = std::chrono::steady_clock::now();
        RunResult r = box.run(c.arrange(box, medium));
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 60) << "a run of " << seconds << " s";
        EXPECT_EQ(r.code, outcome_of(c.boxes)) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back()["ev"].string, "exit");
        EXPECT_EQ(boxes(r), c.boxes);
        if (c.diagnostic) {
            auto diag = r.of("toolkit");
            ASSERT_FALSE(diag.empty());
            EXPECT_NE(diag[0]["text"].string.find(c.diagnostic), std::string::npos)
                << diag[0]["text"].string;
        }
        if (c.entry) {
            EXPECT_EQ(dialog_entry(r), c.entry);
        }
        auto copy = r.of("copy");
        if (c.copy < 0) {
            EXPECT_TRUE(copy.empty());
        } else {
            ASSERT_EQ(copy.size(), 1u);
            EXPECT_EQ(copy[0]["result"].integer(), c.copy);
        }
        for (const auto& e : fs::recursive_directory_iterator(box.home() / "drive_c")) {
            EXPECT_NE(e.path().filename().string().rfind("~clipsetup-", 0), 0u) << e.path();
        }
    }
}
