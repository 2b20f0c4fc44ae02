/*
 * Runs a virtual X server and the xdotool program for tests that need a display. Both go through
 * spawn(), which controls their environment and standard streams and registers them to be killed
 * if the test process dies early. An XServer comes first; its display name is then passed to
 * Xdotool or close_window(). If the server cannot start, the reason is kept and the display name
 * is not set.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/reaper.h"

#ifdef CLIPSETUP_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

extern char** environ;

namespace test_support {

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            int out_fd) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        // The inherited DISPLAY is left out so that a child cannot reach the developer's own
        // screen, and so that it does not stand ahead of the entry in extra_env.
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
            env_strings.emplace_back(*e);
        }
    }
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    // Pointers are taken only once env_strings has its final size, because growing the vector
    // could move the strings they point into.
    std::vector<char*> envp;
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        // The copy made by dup2 does not carry the close-on-exec flag, so standard output survives
        // the exec while the pipe's original descriptors close.
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), envp.data()) != 0) {
        // After a failed start the content of pid is not defined. It is set to -1, which
        // end_with_test() ignores and callers test for.
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    end_with_test(pid);
    return pid;
}

}  // namespace

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/a:/b" the entries end at 2 and 5, and start then becomes 6, past the size of 5, which
    // ends the loop. An empty entry leaves the bare name, looked up in the current folder.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) {
            end = p.size();
        }
        const std::filesystem::path candidate =
            std::filesystem::path(p.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

XServer::XServer() {
    if (!have_program("Xvfb")) {
        why_ = "Xvfb is not installed (tools/bootstrap.sh installs it)";
        return;
    }
    int fds[2];
    // This pipe is deliberately not close-on-exec: Xvfb must inherit the write end under the very
    // number passed to it as an argument.
    if (pipe(fds) != 0) {
        why_ = "no pipe";
        return;
    }
    // Xvfb picks a free display itself and writes its number to the descriptor.
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", "-noreset"},
                 {}, -1);
    // With our copy closed, an Xvfb that exits early ends the pipe, and the loop below stops at
    // once instead of waiting out the 20 seconds.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        why_ = "Xvfb could not be started";
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting at most 200 ms at a time lets the loop notice the deadline. The number comes
        // byte by byte up to the newline, so "99" and a newline give the display ":99".
        if (poll(&p, 1, 200) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
}

XServer::~XServer() {
    // This also covers a server that started but reported no number in time. Waiting for it after
    // the signal leaves no zombie behind.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
}

Xdotool::Xdotool(const std::string& display, const std::vector<std::string>& args) {
    // Close-on-exec: a program another thread starts meanwhile must not keep the write
    // end open, or reading the output to its end would wait for that program to exit.
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, {"DISPLAY=" + display}, fds[1]);
    // Only the child may hold the write end, or reading to the end of its output would never
    // finish.
    close(fds[1]);
    out_fd_ = fds[0];
}

Xdotool::~Xdotool() {
    if (!done_) {
        // A program nobody waited for gets one check and is killed if it is still running.
        wait_for(0);
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
    }
}

// Polls every 20 ms until the program ends or the time is up, and returns its exit status. The
// result is -1 if it never started, ran out of time, was ended by a signal or had been waited for
// before. Output is collected only after a normal wait, not after a timeout.
int Xdotool::wait_for(int timeout_s, std::string* out) {
    done_ = true;
    if (pid_ < 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            // Once collected, the pid may be given to another process, so it is forgotten here and
            // must not be signalled again.
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    if (out && out_fd_ >= 0) {
        char buf[256];
        ssize_t n;
        while ((n = read(out_fd_, buf, sizeof buf)) > 0) {
            out->append(buf, static_cast<size_t>(n));
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool close_window(const std::string& display, const std::string& title, int timeout_s) {
#ifdef CLIPSETUP_TEST_X11
    // The name is a regular expression; the anchors keep a longer title that merely contains this
    // one from matching. With --sync, xdotool itself waits for the window to appear, so timeout_s
    // limits that wait.
    Xdotool find(display, {"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    std::string out;
    if (find.wait_for(timeout_s, &out) != 0) {
        return false;
    }
    // xdotool prints one id per line and strtoul stops at the first newline, so the first match is
    // used. Output without a number gives 0, which is rejected below.
    const unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
    Display* d = XOpenDisplay(display.c_str());
    if (!d || id == 0) {
        if (d) {
            XCloseDisplay(d);
        }
        return false;
    }
    XEvent e{};
    // This is the message a window manager sends when the user closes a window: the program is
    // asked to close it and can still react, unlike when its connection is cut.
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(d, id, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
    // True means that the request was sent, not that the window has already gone.
    return true;
#else
    (void)display;
    (void)title;
    (void)timeout_s;
    return false;
#endif
}

}  // namespace test_support
