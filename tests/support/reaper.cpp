#include "tests/support/reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace test_support {

namespace {

// One registration, written to the watcher whole (it is far below PIPE_BUF).
struct Message {
    pid_t pid = 0;        // a process to kill, or 0
    char tmux[256] = {};  // the tmux program's path, for a socket to end
    char socket[100] = {};
};

// Through the system calls: this C library's header for them declares them without C
// linkage.
int pidfd_open(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void pidfd_kill(int fd) {
    syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
}

constexpr size_t kMaxWatched = 512;
constexpr size_t kMaxServers = 32;

std::mutex g_mutex;
int g_to_watcher = -1;

// Closes the descriptors of the watched processes that have ended, to make room.
size_t keep_running(int* fds, size_t n) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        pollfd p{fds[i], POLLIN, 0};
        if (poll(&p, 1, 0) == 0) {
            fds[kept++] = fds[i];
        } else {
            close(fds[i]);
        }
    }
    return kept;
}

// The watcher's life. It was forked from a process that may have threads, so only calls
// that are safe after such a fork are made here: no allocation, no locks.
[[noreturn]] void watch(int in) {
    static int fds[kMaxWatched];
    static Message servers[kMaxServers];
    size_t watched = 0;
    size_t server_count = 0;
    Message m;
    for (;;) {
        ssize_t r = read(in, &m, sizeof m);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r != static_cast<ssize_t>(sizeof m)) {
            break;  // the test process has ended: nobody holds the pipe's other end
        }
        if (m.pid > 0) {
            if (watched == kMaxWatched) {
                watched = keep_running(fds, watched);
            }
            int fd = pidfd_open(m.pid);
            if (fd >= 0 && watched < kMaxWatched) {
                fds[watched++] = fd;
            }
        } else if (m.socket[0] && server_count < kMaxServers) {
            servers[server_count++] = m;
        }
    }
    for (size_t i = 0; i < watched; ++i) {
        pidfd_kill(fds[i]);
    }
    for (size_t i = 0; i < server_count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            execl(servers[i].tmux, "tmux", "-L", servers[i].socket, "kill-server",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    _exit(0);
}

// Starts the watcher as no child of ours (so that a test's waitpid(-1) never sees it), in
// a process group of its own (so that a signal to our group leaves it to do its work), and
// holding none of our descriptors but its end of the pipe.
bool start_watcher() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t middle = fork();
    if (middle == 0) {
        if (fork() != 0) {
            _exit(0);
        }
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            signal(sig, SIG_IGN);
        }
        dup2(fds[0], 3);
        close_range(4, ~0u, 0);
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) {
            if (null != fd) {
                dup2(null, fd);
            }
        }
        if (null > 3) {
            close(null);
        }
        watch(3);
    }
    close(fds[0]);
    if (middle < 0) {
        close(fds[1]);
        return false;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_to_watcher = fds[1];
    // A child forked to run code of the test's (not a program, whose exec closes it) must
    // not hold the pipe open: the watcher would wait for that child before killing it.
    static bool once = pthread_atfork(nullptr, nullptr, [] {
                           if (g_to_watcher >= 0) {
                               close(g_to_watcher);
                               g_to_watcher = -1;
                           }
                       }) == 0;
    (void)once;
    return true;
}

void tell(const Message& m) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_to_watcher < 0 && !start_watcher()) {
        return;
    }
    ssize_t w;
    do {
        w = write(g_to_watcher, &m, sizeof m);
    } while (w < 0 && errno == EINTR);
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        end = end == std::string::npos ? p.size() : end;
        std::filesystem::path candidate =
            std::filesystem::path(p.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

void end_with_test(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    Message m;
    m.pid = pid;
    tell(m);
}

void end_tmux_with_test(const std::string& socket) {
    const std::string tmux = find_on_path("tmux");
    Message m;
    if (tmux.empty() || socket.empty() || tmux.size() >= sizeof m.tmux ||
        socket.size() >= sizeof m.socket) {
        return;
    }
    std::memcpy(m.tmux, tmux.data(), tmux.size());
    std::memcpy(m.socket, socket.data(), socket.size());
    tell(m);
}

}  // namespace test_support
