// WinExec: a program named by a DOS command line, found the way Windows 3.x searches for
// it, started as a host process that lives on without the installer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/host/machine.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/kernel/kernel.h"

extern char** environ;

namespace platform::kernel {

namespace {

namespace fs = std::filesystem;

// The program's command-line buffer; DOS's command tail is no longer either.
constexpr size_t kCmdLineBuffer = 128;

// The errors WinExec reports, below 32.
constexpr UINT kNotStarted = 0;  // out of memory or a damaged program: what is left
constexpr UINT kFileNotFound = 2;
constexpr UINT kPathNotFound = 3;
constexpr UINT kAccessDenied = 5;
constexpr UINT kNoMemory = 8;
constexpr UINT kBadFormat = 11;

// Each started program gets the next of these, as Windows gives each its instance.
constexpr UINT kFirstInstance = 0x20;
UINT g_next_instance = kFirstInstance;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) {
            ++i;
        }
        size_t start = i;
        while (i < s.size() && !blank(s[i])) {
            ++i;
        }
        if (i > start) {
            words.emplace_back(s.substr(start, i - start));
        }
    }
    return words;
}

bool has_directory(std::string_view name) {
    return name.find_first_of(":\\/") != std::string_view::npos;
}

// Windows adds the extension of a program to a name that has none.
std::string with_extension(std::string name) {
    size_t cut = name.find_last_of(":\\/");
    std::string_view last = std::string_view(name).substr(cut == std::string::npos ? 0 : cut + 1);
    if (last.find('.') == std::string_view::npos) {
        name += ".EXE";
    }
    return name;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// The file the name denotes, or a DOS error: 2 when it is nowhere, 3 when a directory of
// a given path is missing. A directory of that name is not a program.
WORD find_at(const std::string& dos_path, dos::Resolved& out) {
    dos::Resolved r;
    WORD err = dos::resolve(dos_path, r);
    if (err == 0 && r.directory) {
        err = DOSERR_FILE_NOT_FOUND;
    }
    if (err == 0) {
        out = r;
    }
    return err;
}

// The program's own directory ("D:\INSTALL" of "D:\INSTALL\SETUP.EXE"), or "".
std::string program_directory() {
    char self[kCmdLineBuffer] = "";
    GetModuleFileName(GetModuleHandle(nullptr), self, sizeof self);
    std::string s(self);
    size_t cut = s.rfind('\\');
    if (cut == std::string::npos) {
        return "";
    }
    return s.substr(0, cut == 2 ? 3 : cut);  // a root keeps its backslash
}

WORD find_program(const std::string& name, dos::Resolved& out) {
    if (has_directory(name)) {
        return find_at(name, out);
    }
    std::vector<std::string> dirs = {"", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"};
    std::string own = program_directory();
    if (!own.empty()) {
        dirs.push_back(own);
    }
    for (const std::string& d : machine::current().program_path) {
        dirs.push_back(d);
    }
    for (const std::string& d : dirs) {
        if (find_at(join(d, name), out) == 0) {
            return 0;
        }
    }
    return DOSERR_FILE_NOT_FOUND;
}

// A file the host can start itself: executable, and a binary or a script it knows.
bool host_executable(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(p.c_str(), X_OK) != 0) {
        return false;
    }
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char head[4] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return (n == 4 && std::memcmp(head,
                                  "\x7f"
                                  "ELF",
                                  4) == 0) ||
           (n >= 2 && head[0] == '#' && head[1] == '!');
}

UINT error_of(int err) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
            return kAccessDenied;
        case ENOMEM:
        case EAGAIN:
            return kNoMemory;
        case ENOEXEC:
            return kBadFormat;
        default:
            return kNotStarted;
    }
}

// Everything the started process gets of us is set here: its own session, so it keeps
// running when the installer's terminal goes; /dev/null for its standard files and no
// other descriptor; default signal handling and an empty mask; the program's directory.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool ok = false;

    explicit SpawnSetup(const fs::path& dir) {
        if (posix_spawnattr_init(&attr) != 0) {
            return;
        }
        if (posix_spawn_file_actions_init(&actions) != 0) {
            posix_spawnattr_destroy(&attr);
            return;
        }
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        ok = posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
             posix_spawnattr_setsigmask(&attr, &none) == 0 &&
             posix_spawnattr_setflags(
                 &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
             posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
             posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts argv as a grandchild: a short-lived child spawns it and exits at once, so the
// program is never our child, leaves no zombie behind and no wait of ours, or of anyone
// else's, sees it end. Returns 0 or the errno of the start.
int spawn_detached(const std::vector<std::string>& argv, const fs::path& dir) {
    std::vector<char*> ptrs;
    for (const std::string& a : argv) {
        ptrs.push_back(const_cast<char*>(a.c_str()));
    }
    ptrs.push_back(nullptr);
    SpawnSetup setup(dir);
    if (!setup.ok) {
        return ENOMEM;
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    // The child between fork and spawn must not run our signal handlers: they would
    // reset the terminal and remove our files on its behalf.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_t child = ::fork();
    if (child == 0) {
        pid_t pid;
        int err = posix_spawn(&pid, ptrs[0], &setup.actions, &setup.attr, ptrs.data(), environ);
        ssize_t w = ::write(report[1], &err, sizeof err);
        ::_exit(w == sizeof err ? 0 : 1);
    }
    int fork_err = child < 0 ? errno : 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    int err = fork_err;
    if (child > 0) {
        ssize_t n;
        do {
            n = ::read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        if (n != sizeof err) {
            err = ECHILD;  // the child died before it could tell
        }
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    return err;
}

UINT exec(std::string_view cmdline) {
    std::vector<std::string> words = split_words(cmdline);
    if (words.empty()) {
        return kFileNotFound;
    }
    dos::Resolved prog;
    WORD err = find_program(with_extension(words[0]), prog);
    if (err != 0) {
        return err == DOSERR_PATH_NOT_FOUND ? kPathNotFound : kFileNotFound;
    }
    std::vector<std::string> argv;
    if (!host_executable(prog.host)) {
        const std::vector<std::string>& runner = machine::current().runner;
        if (runner.empty()) {
            return kBadFormat;
        }
        argv = runner;
    }
    argv.push_back(prog.host.string());
    // The words stay DOS text; only their code page becomes the host's.
    for (size_t i = 1; i < words.size(); ++i) {
        argv.push_back(text::cp1252_to_utf8(words[i]));
    }
    int spawn_err = spawn_detached(argv, prog.host.parent_path());
    if (spawn_err != 0) {
        return error_of(spawn_err);
    }
    UINT instance = g_next_instance;
    g_next_instance = g_next_instance == 0xFFFF ? kFirstInstance : g_next_instance + 1;
    return instance;
}

}  // namespace

}  // namespace platform::kernel

UINT WinExec(LPCSTR lpCmdLine, UINT nCmdShow) {
    namespace k = platform::kernel;
    namespace t = platform::transcript;
    if (!lpCmdLine) {
        t::emit(t::Event("winexec")
                    .null("cmdline")
                    .num("show", nCmdShow)
                    .num("result", k::kFileNotFound));
        return k::kFileNotFound;
    }
    size_t len = strnlen(lpCmdLine, k::kCmdLineBuffer);
    std::string_view cmdline(lpCmdLine, len);
    // Without a terminator inside the buffer the line may go on into other memory: it is
    // not started, rather than started with a guess at its end.
    UINT result = len == k::kCmdLineBuffer ? k::kNotStarted : k::exec(cmdline);
    t::emit(
        t::Event("winexec").str("cmdline", cmdline).num("show", nCmdShow).num("result", result));
    return result;
}
