// The host interface seen from outside: the command line, the machine directory's own
// folder, the transcript file and the back end's messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::Sandbox;

// The first word is mounted when it names a host folder, by a path with a slash or by a
// plain name in the working directory (no backslash, no drive colon); a folder that a
// drive already maps keeps that drive's letter.
TEST(HostInterface, FirstWordMounting) {
    struct Case {
        const char* name;
        std::string first;
        std::string cmdline;
    } cases[] = {
        {"relative with a slash", "medium/", "D:\\ /Q"},
        {"dot relative", "./medium", "D:\\ /Q"},
        {"through a parent", "sub/../medium", "D:\\ /Q"},
        {"no slash", "medium", "D:\\ /Q"},
        {"no slash, not there", "nowhere", "nowhere /Q"},
        {"a backslash", "medium\\", "medium\\ /Q"},
        {"a drive colon", "C:medium", "C:medium /Q"},
        {"a file", "./setup.inf", "./setup.inf /Q"},
        {"missing", "./nowhere", "./nowhere /Q"},
        {"already a drive", "mapped/", "E:\\ /Q"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.dir("medium");
        box.dir("sub");
        box.file("setup.inf", "[bus01]\n");
        fs::path mapped = box.dir("mapped");
        box.machine_ini("[drives]\nC = drive_c\nE = " + mapped.string() + "\n");
        auto r = box.run({.args = {c.first, "/Q"}, .answers = test_support::kEndAtDialog});
        ASSERT_EQ(r.code, test_support::kExitEnded) << c.name << ": " << r.err;
        EXPECT_EQ(r.events.at(0)["cmdline"].string, c.cmdline) << c.name;
    }
}

// Options end at the first word that is none, or at a word "--": what follows is the
// program's, an option's spelling included, and its first word is still mounted.
TEST(HostInterface, OptionsEndAtTheFirstWordOrAtDoubleDash) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string cmdline;
    } cases[] = {
        {"after a word", {"medium", "--drive", "E=medium"}, "D:\\ --drive E=medium"},
        {"after --", {"--", "--drive", "E=medium"}, "--drive E=medium"},
        {"-- then a medium", {"--", "medium"}, "D:\\"},
        {"an option, then --", {"--drive", "E=medium", "--", "medium"}, "E:\\"},
        {"-- twice", {"--", "--"}, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.dir("medium");
        box.machine_ini("[drives]\nC = drive_c\n");
        auto r = box.run({.args = c.args, .answers = test_support::kEndAtDialog});
        ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
        EXPECT_EQ(r.events.at(0)["cmdline"].string, c.cmdline);
    }
}

// Words reach the program in its code page; a malformed UTF-8 form is no character, so a
// hidden NUL can neither cut the command line short nor a hidden slash appear in it.
TEST(HostInterface, CommandLineInTheProgramsCodePage) {
    Sandbox box;
    auto r = box.run({.args = {"caf\xC3\xA9", "\xC0\x80tail", "\xC0\xAF", "\xE2\x86\x92"},
                      .answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    EXPECT_EQ(r.events.at(0)["cmdline"].string, "caf\xC3\xA9 ?tail ? ?");
}

// Each run appends its events after what the file holds, and ends with its exit.
TEST(HostInterface, TranscriptIsAppendedTo) {
    Sandbox box;
    fs::path t = box.file("kept.jsonl", "{\"ev\":\"earlier\"}\n");
    RunOptions run{.answers = test_support::kEndAtDialog,
                   .env = {{"CLIPSETUP_TRANSCRIPT", t.string()}}};
    ASSERT_EQ(box.run(run).code, test_support::kExitEnded);
    run.answers = "box maybe\n";
    ASSERT_EQ(box.run(run).code, 100);

    std::string text = test_support::read_file(t);
    ASSERT_EQ(text.rfind("{\"ev\":\"earlier\"}\n{\"ev\":\"start\"", 0), 0u) << text;
    size_t first_exit = text.find("{\"ev\":\"exit\",\"code\":10}\n");
    ASSERT_NE(first_exit, std::string::npos) << text;
    EXPECT_EQ(text.substr(first_exit),
              "{\"ev\":\"exit\",\"code\":10}\n{\"ev\":\"exit\",\"code\":100}\n");
}

// A last line without its line end must not swallow the first event of the run.
TEST(HostInterface, TranscriptStartsOnANewLine) {
    Sandbox box;
    fs::path t = box.file("kept.jsonl", "{\"ev\":\"cut\"");
    auto r = box.run(
        {.answers = test_support::kEndAtDialog, .env = {{"CLIPSETUP_TRANSCRIPT", t.string()}}});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    std::string text = test_support::read_file(t);
    EXPECT_EQ(text.rfind("{\"ev\":\"cut\"\n{\"ev\":\"start\"", 0), 0u) << text;
    EXPECT_EQ(r.err, "") << "the line end was written";
}

// A transcript that takes no events is said so at the end; the run's code is its own.
// A run whose transcript took every event, or that has none, says nothing of it.
TEST(HostInterface, FailedTranscriptWriteIsReportedAtTheEnd) {
    Sandbox box;
    const std::string good = (box.root() / "good.jsonl").string();
    struct Case {
        std::string transcript;  // "": none
        std::string err;
    } cases[] = {
        {"/dev/full", "clipsetup: the transcript /dev/full is incomplete: a write failed\n"},
        {good, ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> env = {{"CLIPSETUP_TRANSCRIPT", c.transcript}};
        auto r = box.run({.answers = test_support::kEndAtDialog, .env = env});
        EXPECT_EQ(r.code, test_support::kExitEnded) << c.transcript;
        EXPECT_EQ(r.err, c.err) << c.transcript;
    }
}

// A closing line that standard output cannot take is said on standard error; the exit
// code is still the run's.
TEST(HostInterface, ClosingLineThatCannotBeWrittenIsSaid) {
    Sandbox box;
    const std::string home = box.home().string();
    const std::string answers = box.file("answers.txt", test_support::kEndAtDialog).string();
    const std::string err = (box.root() / "err.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (full < 0 || err_fd < 0 || dup2(full, STDOUT_FILENO) < 0 ||
            dup2(err_fd, STDERR_FILENO) < 0) {
            _exit(127);
        }
        setenv("CLIPSETUP_HOME", home.c_str(), 1);
        setenv("CLIPSETUP_ANSWERS", answers.c_str(), 1);
        unsetenv("CLIPSETUP_TRANSCRIPT");
        unsetenv("CLIPSETUP_UI");
        execl(CLIPSETUP_EXE, CLIPSETUP_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    test_support::end_with_test(pid);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), test_support::kExitEnded);
    EXPECT_EQ(test_support::read_file(err),
              "clipsetup: the closing line could not be written to standard output: clipsetup: "
              "not installed: the run was ended before anything was copied\n");
}

// A FIFO nobody reads would block the open for good: the run ends at once with 103.
TEST(HostInterface, TranscriptFifoWithoutAReaderIsRefused) {
    Sandbox box;
    fs::path fifo = box.root() / "events.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto r = box.run(
        {.answers = test_support::kEndAtDialog, .env = {{"CLIPSETUP_TRANSCRIPT", fifo.string()}}});
    EXPECT_EQ(r.code, 103);
    EXPECT_NE(r.err.find(fifo.string() + ": cannot open the transcript for appending: nothing "
                                         "reads from the FIFO"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(box.home()));
}

TEST(HostInterface, TranscriptThatCannotBeOpenedEndsTheRunFirst) {
    Sandbox box;
    auto r = box.run({.answers = test_support::kEndAtDialog,
                      .env = {{"CLIPSETUP_TRANSCRIPT", box.root().string()}}});
    EXPECT_EQ(r.code, 103);
    EXPECT_NE(r.err.find(box.root().string() + ": cannot open the transcript"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(box.home()));
}

// A machine whose C: is another folder gets no drive_c, and a file of that name is no
// obstacle to it.
TEST(HostInterface, OwnDriveFolderOnlyWhenMapped) {
    Sandbox box;
    fs::path disk = box.dir("disk");
    box.file("home/machine.ini", "[drives]\nC = " + disk.string() + "\n");
    box.file("home/drive_c", "a file");
    auto r = box.run({.answers = test_support::kEndAtDialog});
    ASSERT_EQ(r.code, test_support::kExitEnded) << r.err;
    EXPECT_TRUE(fs::is_regular_file(box.home() / "drive_c"));
    EXPECT_TRUE(fs::is_regular_file(box.home() / "reg.dat"));
}

TEST(HostInterface, ScriptBackEndWithoutAnAnswersFile) {
    Sandbox box;
    auto r = box.run({.env = {{"CLIPSETUP_UI", "script"}}});
    EXPECT_EQ(r.code, 100);
    EXPECT_NE(r.err.find("there is no answers file to answer the dialog \"ASKPATH\""),
              std::string::npos)
        << r.err;

    r = box.run({.env = {{"CLIPSETUP_ANSWERS", (box.root() / "nowhere.txt").string()}}});
    EXPECT_EQ(r.code, 100);
    EXPECT_NE(r.err.find("nowhere.txt: cannot read the answers file: No such file"),
              std::string::npos)
        << r.err;

    r = box.run({.env = {{"CLIPSETUP_ANSWERS", "/dev/zero"}}});
    EXPECT_EQ(r.code, 100);
    EXPECT_NE(r.err.find("/dev/zero: the answers file is not a regular file"), std::string::npos)
        << r.err;
}

// Without CLIPSETUP_HOME, XDG_DATA_HOME and HOME the machine lives below the working
// directory; when that has been deleted there is none, which is exit 101, not an abort.
TEST(HostInterface, NoMachineDirectoryAtAllIsExit101) {
    Sandbox box;
    fs::path gone = box.dir("gone");
    fs::path answers = box.file("answers.txt", "");
    fs::path err = box.root() / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) {
            _exit(90);
        }
        std::string answers_var = "CLIPSETUP_ANSWERS=" + answers.string();
        char* envp[] = {answers_var.data(), nullptr};
        execle(CLIPSETUP_EXE, CLIPSETUP_EXE, static_cast<char*>(nullptr), envp);
        _exit(127);
    }
    test_support::end_with_test(pid);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 101);
    std::string message = test_support::read_file(err);
    EXPECT_NE(message.find("clipsetup: no machine directory: CLIPSETUP_HOME, XDG_DATA_HOME and "
                           "HOME are unset"),
              std::string::npos)
        << message;
}

// An error quotes what the file says, but never a whole huge line, and never a control
// character that the terminal showing standard error would act on.
TEST(HostInterface, ErrorsQuoteABoundedEscapedExcerpt) {
    const std::string huge(900000, 'x');  // below the answers file's bound
    struct Case {
        const char* name;
        std::string ini;
        std::string answers;
        int code;
        std::string quoted;
    } cases[] = {
        {"escape in machine.ini", "[windows]\nversion = \x1b]0:owned\x07\x1b[2J\n", "", 101,
         "bad value \"\\x1B]0:owned\\x07\\x1B[2J\""},
        {"huge machine.ini line", "[drives]\nC = drive_c\n" + huge + " = 1\n", "", 101,
         "unknown key \"xxxx"},
        {"huge answers line", "", "box ok ~ " + huge + "\n", 100, "\"box ok ~ xxxx"},
        {"huge bad answers line", "", "box " + huge + "\n", 100, "unknown button \"xxxx"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        if (!c.ini.empty()) {
            box.machine_ini(c.ini);
        }
        auto r = box.run({.answers = c.answers});
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.quoted), std::string::npos)
            << c.name << ": " << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 1000u) << c.name;
        for (unsigned char ch : r.err) {
            EXPECT_TRUE(ch >= 0x20 || ch == '\n') << c.name << ": control " << int(ch);
        }
    }
}

// A start that cannot finish making the machine ends with 101 and takes away what it made.
TEST(HostInterface, FailedMachineCreationLeavesNothingBehind) {
    Sandbox box;
    box.dir("home/reg.dat.new/in_the_way");
    auto before = test_support::snapshot(box.home());
    auto r = box.run({.answers = test_support::kEndAtDialog});
    EXPECT_EQ(r.code, 101);
    EXPECT_NE(r.err.find("reg.dat.new: cannot be created"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::snapshot(box.home()), before);
    EXPECT_EQ(r.kinds(), std::vector<std::string>{"exit"});
}

namespace {

fs::path make_medium(const Sandbox& box, const std::string& name = "medium") {
    fs::path dir = box.root() / name;
    std::string cmd =
        std::string(CLIPSETUP_BINARY_DIR) + "/tools/make_medium '" + dir.string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir;
}

std::string last_line(std::string out) {
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    size_t nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

}  // namespace

// Each outcome of a run has its exit code, in the process and in the transcript's exit
// event, and its closing line on standard output, which names where the files went.
TEST(HostInterface, TheExitStatusAndTheClosingLineTellTheOutcome) {
    const std::string kGeneral = "There was an error in the installation.  Installation exiting...";
    struct Case {
        const char* what;
        std::string ini;  // "" keeps the default
        std::string answers;
        bool inf;  // whether the medium keeps its INF file
        int code;
        std::string line;  // DEST stands for the destination's host folder
    } cases[] = {
        {"installed", "", "dialog ok\nbox no\n", true, 0,
         "clipsetup: installed 53 files (42 KB) into DEST"},
        {"installed, the browser not started", "[drives]\nC = drive_c\n[programs]\nbuiltin = no\n",
         "dialog ok\nbox yes\nbox ok ~ Couldn't start\n", true, 0,
         "clipsetup: installed 53 files (42 KB) into DEST"},
        {"the cancel question answered Yes", "", "dialog cancel\nbox yes\n", true, 10,
         "clipsetup: not installed: the run was ended before anything was copied"},
        // MEDIUM: the medium is drive A:, where the program looks for the cache.
        {"the SMARTDrive warning answered No",
         "[drives]\nC = drive_c\nA = MEDIUM\n[smartdrv]\nloaded = no\n",
         "box no ~ The install program\n", true, 10,
         "clipsetup: not installed: the run was ended before anything was copied"},
        {"the copy cancelled", "", "dialog ok\ncopy cancel after 15\nbox ok\n", true, 11,
         "clipsetup: cancelled: 15 of 53 files were left in DEST"},
        {"too little space", "[drives]\nC = drive_c\n[free]\nC = 4K\n",
         "dialog ok\nbox ok\nbox ok\n", true, 12,
         "clipsetup: failed: Insufficient Diskspace. Clipart requires 3MB for Full install. Free "
         "up diskspace."},
        {"no INF file", "", "dialog ok\nbox ok\n", false, 12, "clipsetup: failed: " + kGeneral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        if (!c.inf) {
            fs::remove(medium / "clip300.inf");
        }
        std::string ini = c.ini;
        const size_t floppy = ini.find("MEDIUM");
        if (floppy != std::string::npos) {
            ini.replace(floppy, 6, medium.string());
        }
        if (!ini.empty()) {
            box.machine_ini(ini);
        }
        auto r = box.run({.args = {floppy != std::string::npos ? "A:\\" : medium.string()},
                          .answers = c.answers});
        EXPECT_EQ(r.code, c.code) << r.err;
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back()["ev"].string, "exit");
        EXPECT_EQ(r.events.back()["code"].integer(), c.code);
        std::string line = c.line;
        if (size_t at = line.find("DEST"); at != std::string::npos) {
            line.replace(at, 4, (box.home() / "drive_c" / "CLIPART").string());
        }
        EXPECT_EQ(last_line(r.out), line) << r.out;
    }
}

// --drive maps a drive for the run alone, as a [drives] line would; what it cannot map,
// or a mapping left out, is exit 101 with the option quoted, and machine.ini is never
// changed.
TEST(HostInterface, DriveOptionMapsADriveForThisRunOnly) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int code;
        std::string said;  // on stderr, or the closing line for 0 (PICS: the folder)
    } cases[] = {
        {"a folder, relative", {"--drive", "E=pics"}, 0, "into PICS/CLIPART"},
        {"the joined form", {"--drive=e=pics"}, 0, "into PICS/CLIPART"},
        {"every mapping checked",
         {"--drive", "E=nothere", "--drive", "E=pics"},
         101,
         "--drive E=nothere: drive E: host directory"},
        {"write-protected",
         {"--drive", "E=pics, readonly"},
         12,
         "clipsetup: failed: Could not create Clipart directory."},
        {"no such folder", {"--drive", "E=nothere"}, 101, "/nothere does not exist"},
        {"no letter", {"--drive", "EE=pics"}, 101, "--drive EE=pics: expected a drive letter"},
        {"no folder", {"--drive", "E="}, 101, "--drive E=: a host folder or image is missing"},
        {"no mapping", {"--drive"}, 101, "--drive needs a mapping after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = make_medium(box);
        fs::path pics = box.dir("pics");
        box.machine_ini("[drives]\nC = drive_c\n");
        const std::string ini = test_support::read_file(box.home() / "machine.ini");
        std::vector<std::string> args = c.options;
        if (c.options.size() > 1 || c.options[0] != "--drive") {
            args.push_back(medium.string());
        }
        auto r = box.run({.args = args,
                          .answers = "dialog ok E:\\CLIPART\n" +
                                     std::string(c.code == 0 ? "box no\n" : "box ok\nbox ok\n")});
        EXPECT_EQ(r.code, c.code) << r.err;
        std::string said = c.said;
        if (size_t at = said.find("PICS"); at != std::string::npos) {
            said.replace(at, 4, pics.string());
        }
        EXPECT_NE((c.code == 0 || c.code == 12 ? r.out : r.err).find(said), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(fs::exists(pics / "CLIPART"), c.code == 0);
        EXPECT_EQ(test_support::read_file(box.home() / "machine.ini"), ini);
    }
}

// What the run could not find or use is said in host terms, with the way out.
TEST(HostInterface, MediumMachineAndTerminalProblemsAreSaidClearly) {
    Sandbox box;
    fs::path empty = box.dir("empty");
    auto r = box.run({.args = {"empty"}, .answers = "dialog ok\nbox ok\n"});
    EXPECT_EQ(r.code, test_support::kExitFailed) << r.err;
    EXPECT_NE(r.err.find("clipsetup: D:\\clipart.inf: the INF file cannot be opened: no such "
                         "file; looked in the host folder " +
                         empty.string() + " for a *.INF file, then for clipart.inf\n"),
              std::string::npos)
        << r.err;

    r = box.run({.args = {"./nowhere"}, .answers = "dialog ok\nbox ok\n"});
    EXPECT_NE(r.err.find("clipsetup: ./nowhere: no such host folder or image; the program takes "
                         "it as a DOS path\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; the host folder " + (box.home() / "drive_c" / "nowhere").string() +
                         " does not exist, so no *.INF file and no clipart.inf were found there"),
              std::string::npos)
        << r.err;

    fs::path blocked = box.file("blocked", "a file") / "home";
    r = box.run(
        {.answers = test_support::kEndAtDialog, .env = {{"CLIPSETUP_HOME", blocked.string()}}});
    EXPECT_EQ(r.code, 101);
    EXPECT_NE(
        r.err.find("clipsetup: the machine directory " + blocked.string() +
                   " (CLIPSETUP_HOME) cannot be made: " + blocked.string() + ": Not a directory"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; set CLIPSETUP_HOME to a folder you can write"), std::string::npos);

    r = box.run({.env = {{"CLIPSETUP_UI", "tty"}, {"TERM", "no-such-terminal"}}});
    EXPECT_EQ(r.code, 102);
    EXPECT_NE(r.err.find("; set TERM to a terminal type this system knows (such as xterm), or "
                         "run unattended with CLIPSETUP_ANSWERS=FILE"),
              std::string::npos)
        << r.err;
}

// Four first starts at once on one new machine directory: each makes what is missing or
// uses what another made meanwhile, so none ends with 101 and the machine is whole after.
TEST(HostInterface, FirstStartsAtOnceShareOneNewMachine) {
    Sandbox box;
    fs::path answers = box.file("answers.txt", test_support::kEndAtDialog);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const fs::path home = box.root() / ("round" + std::to_string(round)) / "machine";
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                char byte;
                (void)read(go[0], &byte, 1);  // all start at once, when the pipe closes
                int null = open("/dev/null", O_WRONLY);
                const std::string err = (box.root() / ("err" + std::to_string(i))).string();
                int to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(null, 1);
                dup2(to, 2);
                std::string h = "CLIPSETUP_HOME=" + home.string();
                std::string a = "CLIPSETUP_ANSWERS=" + answers.string();
                char* envp[] = {h.data(), a.data(), nullptr};
                execle(CLIPSETUP_EXE, CLIPSETUP_EXE, static_cast<char*>(nullptr), envp);
                _exit(127);
            }
            children.push_back(pid);
            test_support::end_with_test(pid);
        }
        close(go[0]);
        close(go[1]);
        for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), test_support::kExitEnded)
                << test_support::read_file(box.root() / ("err" + std::to_string(i)));
        }
        EXPECT_TRUE(fs::is_regular_file(home / "machine.ini"));
        EXPECT_TRUE(fs::is_regular_file(home / "reg.dat"));
        EXPECT_TRUE(fs::is_directory(home / "drive_c"));
        EXPECT_FALSE(fs::exists(home / "machine.ini.new"));
    }
}

// machine.ini and reg.dat are read only up to a cap: a larger file (sparse here, 3 GB)
// ends the start with 101 naming the file and the cap, before anything is read of it.
TEST(HostInterface, MachineFilesLargerThanTheCapAreRefused) {
    struct Case {
        const char* file;
        off_t size;  // sparse, or 0 for a text of exactly the cap
        int code;
    } cases[] = {
        {"machine.ini", off_t(3) << 30, 101},     {"reg.dat", off_t(3) << 30, 101},
        {"machine.ini", (1 << 20) + 1, 101},      {"machine.ini", 0, test_support::kExitEnded},
        {"reg.dat", 0, test_support::kExitEnded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size));
        Sandbox box;
        box.machine_ini("[drives]\nC = drive_c\n");
        const fs::path file = box.home() / c.file;
        if (c.size) {
            test_support::write_file(file, "");
            ASSERT_EQ(truncate(file.c_str(), c.size), 0);
        } else {
            // A long value in reg.dat, a long comment in machine.ini.
            const bool reg = std::string(c.file) == "reg.dat";
            std::string text =
                reg ? "REGEDIT\nHKEY_CLASSES_ROOT\\K = " : "[drives]\nC = drive_c\n;";
            text.resize((1 << 20) - 1, reg ? 'v' : ';');
            test_support::write_file(file, text + "\n");
        }
        auto r = box.run({.answers = test_support::kEndAtDialog});
        EXPECT_EQ(r.code, c.code) << r.err.substr(0, 300);
        if (c.code == 101) {
            EXPECT_EQ(r.err, "clipsetup: " + file.string() +
                                 ": larger than 1048576 bytes, the most clipsetup reads of this "
                                 "file\n");
        }
    }
}

// Outside text (the environment's values, a medium's INF lines and names) reaches standard
// error only escaped and bounded, whatever its source.
TEST(HostInterface, OutsideTextInEveryMessageIsEscapedAndBounded) {
    const std::string nasty = "\x1b]0;owned\x07\x1b[2J\b\b\r\x7f\xc2\x9b";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string inf;  // the medium's INF, or "" for none given
        int code;
        std::string quoted;    // part of the message, as escaped
        size_t longest = 800;  // the longest line of standard error
    } cases[] = {
        {"a long CLIPSETUP_UI",
         {{"CLIPSETUP_UI", nasty + std::string(100000, 'u')}},
         "",
         102,
         "CLIPSETUP_UI=\\x1B]0;owned\\x07\\x1B[2J\\x08\\x08\\x0D\\x7F\\xC2\\x9Buuu"},
        {"a long answers path",
         {{"CLIPSETUP_ANSWERS", "/nowhere/" + nasty + std::string(5000, 'a')}},
         "",
         100,
         "/nowhere/\\x1B]0;owned"},
        {"a long transcript path",
         {{"CLIPSETUP_TRANSCRIPT", "/nowhere/" + nasty + std::string(5000, 't')}},
         "",
         103,
         "/nowhere/\\x1B]0;owned"},
        {"DEL and C1 bytes in an INF name",
         {},
         "[bus01]\nBUS\x7f\x81\x8d.WMF\n",
         12,
         "\"BUS\\x7F\\xC2\\x81"},
        // The toolkit's diagnostics are bounded more tightly than a path.
        {"a 500-byte name in an INF",
         {},
         "[bus01]\n" + std::string(500, 'N') + ".WMF\n",
         12,
         "NNNN",
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::path medium = box.dir("medium");
        if (!c.inf.empty()) {
            box.file("medium/clip300.inf", c.inf);
            box.dir("medium/clipart");
        }
        RunOptions run{.args = {medium.string()}, .env = c.env};
        if (!c.env.count("CLIPSETUP_ANSWERS")) {
            run.answers = "dialog ok\nbox ok\nbox ok\n";
        }
        auto r = box.run(run);
        EXPECT_EQ(r.code, c.code) << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.quoted), std::string::npos) << r.err.substr(0, 600);
        size_t line = 0;
        for (unsigned char ch : r.err) {
            EXPECT_TRUE(ch >= 0x20 || ch == '\n') << "control " << int(ch);
            line = ch == '\n' ? 0 : line + 1;
            EXPECT_LT(line, c.longest) << r.err.substr(0, 300);
        }
    }
}
