// A signal that comes while the program is busy (not waiting for a key) ends the run from
// inside its handler: the terminal must still be given back and the transcript closed.
#include "platform/host/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/transcript.h"
#include "platform/ui/tty/tty.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Cleanups take no argument, so the path reaches remove_leftover through static storage, which the
// forked child inherits. Being zeroed, the array stays terminated after a copy of at most 255
// bytes.
char g_leftover[256];

void remove_leftover() {
    unlink(g_leftover);
}

TEST(Signals, HandlerRestoresTheTerminalRunsCleanupsAndWritesTheExit) {
    test_support::TempDir dir;
    const fs::path transcript = dir / "t.jsonl";
    const fs::path leftover = dir.file("half.new", "half");
    std::strncpy(g_leftover, leftover.c_str(), sizeof g_leftover - 1);
    for (int sig : {SIGUSR1, SIGPIPE, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(transcript);
        // The previous round's child deleted this file, so without a new one the last check would
        // pass even if no cleanup ran.
        test_support::write_file(leftover, "half");
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before{};
        tcgetattr(slave, &before);
        pid_t pid = fork();
        if (pid == 0) {
            close(master);
            std::string error;
            platform::signals::install();
            platform::signals::add_cleanup(remove_leftover);
            platform::signals::add_cleanup(platform::ui::tty::restore_terminal_after_signal);
            if (!platform::transcript::open_file(transcript.string(), error)) {
                // Codes 90 to 93 tell which step failed. _exit keeps the child from running the
                // parent's destructors and exit handlers.
                _exit(90);
            }
            // The display gets duplicates, so slave itself stays usable for the tcgetattr below.
            auto display = platform::ui::tty::testing::make_display_on(dup(slave), dup(slave),
                                                                       "xterm", "", error);
            if (!display) {
                _exit(91);
            }
            termios raw{};
            tcgetattr(slave, &raw);
            if (raw.c_lflag & ICANON) {
                _exit(92);  // the display did not take the terminal over
            }
            // raise returns only once a handler has returned, so exit code 93 means the signal did
            // not end the run.
            raise(sig);
            _exit(93);
        }
        // Reading must not block, since the loop also polls for the child's exit. Without
        // draining, a full pty buffer could stall the child's writes forever.
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::string output;
        char buf[4096];
        int status = 0;
        for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                output.append(buf, static_cast<size_t>(n));
            } else {
                usleep(1000);
            }
            // After at least ten idle seconds a hung child is killed. WIFEXITED is then false, and
            // the test fails instead of hanging.
            if (waited == 10000) {
                kill(pid, SIGKILL);
            }
        }
        ssize_t n;
        // Collects what the child wrote between the last read and its exit.
        while ((n = read(master, buf, sizeof buf)) > 0) {
            output.append(buf, static_cast<size_t>(n));
        }
        termios after{};
        // The parent's own open slave lets the settings be read after the child is gone.
        tcgetattr(slave, &after);
        close(master);
        close(slave);

        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        // xterm's end of the full-screen mode comes last, after the screen's contents.
        const std::string rmcup = "\x1b[?1049l";
        ASSERT_GE(output.size(), rmcup.size());
        // With 500 bytes of output the search starts at 468, so at most 24 bytes may follow the
        // 8-byte sequence. Shorter output is searched from 0, avoiding unsigned wraparound.
        EXPECT_NE(output.find(rmcup, output.size() > 32 ? output.size() - 32 : 0),
                  std::string::npos);
        EXPECT_EQ(test_support::read_file(transcript),
                  "{\"ev\":\"exit\",\"code\":" + std::to_string(128 + sig) + "}\n");
        EXPECT_FALSE(fs::exists(leftover));
    }
}

}  // namespace
