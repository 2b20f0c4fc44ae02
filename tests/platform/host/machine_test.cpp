/*
 * Loads machine directories from temporary folders and checks the resulting configuration, the
 * exact place and wording of errors, and what is left on the disk. Most tests write machine.ini or
 * reg.dat, call load() and compare the Config; those about creation pass that Config on to
 * create_missing(), which must add what is absent and keep what exists. Refusals are checked for
 * side effects too, with a snapshot of the folder or a marked Config. Tests that need a file size
 * limit, a signal handler, a closed descriptor or another working directory run in a forked child,
 * which reports through its exit status.
 */
#include "platform/launcher/machine_setup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string_view>

#include "platform/host/signals.h"
#include "platform/host/system.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;
using namespace platform::machine;
using namespace std::string_view_literals;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Each test gets its own empty machine directory, and the system is reset on both sides of it, so
// that no test depends on the order they run in.
class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::reset_system(); }
    void TearDown() override { platform::reset_system(); }

    // The file stays in place after the call, so a test can change something else in the directory
    // and load the same settings again with load().
    bool load_ini(const std::string& ini, Config& c, std::string& error) {
        write_file(home / "machine.ini", ini);
        return load(home.path(), c, error);
    }

    TempDir home;
};

TEST_F(MachineTest, MissingFilesLoadAsTheDefaultsAndWriteNothing) {
    Config c;
    std::string error;
    ASSERT_TRUE(load(home.path(), c, error)) << error;
    // Loading alone must not even make drive_c, although the configuration already maps C: to it.
    EXPECT_TRUE(fs::is_empty(home.path()));
    EXPECT_EQ(c.win_major, 3);
    EXPECT_EQ(c.win_minor, 10);
    // Only the machine's own folder: no DOS path of a new machine reaches the rest of
    // the host, which the copy could otherwise write anywhere in.
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives.at('C').host, home / "drive_c");
    EXPECT_FALSE(c.drives.at('C').readonly);
    EXPECT_EQ(c.current_drive, 'C');
    EXPECT_TRUE(c.smartdrv_loaded);
    EXPECT_TRUE(c.caching.empty());
    EXPECT_FALSE(c.program_file);
    EXPECT_TRUE(c.registry.empty());

    // The commented Z: is an example a user takes by removing its ';'.
    std::string ini = default_machine_ini();
    size_t z = ini.find("; Z = /");
    ASSERT_NE(z, std::string::npos);
    // Erasing the two characters "; " leaves a plain "Z = /" line. The same Config is loaded
    // again, so the new result must replace the old one.
    ASSERT_TRUE(load_ini(ini.erase(z, 2), c, error)) << error;
    EXPECT_EQ(c.drives.at('Z').host, fs::path("/"));
}

TEST_F(MachineTest, CreateMissingWritesTheDefaultsOnceAndKeepsWhatExists) {
    std::string error;
    Config fresh;
    ASSERT_TRUE(load(home.path(), fresh, error)) << error;
    ASSERT_TRUE(create_missing(fresh, error)) << error;
    EXPECT_EQ(test_support::read_file(home / "machine.ini"), default_machine_ini());
    EXPECT_EQ(test_support::read_file(home / "reg.dat"), "REGEDIT\n");
    EXPECT_TRUE(fs::is_directory(home / "drive_c"));
    // machine.ini, reg.dat and drive_c: a temporary file left behind would make a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 3);

    // The Config still has the empty registry from the first load, so a second call that wrote
    // from it would lose this entry.
    write_file(home / "reg.dat", "REGEDIT\nHKEY_CLASSES_ROOT\\a = b\n");
    ASSERT_TRUE(create_missing(fresh, error)) << error;
    EXPECT_EQ(test_support::read_file(home / "reg.dat"), "REGEDIT\nHKEY_CLASSES_ROOT\\a = b\n");

    Config c;
    ASSERT_TRUE(load(home.path(), c, error)) << error;
    ASSERT_EQ(c.registry.size(), 1u);
}

// Whatever lies under a temporary name is replaced, never written through: a link there
// must not carry the defaults to a file outside the machine directory.
TEST_F(MachineTest, CreateMissingNeverWritesThroughWhatLiesUnderTheTemporaryName) {
    TempDir outside;
    // Stands for a file of the user's outside the machine; its text shows whether anything was
    // written through the link.
    const fs::path target = outside.file("victim.txt", "keep me");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a link out", [&](const fs::path& p) { fs::create_symlink(target, p); }},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(outside / "no", p); }},
        {"a file left over", [&](const fs::path& p) { write_file(p, "half"); }},
    };
    for (const Case& c : cases) {
        TempDir machine;
        // Planted before the load and under both names, since each of the two files is first
        // written under its own temporary name.
        c.plant(machine / "machine.ini.new");
        c.plant(machine / "reg.dat.new");
        Config fresh;
        std::string error;
        ASSERT_TRUE(load(machine.path(), fresh, error)) << error;
        ASSERT_TRUE(create_missing(fresh, error)) << c.name << ": " << error;
        EXPECT_EQ(test_support::read_file(target), "keep me") << c.name;
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(fs::exists(outside / "no")) << c.name;
        EXPECT_FALSE(fs::is_symlink(machine / "machine.ini")) << c.name;
        EXPECT_EQ(test_support::read_file(machine / "machine.ini"), default_machine_ini());
        EXPECT_EQ(test_support::read_file(machine / "reg.dat"), "REGEDIT\n") << c.name;
        // symlink_status looks at the name itself. A plain exists() follows links and would call a
        // dangling one absent, hiding a leftover.
        EXPECT_FALSE(fs::exists(fs::symlink_status(machine / "machine.ini.new"))) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(machine / "reg.dat.new"))) << c.name;
    }
}

// A start that fails half-way takes away what it created: the machine directory (and
// the folders above it that it made), machine.ini and drive_c. It runs in a child, whose
// file size limit can make a write fail.
TEST_F(MachineTest, FailedCreateMissingLeavesTheDiskAsItWas) {
    // In the first case the machine directory is already there and must survive; in the second a,
    // b and home are all missing and must be gone again. The two differ in the file that fails
    // too, reg.dat in one and machine.ini in the other.
    struct Case {
        const char* where;
        bool folder_as_reg_dat_new;  // else: no file may grow beyond 100 bytes
        const char* problem;
    } cases[] = {
        {"home", true, "reg.dat.new: cannot be created"},
        {"a/b/home", false, "machine.ini.new: cannot be written"},
    };
    for (const Case& c : cases) {
        TempDir root;
        const fs::path machine = root / c.where;
        if (c.folder_as_reg_dat_new) {
            // The folder is not empty, so it cannot simply be removed or replaced by a file, and
            // opening that name for writing fails.
            fs::create_directories(machine / "reg.dat.new" / "x");
        }
        Config fresh;
        std::string error;
        ASSERT_TRUE(load(machine, fresh, error)) << error;
        // Taken after the load and the planted folder, so that only the work of create_missing()
        // can make a difference.
        const auto before = test_support::snapshot(root.path());
        int pipe_fds[2];
        // The child's error string is in its own memory, so the text comes back through a pipe.
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (!c.folder_as_reg_dat_new) {
                // By default this signal ends the process. Ignored, it lets the write fail with an
                // error instead, which is the path under test; SignalWhileWritingLeavesNoHalfFile
                // covers the other.
                std::signal(SIGXFSZ, SIG_IGN);
                // The hard limit is lowered too, which an ordinary process cannot undo; another
                // reason to do this in a child. The limit is for regular files, so the pipe still
                // takes the message.
                rlimit limit{100, 100};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            bool ok = create_missing(fresh, error);
            ssize_t ignored = write(pipe_fds[1], error.data(), error.size());
            (void)ignored;
            // _exit runs no destructors, so the child does not delete the temporary directories
            // the parent still has to examine.
            _exit(ok ? 0 : 1);
        }
        // With the parent's write end open, the read below would wait for ever if the child had
        // sent nothing.
        close(pipe_fds[1]);
        int status = 0;
        // Waiting before reading is possible because the short message fits in the pipe's buffer,
        // so the child does not block on its write.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        char buf[4096];
        ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        close(pipe_fds[0]);
        // An empty or failed read gives an empty message, which then fails the check on the text
        // and not the string's constructor.
        std::string message(buf, n > 0 ? static_cast<size_t>(n) : 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.where;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.where;
        EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        EXPECT_EQ(test_support::snapshot(root.path()), before) << c.where;
    }
}

// A machine directory so deep that its files' temporary names exceed what the host takes
// is refused, not taken as made.
TEST_F(MachineTest, CreateMissingRefusesNamesTooLongToWrite) {
    fs::path deep = home.path();
    // Parts of at most 200 characters stay below the host's limit for one name, while the whole
    // grows to 4085. The directory itself can still be made, but "/machine.ini.new" brings it to
    // 4101, past the 4096 Linux takes with the ending NUL.
    while (deep.string().size() < 4085) {
        deep /= std::string(std::min<size_t>(200, 4085 - deep.string().size() - 1), 'd');
    }
    fs::create_directories(deep);
    Config c;
    // The home is set by hand, so the refusal tested is that of create_missing() and not one of
    // load().
    c.home = deep;
    std::string error;
    EXPECT_FALSE(create_missing(c, error));
    EXPECT_NE(error.find(": the path is too long"), std::string::npos) << error;
    // The refusal must come before anything is written, including names that would still fit.
    EXPECT_TRUE(fs::is_empty(deep));
}

// A signal while a file is written (here SIGXFSZ, from a file size limit the write
// crosses) ends the run without leaving the half-written temporary file.
TEST_F(MachineTest, SignalWhileWritingLeavesNoHalfFile) {
    Config fresh;
    std::string error;
    ASSERT_TRUE(load(home.path(), fresh, error)) << error;
    pid_t pid = fork();
    if (pid == 0) {
        // The handlers are installed in the child alone, so the test program keeps its own.
        platform::signals::install();
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        create_missing(fresh, error);
        // Reached only if the signal did not end the run; the status 0 then fails the check below.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The handler is expected to clean up and exit with the shell's number for a signal. A process
    // killed outright by it would fail the WIFEXITED check before this.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGXFSZ);
    EXPECT_FALSE(fs::exists(home / "machine.ini.new"));
    // The final name appears only once the temporary file is complete, so it must be missing as
    // well.
    EXPECT_FALSE(fs::exists(home / "machine.ini"));
}

// Run with standard input closed (a job started with <&-), the files open as descriptor
// 0: that is a file like any other, read and written as such.
TEST_F(MachineTest, StandardInputClosedIsNoFailure) {
    write_file(home / "reg.dat", "REGEDIT\nHKEY_CLASSES_ROOT\\QX = 1\n");
    pid_t pid = fork();
    if (pid == 0) {
        ::close(STDIN_FILENO);
        Config c;
        std::string error;
        // The first file opened gets the lowest free descriptor, here 0. Code that took 0 for a
        // failure would not read the entry, so the size of the registry is checked and not just
        // the result.
        const bool loaded = load(home.path(), c, error) && c.registry.size() == 1;
        const bool made = loaded && create_missing(c, error);
        _exit(loaded && made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's exit status says that it succeeded; this shows that the text really went to the
    // file and not elsewhere.
    EXPECT_EQ(test_support::read_file(home / "machine.ini"), default_machine_ini());
}

// One file with every section but [programs], written as loosely as the format allows: mixed case
// in names and values, blanks around them, one line ending in a carriage return, a comment after a
// value.
TEST_F(MachineTest, ReadsEverySetting) {
    fs::create_directories(home / "drive_c" / "Work" / "sub");
    fs::create_directories(home / "floppy");
    fs::create_directories(home / "cd");
    const char* ini =
        "; a machine\n"
        "[Windows]\n"
        "  Version=3.1  \n"
        "[DRIVES]\r\n"
        "c = drive_c\n"
        "a = floppy , READONLY ; write-protected\n"
        "E = "
        "@CD@"
        "\n"
        "[free]\n"
        "C = 3M\n"
        "A = 360K\n"
        "E = 1000\n"
        "[dos]\n"
        "current = a\n"
        "cwd.C = \\work\\SUB\n"
        "[smartdrv]\n"
        "loaded = No\n"
        "A = stuck\n"
        "b = FF\n"
        "[program]\n"
        "file = D:\\INSTALL\\SETUP.EXE\n";
    std::string text = ini;
    // The temporary directory's name is known only at run time, so an absolute host path replaces
    // the mark here; the other two drives are relative to the machine directory.
    text.replace(text.find("@CD@"), 4, (home / "cd").string());
    Config c;
    std::string error;
    ASSERT_TRUE(load_ini(text, c, error)) << error;
    EXPECT_EQ(c.win_major, 3);
    EXPECT_EQ(c.win_minor, 10);
    ASSERT_EQ(c.drives.size(), 3u);
    EXPECT_TRUE(c.drives.at('A').readonly);
    EXPECT_EQ(c.drives.at('A').host, home / "floppy");
    EXPECT_EQ(c.drives.at('E').host, home / "cd");
    // K and M count in 1024s: 3M is 3145728 bytes, 360K is 368640, and a number without a letter
    // is bytes.
    EXPECT_EQ(*c.drives.at('C').free_cap, 3u * 1024 * 1024);
    EXPECT_EQ(*c.drives.at('A').free_cap, 360u * 1024);
    EXPECT_EQ(*c.drives.at('E').free_cap, 1000u);
    // The setting says \work\SUB and the host has Work/sub; the lookup ignores case and the
    // configuration keeps DOS's capitals.
    EXPECT_EQ(c.drives.at('C').cwd, "\\WORK\\SUB");
    // A drive without a cwd entry starts in its root.
    EXPECT_EQ(c.drives.at('A').cwd, "\\");
    EXPECT_EQ(c.current_drive, 'A');
    EXPECT_FALSE(c.smartdrv_loaded);
    EXPECT_EQ(c.caching.at('A'), Caching::stuck);
    // B: has a caching mode though [drives] does not map it: unlike [free] and [dos], this section
    // may name such a drive.
    EXPECT_EQ(c.caching.at('B'), Caching::ff);
    EXPECT_EQ(*c.program_file, "D:\\INSTALL\\SETUP.EXE");
}

// The minor version is in hundredths, so a single digit counts as tens: 3.1 is 3.10 and 0.5 is
// 0.50, while 3.0 and 3.00 are the same.
TEST_F(MachineTest, VersionForms) {
    struct Case {
        const char* text;
        int major, minor;
    } cases[] = {{"3.10", 3, 10},
                 {"3.00", 3, 0},
                 {"3.1", 3, 10},
                 {"3.0", 3, 0},
                 {"3.95", 3, 95},
                 {"255.99", 255, 99},
                 {"0.5", 0, 50},
                 // a stray carriage return before the line's end is a blank
                 {"3.1\r\r", 3, 10}};
    for (const Case& k : cases) {
        Config c;
        std::string error;
        ASSERT_TRUE(load_ini(std::string("[windows]\nversion = ") + k.text + "\n", c, error))
            << k.text << ": " << error;
        EXPECT_EQ(c.win_major, k.major) << k.text;
        EXPECT_EQ(c.win_minor, k.minor) << k.text;
    }
}

TEST_F(MachineTest, BadMachineIniNamesTheLineAndChangesNothing) {
    // The folder exists so that cwd.C = file_dir is refused for its form, without a leading
    // backslash, and not because nothing is there.
    fs::create_directories(home / "drive_c" / "file_dir");
    write_file(home / "drive_c" / "plain.txt", "x");
    struct Case {
        // A string_view keeps its length, so the case with a NUL inside reaches the file whole; a
        // C string would end at it.
        std::string_view ini;
        int line;
        const char* what;
    } cases[] = {
        {"[windows]\nversion = 3\n", 2, "bad value"},
        {"[windows]\nversion = 3.100\n", 2, "bad value"},
        {"[windows]\nversion = 256.0\n", 2, "bad value"},
        {"[windows]\nversion = 3.x\n", 2, "bad value"},
        {"[windows]\nversion =\n", 2, "bad value"},
        {"[windows]\nversion = 3.1\nVERSION = 3.1\n", 3, "duplicate key"},
        {"[windows]\nbuild = 1\n", 2, "unknown key"},
        {"\n[network]\n", 2, "unknown section"},
        {"[windows\n", 1, "']'"},
        {"version = 3.1\n", 1, "outside any section"},
        {"[windows]\njust words\n", 2, "key = value"},
        {"[drives]\nC = drive_c\nCC = drive_c\n", 3, "unknown key"},
        {"[drives]\nD = missing\n", 2, "does not exist"},
        // A plain file is taken for a disk image, and the message says what it looks like.
        {"[drives]\nD = drive_c/plain.txt\n", 2, "plain.txt cannot be read: it looks like text"},
        {"[drives]\nD = , readonly\n", 2, "bad value"},
        {"[free]\nC = 3M\n[drives]\nC = drive_c\nD = drive_c\n[free]\nE = 1K\n", 7,
         "does not define"},
        {"[drives]\nC = drive_c\n[free]\nC = 3G\n", 4, "bad value"},
        {"[drives]\nC = drive_c\n[free]\nC = M\n", 4, "bad value"},
        {"[drives]\nC = drive_c\n[free]\nC = 99999999999999999999\n", 4, "bad value"},
        {"[drives]\nC = drive_c\n[dos]\ncurrent = D\n", 4, "does not define"},
        {"[drives]\nC = drive_c\n[dos]\ncurrent = CD\n", 4, "bad value"},
        {"[drives]\nC = drive_c\n[dos]\ncwd.C = \\nowhere\n", 4, "not a directory"},
        {"[drives]\nC = drive_c\n[dos]\ncwd.C = \\plain.txt\n", 4, "not a directory"},
        {"[drives]\nC = drive_c\n[dos]\ncwd.C = file_dir\n", 4, "bad value"},
        {"[drives]\nC = drive_c\n[dos]\ncwd.D = \\\n", 4, "does not define"},
        {"[drives]\nC = drive_c\n[dos]\ncwd = \\\n", 4, "unknown key"},
        {"[smartdrv]\nloaded = maybe\n", 2, "bad value"},
        {"[smartdrv]\nC = on\n", 2, "unknown key"},
        {"[smartdrv]\nA = fast\n", 2, "bad value"},
        {"[program]\nfile = SETUP.EXE\n", 2, "bad value"},
        {"[program]\nfile = D:\\LONGFILENAME\\SETUP.EXE\n", 2, "bad value"},
        {"[program]\nfile = D:\\INSTALL\\\n", 2, "bad value"},
        {"[program]\npath = D:\\SETUP.EXE\n", 2, "unknown key"},
        {"[drives]\nD = drive_c\0/elsewhere\n"sv, 2, "NUL"},
        // The earliest line's fault is the one named, whichever part of the check finds it;
        // the entries naming a drive are checked after the whole file, [free], then cwd,
        // then current.
        {"[program]\nfile = SETUP.EXE\n[network]\n", 2, "bad value"},
        {"[drives]\nD = drive_c/plain.txt\nE = missing\n", 2, "plain.txt cannot be read"},
        {"[programs]\npath = C:\\LONGFILENAME\n[windows]\nversion = 3\n", 2, "bad value"},
        {"[windows]\nversion = 3\n[program]\nfile = SETUP.EXE\n", 2, "bad value"},
        {"[drives]\nC = drive_c\n[dos]\ncurrent = D\ncwd.C = \\nowhere\n", 5, "cwd.C"},
        {"[dos]\ncwd.C = \\nowhere\n[free]\nD = 1K\n[drives]\nC = drive_c\n", 4, "[free]"},
    };
    for (const Case& k : cases) {
        write_file(home / "machine.ini", k.ini);
        // Taken after machine.ini is written, so the comparison at the end covers the load alone.
        auto before = test_support::snapshot(home.path());
        Config c;
        // A value no case sets, so an attempt that fills the result before finding the fault is
        // noticed.
        c.win_major = 42;
        std::string error;
        EXPECT_FALSE(load(home.path(), c, error)) << k.ini;
        std::string where = (home / "machine.ini").string() + ":" + std::to_string(k.line) + ": ";
        // The message must begin with file and line: an rfind limited to position 0 matches
        // nowhere else.
        EXPECT_EQ(error.rfind(where, 0), 0u) << k.ini << " -> " << error;
        EXPECT_NE(error.find(k.what), std::string::npos) << k.ini << " -> " << error;
        EXPECT_EQ(c.win_major, 42) << "the result is untouched on failure";
        EXPECT_EQ(test_support::snapshot(home.path()), before) << k.ini;
    }
}

// The messages of the checks made with DOS's rules and the image readers, word for word.
TEST_F(MachineTest, ChecksWithDosSayExactlyWhatIsWrong) {
    std::string deep;  // 72 characters of directories below drive_c
    // Eight parts of nine characters make 72, over DOS's 63. The same folders are made on the host
    // below, so the length is the one thing wrong with that cwd.
    for (int i = 0; i < 8; ++i) {
        deep += "\\ABCDEFG" + std::to_string(i);
    }
    fs::path tree = home / "drive_c";
    for (int i = 0; i < 8; ++i) {
        tree /= "ABCDEFG" + std::to_string(i);
    }
    fs::create_directories(tree);
    write_file(home / "drive_c" / "plain.txt", "x");
    const std::string plain = (home / "drive_c" / "plain.txt").string();
    const std::string file = (home / "machine.ini").string();
    struct Case {
        std::string ini;
        // A text that ends in a blank is a beginning, to be followed by the image reader's own
        // reason; any other text is the whole message.
        std::string said;  // after "FILE:"
    } cases[] = {
        {"[program]\nfile = SETUP.EXE\n",
         "2: bad value \"SETUP.EXE\" for file in [program]: expected a DOS path such as "
         "D:\\INSTALL\\SETUP.EXE"},
        {"[programs]\npath = C:\\A;UTIL ; note\n",
         "2: bad value \"C:\\A;UTIL\" for path in [programs]: expected DOS directories such as "
         "C:\\WINDOWS;C:\\UTIL"},
        {"[drives]\nC = drive_c\n[free]\nD = 1K\n",
         "4: [free] names drive D:, which [drives] does not define"},
        {"[drives]\nC = drive_c\n[dos]\ncurrent = D\n",
         "4: [dos] names drive D:, which [drives] does not define"},
        {"[drives]\nC = drive_c\n[dos]\ncwd.C = \\nowhere\n",
         "4: cwd.C \\nowhere is not a directory of drive C:"},
        {"[drives]\nC = drive_c\n[dos]\ncwd.C = " + deep + "\n",
         "4: cwd.C is longer than DOS allows (63 characters)"},
        {"[drives]\nD = drive_c/plain.txt\n",
         "2: drive D: image file " + plain + " cannot be read: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ini);
        Config c;
        std::string error;
        EXPECT_FALSE(load_ini(k.ini, c, error));
        const std::string said = file + ":" + k.said;
        EXPECT_EQ(error.substr(0, said.size()), said);
        // Both sides must agree: more text has to follow when the expected part ends in a blank,
        // and none may follow otherwise. A bare prefix check would let an unexpected addition
        // through.
        EXPECT_EQ(error.size() > said.size(), k.said.back() == ' ') << error;
    }

    // The same checks of a --drive mapping, the option quoted.
    Config c;
    std::string error;
    // The option is quoted as it was typed, with its small letter and blanks, while the message
    // proper names the drive as E:.
    EXPECT_FALSE(map_drive(c, "e = " + plain, error));
    const std::string said =
        "--drive e = " + plain + ": drive E: image file " + plain + " cannot be read: ";
    EXPECT_EQ(error.substr(0, said.size()), said);
    // The Config that refused the image is used again: the failure must not keep the letter from
    // being mapped. Blanks around the letter, the path and readonly are dropped.
    EXPECT_TRUE(map_drive(c, " e = " + (home / "drive_c").string() + " , readonly", error))
        << error;
    EXPECT_EQ(c.drives.at('E').host, home / "drive_c");
    EXPECT_TRUE(c.drives.at('E').readonly);
}

// A --drive path is relative to the working directory: one that is gone maps nothing.
TEST_F(MachineTest, DriveOptionWithoutAWorkingDirectoryFails) {
    fs::create_directories(home / "gone");
    // The working directory belongs to the whole process, so only a child may lose its own; the
    // parent needs one for the tests that follow.
    pid_t pid = fork();
    if (pid == 0) {
        Config c;
        std::string error;
        const bool gone = ::chdir((home / "gone").c_str()) == 0 && fs::remove(home / "gone");
        // The path given is absolute, and the mapping is refused all the same. The three
        // conditions are joined, so the exit status 1 stands for any of them failing.
        const bool refused = !map_drive(c, "E=" + home.path().string(), error) &&
                             c.drives.empty() &&
                             error.rfind("--drive E=" + home.path().string() +
                                             ": the working directory cannot be read: ",
                                         0) == 0;
        _exit(gone && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MachineTest, AFolderInPlaceOfAFileIsAnError) {
    for (const char* name : {"machine.ini", "reg.dat"}) {
        TempDir h;
        fs::create_directories(h / name);
        Config c;
        std::string error;
        EXPECT_FALSE(load(h.path(), c, error)) << name;
        // The whole message is compared: it has no line number, since nothing of the file could be
        // read.
        EXPECT_EQ(error, (h / name).string() + ": not a regular file");
    }
}

TEST_F(MachineTest, TheOwnDriveCountsAsCreatedOnlyWhileMissing) {
    Config c;
    std::string error;
    // drive_c does not exist yet and is accepted, because create_missing() would make it. Other
    // missing folders are errors, as "D = missing" is in the tests above.
    ASSERT_TRUE(load_ini("[drives]\nC = drive_c/\n", c, error)) << error;
    // The trailing slash is dropped, so both spellings are known as the machine's own drive.
    EXPECT_EQ(c.drives.at('C').host, home / "drive_c");
    // Now the name is taken by a file, which creation could not turn into a folder, so the same
    // machine.ini no longer loads.
    write_file(home / "drive_c", "not a folder");
    EXPECT_FALSE(load(home.path(), c, error));
    EXPECT_NE(error.find(":2: drive C:"), std::string::npos) << error;
}

// drive_c belongs to the machines that map it; one that maps C: elsewhere neither gets
// the folder nor trips over a file of that name.
TEST_F(MachineTest, CreateMissingMakesTheOwnDriveOnlyWhenMapped) {
    fs::create_directories(home / "disk");
    // The second round runs in the same directory, where machine.ini is written again and reg.dat
    // is left from the first.
    for (bool file_in_the_way : {false, true}) {
        if (file_in_the_way) {
            write_file(home / "drive_c", "not a folder");
        }
        Config c;
        std::string error;
        ASSERT_TRUE(load_ini("[drives]\nC = disk\n", c, error)) << error;
        ASSERT_TRUE(create_missing(c, error)) << error;
        // One comparison for both rounds: without the file no folder may appear, and with it the
        // file must still be there.
        EXPECT_EQ(fs::exists(home / "drive_c"), file_in_the_way);
        EXPECT_TRUE(fs::is_regular_file(home / "reg.dat"));
    }
}

// The mark stands before the first line of both files. Were it taken as text, neither "[windows]"
// nor "REGEDIT" would be recognized.
TEST_F(MachineTest, AByteOrderMarkStartsNoLine) {
    fs::create_directories(home / "drive_c");
    write_file(home / "reg.dat", "\xEF\xBB\xBFREGEDIT\nHKEY_CLASSES_ROOT\\a = b\n");
    Config c;
    std::string error;
    ASSERT_TRUE(load_ini("\xEF\xBB\xBF[windows]\nversion = 3.0\n[drives]\nC = drive_c\n", c, error))
        << error;
    // The default is 10, so a 0 shows that the section right behind the mark was read.
    EXPECT_EQ(c.win_minor, 0);
    ASSERT_EQ(c.registry.size(), 1u);
    EXPECT_EQ(c.registry[0].key, "a");
}

// The choice goes by letter, not by order in the file: of A, E and D it is D, the first from C on.
// A floppy letter is taken only when there is nothing else.
TEST_F(MachineTest, CurrentDriveDefaultsToTheFirstFromC) {
    fs::create_directories(home / "a");
    Config c;
    std::string error;
    ASSERT_TRUE(load_ini("[drives]\nA = a\nE = a\nD = a\n", c, error)) << error;
    EXPECT_EQ(c.current_drive, 'D');
    ASSERT_TRUE(load_ini("[drives]\nA = a\n", c, error)) << error;
    EXPECT_EQ(c.current_drive, 'A');
}

// The line is split at its first '=', so the value "a = b" keeps the second one. Blank lines are
// skipped, the root's name is matched without regard to case, and a value may be empty.
TEST_F(MachineTest, RegDat) {
    write_file(home / "reg.dat",
               "REGEDIT\r\n"
               "HKEY_CLASSES_ROOT\\QXPRO\\protocol\\StdFileEditing\\server = C:\\QX\\QX.EXE\r\n"
               "\r\n"
               "hkey_classes_root\\.wmf = a = b\n"
               "HKEY_CLASSES_ROOT\\empty =\n"
               "HKEY_CLASSES_ROOT\\caf\xc3\xa9 = na\xc3\xafve\n");
    Config c;
    std::string error;
    ASSERT_TRUE(load(home.path(), c, error)) << error;
    ASSERT_EQ(c.registry.size(), 4u);
    EXPECT_EQ(c.registry[0].key, "QXPRO\\protocol\\StdFileEditing\\server");
    EXPECT_EQ(c.registry[0].value, "C:\\QX\\QX.EXE");
    EXPECT_EQ(c.registry[1].key, ".wmf");
    EXPECT_EQ(c.registry[1].value, "a = b");
    EXPECT_EQ(c.registry[2].value, "");
    // The file is UTF-8 and the registry has one byte a character: C3 A9 becomes E9, and C3 AF
    // becomes EF in the value.
    EXPECT_EQ(c.registry[3].key, "caf\xe9");
    EXPECT_EQ(c.registry[3].value, "na\xefve");
}

TEST_F(MachineTest, BadRegDatNamesTheLineAndChangesNothing) {
    struct Case {
        std::string_view reg;
        int line;
    } cases[] = {
        {"", 1},
        {"REGEDIT4\n", 1},
        {"HKEY_CLASSES_ROOT\\a = b\n", 1},
        {"REGEDIT\nHKEY_CLASSES_ROOT\\a\n", 2},
        {"REGEDIT\n\nHKEY_LOCAL_MACHINE\\a = b\n", 3},
        {"REGEDIT\nHKEY_CLASSES_ROOT\\ = b\n", 2},
        {"REGEDIT\nHKEY_CLASSES_ROOT\\a\\\\b = c\n", 2},
        {"REGEDIT\nHKEY_CLASSES_ROOT\\a\\ = c\n", 2},
        {"REGEDIT\nHKEY_CLASSES_ROOT\\\\a = c\n", 2},
        {"REGEDIT\nHKEY_CLASSES_ROOT = c\n", 2},
        {"REGEDIT\nHKEY_CLASSES_ROOT\\a = b\nHKEY_CLASSES_ROOT\\a\0x = c\n"sv, 3},
    };
    for (const Case& k : cases) {
        write_file(home / "reg.dat", k.reg);
        auto before = test_support::snapshot(home.path());
        Config c;
        std::string error;
        EXPECT_FALSE(load(home.path(), c, error)) << k.reg;
        std::string where = (home / "reg.dat").string() + ":" + std::to_string(k.line) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << k.reg << " -> " << error;
        EXPECT_EQ(test_support::snapshot(home.path()), before);
    }
}

TEST_F(MachineTest, MountTakesTheFirstFreeLetterFromD) {
    Config c;
    // The drives are entered by hand with host paths that need not exist. C, D and F are taken,
    // which leaves gaps at E and G to be filled in turn.
    c.drives['C'] = Drive{'C', "/c"};
    c.drives['D'] = Drive{'D', "/d"};
    c.drives['F'] = Drive{'F', "/f"};
    EXPECT_EQ(mount(c, home.path()), 'E');
    EXPECT_EQ(c.drives.at('E').host, home.path());
    EXPECT_EQ(mount(c, home.path()), 'G');
    for (char l = 'H'; l <= 'Z'; ++l) {
        EXPECT_EQ(mount(c, home.path()), l);
    }
    // With D to Z used up the result is 0 and not a letter, though A and B are still free; callers
    // must check for it.
    EXPECT_EQ(mount(c, home.path()), 0);
}

TEST_F(MachineTest, MountImageTakesAFloppyDriveOrTheFirstFreeFromD) {
    Config c;
    c.drives['C'] = Drive{'C', "/c"};
    // With true the image goes to A, then B, and once both are taken to the first free letter from
    // D. With false it begins at D, which the third image already holds, so it gets E.
    EXPECT_EQ(mount_image(c, "/i/a.img", true), 'A');
    EXPECT_EQ(mount_image(c, "/i/b.img", true), 'B');
    EXPECT_EQ(mount_image(c, "/i/c.img", true), 'D');
    EXPECT_EQ(mount_image(c, "/i/cd.iso", false), 'E');
    for (char l : {'A', 'B', 'D', 'E'}) {
        // An image is mapped read-only whichever way its letter was found.
        EXPECT_TRUE(c.drives.at(l).readonly) << l;
    }
    EXPECT_EQ(c.drives.at('E').host, fs::path("/i/cd.iso"));
}

TEST_F(MachineTest, InstallMakesTheConfigurationCurrent) {
    fs::create_directories(home / "drive_c" / "WORK");
    Config c;
    std::string error;
    ASSERT_TRUE(load_ini("[drives]\nC = drive_c\n[dos]\ncwd.C = \\work\n[windows]\nversion=3.0\n",
                         c, error))
        << error;
    // Loading by itself changes only the Config passed in; install() is what makes current()
    // return these settings.
    install(c);
    // Both values differ from the defaults, a minor version of 10 and a root directory, so they
    // can only come from the configuration just installed.
    EXPECT_EQ(current().win_minor, 0);
    EXPECT_EQ(current().drives.at('C').cwd, "\\WORK");
}

}  // namespace
