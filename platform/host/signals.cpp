#include "platform/host/signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/host/transcript.h"

namespace platform::signals {

namespace {

constexpr int kMaxCleanups = 16;
std::atomic<Cleanup> g_cleanups[kMaxCleanups];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_signal(int sig) {
    for (auto& slot : g_cleanups) {
        if (Cleanup c = slot.load()) {
            c();
        }
    }
    int fd = transcript::file_descriptor();
    if (fd >= 0) {
        char line[48];
        int code = 128 + sig;
        // Built by hand: snprintf is not async-signal-safe.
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
        ssize_t ignored = write(fd, line, n);
        (void)ignored;
    }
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
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) {
        sigaddset(&sa.sa_mask, s);
    }
    for (int s : kSignals) {
        sigaction(s, &sa, nullptr);
    }
}

void uninstall() {
    for (int s : kSignals) {
        std::signal(s, SIG_DFL);
    }
}

}  // namespace platform::signals
