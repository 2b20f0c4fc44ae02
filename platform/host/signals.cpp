#include "platform/host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/host/transcript.h"

namespace platform::signals {

namespace {

constexpr int kMaxCleanups = 16;
std::atomic<Cleanup> g_cleanups[kMaxCleanups];
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                            SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPIPE};

std::atomic<bool> g_deferring{false};
std::atomic<int> g_pending{0};
int g_wake[2] = {-1, -1};

void write_exit_event(int code) {
    int fd = transcript::file_descriptor();
    if (fd < 0) {
        return;
    }
    // Built by hand: snprintf is not async-signal-safe.
    char line[48];
    const char prefix[] = "{\"ev\":\"exit\",\"code\":";
    int n = 0;
    for (const char* p = prefix; *p; ++p) {
        line[n++] = *p;
    }
    line[n++] = static_cast<char>('0' + code / 100);
    line[n++] = static_cast<char>('0' + code / 10 % 10);
    line[n++] = static_cast<char>('0' + code % 10);
    line[n++] = '}';
    line[n++] = '\n';
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
}

void on_signal(int sig) {
    if (g_deferring.load()) {
        // The waiting code ends the run; the first signal is the one that counts.
        int saved = errno;
        int none = 0;
        g_pending.compare_exchange_strong(none, sig);
        char byte = 1;
        ssize_t ignored = write(g_wake[1], &byte, 1);
        (void)ignored;
        errno = saved;
        return;
    }
    for (auto& slot : g_cleanups) {
        if (Cleanup c = slot.load()) {
            c();
        }
    }
    write_exit_event(128 + sig);
    _exit(128 + sig);
}

}  // namespace

void add_cleanup(Cleanup cleanup) {
    for (auto& slot : g_cleanups) {
        Cleanup expected = nullptr;
        if (slot.compare_exchange_strong(expected, cleanup)) {
            return;
        }
    }
}

void remove_cleanup(Cleanup cleanup) {
    for (auto& slot : g_cleanups) {
        Cleanup expected = cleanup;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

void install() {
    if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_wake[0] = g_wake[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) {
        sigaddset(&sa.sa_mask, s);
    }
    // No SA_RESTART: a wait for input returns at once to look at what was noted.
    for (int s : kSignals) {
        sigaction(s, &sa, nullptr);
    }
}

void uninstall() {
    for (int s : kSignals) {
        std::signal(s, SIG_DFL);
    }
}

void set_deferring(bool on) {
    // Without the wake-up descriptor a noted signal could go unseen: then it ends the run
    // from the handler as always.
    g_deferring.store(on && g_wake[1] >= 0);
}

int pending() {
    return g_pending.load();
}

int wake_descriptor() {
    return g_wake[0];
}

}  // namespace platform::signals
