// WinExec: a program named by a DOS command line, found the way Windows 3.x searches for
// it, started as a host process that lives on without the installer; or, for a program
// no host can run that we have a stand-in for, that stand-in (builtin_programs.h).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/host/eintr.h"
#include "platform/host/machine.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/kernel/builtin_programs.h"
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

// The browser of the collection, whose stand-in is our own browser.
constexpr std::string_view kBrowserName = "QXBROWSE.EXE";
// The collection's index, which the installer gives the browser.
constexpr std::string_view kFolderFile = "DIR.FLD";
// What the gallery writer may print: its index's path, and nothing of this size.
constexpr size_t kGalleryOutputCap = 16 * 1024;

std::string g_gallery;
fs::path g_builtin_host;
int g_desktop = -1;

enum class How { none, host, runner, builtin };

const char* how_name(How how) {
    switch (how) {
        case How::host:
            return "host";
        case How::runner:
            return "runner";
        case How::builtin:
            return "builtin";
        case How::none:
            break;
    }
    return nullptr;
}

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
// A program we wait for (out_fd >= 0) stays in our session, so that a signal that ends
// us ends it too, and writes its standard output to out_fd.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool ok = false;
    // Only what was made is destroyed: a failed init leaves nothing to free.
    bool have_attr = false;
    bool have_actions = false;

    explicit SpawnSetup(const fs::path& dir, int out_fd = -1) {
        have_attr = posix_spawnattr_init(&attr) == 0;
        have_actions = have_attr && posix_spawn_file_actions_init(&actions) == 0;
        if (!have_actions) {
            return;
        }
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        const short session = out_fd < 0 ? POSIX_SPAWN_SETSID : 0;
        ok = posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
             posix_spawnattr_setsigmask(&attr, &none) == 0 &&
             posix_spawnattr_setflags(&attr, static_cast<short>(session | POSIX_SPAWN_SETSIGDEF |
                                                                POSIX_SPAWN_SETSIGMASK)) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
             (out_fd < 0 ? posix_spawn_file_actions_adddup2(&actions, 2, 1)
                         : posix_spawn_file_actions_adddup2(&actions, out_fd, 1)) == 0 &&
             posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
             posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) == 0;
    }
    ~SpawnSetup() {
        if (have_actions) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (have_attr) {
            posix_spawnattr_destroy(&attr);
        }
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
        ssize_t n = retry_eintr([&] { return ::read(report[0], &err, sizeof err); });
        if (n != sizeof err) {
            err = ECHILD;  // the child died before it could tell
        }
        retry_eintr([&] { return ::waitpid(child, nullptr, 0); });
    }
    ::close(report[0]);
    return err;
}

// Starts argv as our child with its standard output read into out (its last
// kGalleryOutputCap bytes, where its last line is; the rest is read and dropped so that
// it never blocks), and waits for it. Returns 0 and its exit status, or the errno of the
// start.
int run_and_wait(const std::vector<std::string>& argv, const fs::path& dir, std::string& out,
                 int& status) {
    std::vector<char*> ptrs;
    for (const std::string& a : argv) {
        ptrs.push_back(const_cast<char*>(a.c_str()));
    }
    ptrs.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return errno;
    }
    int err;
    pid_t pid = -1;
    {
        SpawnSetup setup(dir, pipe_fds[1]);
        err = setup.ok
                  ? posix_spawn(&pid, ptrs[0], &setup.actions, &setup.attr, ptrs.data(), environ)
                  : ENOMEM;
    }
    ::close(pipe_fds[1]);
    if (err == 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = retry_eintr([&] { return ::read(pipe_fds[0], buf, sizeof buf); });
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
            if (out.size() > kGalleryOutputCap) {
                out.erase(0, out.size() - kGalleryOutputCap);
            }
        }
        int st = 0;
        retry_eintr([&] { return ::waitpid(pid, &st, 0); });
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    }
    ::close(pipe_fds[0]);
    return err;
}

UINT next_instance() {
    UINT instance = g_next_instance;
    g_next_instance = g_next_instance == 0xFFFF ? kFirstInstance : g_next_instance + 1;
    return instance;
}

// Names compare as DOS compares them: only the letters A to Z fold.
bool same_name(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view base_name(std::string_view path) {
    size_t cut = path.find_last_of(":\\/");
    return path.substr(cut == std::string_view::npos ? 0 : cut + 1);
}

bool is_builtin(const std::string& name) {
    return same_name(base_name(name), kBrowserName);
}

// The host path of the browser's argument: the collection's dir.fld, or, when a
// collection has none, the folder it names.
bool collection_host_path(const std::string& dos_path, fs::path& out) {
    dos::Resolved r;
    if (dos::resolve(dos_path, r) == 0) {
        out = r.host;
        return true;
    }
    size_t cut = dos_path.find_last_of(":\\");
    if (cut == std::string::npos || !same_name(dos_path.substr(cut + 1), kFolderFile)) {
        return false;
    }
    std::string dir = dos_path.substr(0, cut + 1);
    if (dir.size() > 3 && dir.back() == '\\') {
        dir.pop_back();  // "C:\ART\" is the folder "C:\ART"; a root keeps its backslash
    }
    if (dos::resolve(dir, r) != 0 || !r.directory) {
        return false;
    }
    out = r.host;
    return true;
}

fs::path builtin_host() {
    if (!g_builtin_host.empty()) {
        return g_builtin_host;
    }
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// The browser on the collection: its window detached, as a program of its own, or its
// gallery written now, which the installer names when it ends.
UINT start_browser(const std::vector<std::string>& words) {
    fs::path collection;
    if (words.size() < 2 || !collection_host_path(words[1], collection)) {
        return kFileNotFound;
    }
    fs::path program = builtin_host();
    if (program.empty()) {
        return kNotStarted;
    }
    std::vector<std::string> argv = {program.string(), "--browse", collection.string()};
    fs::path dir = collection.parent_path();
    if (builtin_has_desktop()) {
        int err = spawn_detached(argv, dir);
        return err == 0 ? next_instance() : error_of(err);
    }
    std::string out;
    int status = -1;
    int err = run_and_wait(argv, dir, out, status);
    if (err != 0) {
        return error_of(err);
    }
    if (status != 0) {
        return kNotStarted;
    }
    // Its last line is the gallery's index.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    size_t nl = out.rfind('\n');
    g_gallery = nl == std::string::npos ? out : out.substr(nl + 1);
    return next_instance();
}

UINT exec(std::string_view cmdline, How& how) {
    how = How::none;
    std::vector<std::string> words = split_words(cmdline);
    if (words.empty()) {
        return kFileNotFound;
    }
    const std::string name = with_extension(words[0]);
    const bool builtin = machine::current().builtin_programs && is_builtin(name);
    dos::Resolved prog;
    WORD err = find_program(name, prog);
    if (err != 0) {
        if (builtin) {
            how = How::builtin;
            return start_browser(words);
        }
        return err == DOSERR_PATH_NOT_FOUND ? kPathNotFound : kFileNotFound;
    }
    std::vector<std::string> argv;
    how = How::host;
    if (!host_executable(prog.host)) {
        const std::vector<std::string>& runner = machine::current().runner;
        if (runner.empty()) {
            if (builtin) {
                how = How::builtin;
                return start_browser(words);
            }
            how = How::none;
            return kBadFormat;
        }
        argv = runner;
        how = How::runner;
    }
    argv.push_back(prog.host.string());
    // The words stay DOS text; only their code page becomes the host's.
    for (size_t i = 1; i < words.size(); ++i) {
        argv.push_back(text::cp1252_to_utf8(words[i]));
    }
    int spawn_err = spawn_detached(argv, prog.host.parent_path());
    if (spawn_err != 0) {
        how = How::none;
        return error_of(spawn_err);
    }
    return next_instance();
}

}  // namespace

const std::string& builtin_gallery() {
    return g_gallery;
}

bool builtin_has_desktop() {
    if (g_desktop >= 0) {
        return g_desktop == 1;
    }
#ifdef CLIPSETUP_HAVE_SDL2
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            return true;
        }
    }
#endif
    return false;
}

namespace testing {
void set_builtin_host(const fs::path& program, int desktop) {
    g_builtin_host = program;
    g_desktop = desktop;
    g_gallery.clear();
}
}  // namespace testing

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
    k::How how = k::How::none;
    UINT result = len == k::kCmdLineBuffer ? k::kNotStarted : k::exec(cmdline, how);
    if (result < 32) {
        how = k::How::none;  // nothing started, whichever way was tried
    }
    t::Event event("winexec");
    event.str("cmdline", cmdline).num("show", nCmdShow).num("result", result);
    if (const char* name = k::how_name(how)) {
        event.str("how", name);
    }
    t::emit(event);
    return result;
}
