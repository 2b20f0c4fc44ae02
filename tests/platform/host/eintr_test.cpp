#include "platform/host/eintr.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A call is made again only for an interruption: another failure, or any result that is
// not negative (0 too, the end of a file), comes back from the first call as it was.
TEST(RetryEintr, RetriesOnlyAnInterruptedCall) {
    struct Case {
        const char* name;
        int interruptions;  // calls that fail with EINTR before the last one
        long last;          // what the last call returns
        int last_errno;
        int calls;
    } cases[] = {
        {"done at once", 0, 5, 0, 1},
        {"end of data at once", 0, 0, 0, 1},
        {"interrupted twice, then done", 2, 7, 0, 3},
        {"interrupted, then the end of data", 1, 0, 0, 2},
        {"another failure is no interruption", 0, -1, EIO, 1},
        {"interrupted, then another failure", 1, -1, EAGAIN, 2},
        // read(2) leaves errno alone when it returns 0: an EINTR left from before is not
        // this call's.
        {"end of data, errno left at EINTR", 0, 0, EINTR, 1},
        {"data, errno left at EINTR", 0, 3, EINTR, 1},
    };
    for (const Case& c : cases) {
        int calls = 0;
        const long got = retry_eintr([&]() -> long {
            ++calls;
            if (calls > 10) {
                errno = 0;  // a retry that would never end
                return -2;
            }
            if (calls <= c.interruptions) {
                errno = EINTR;
                return -1;
            }
            errno = c.last_errno;
            return c.last;
        });
        EXPECT_EQ(got, c.last) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        if (c.last < 0) {
            EXPECT_EQ(errno, c.last_errno) << c.name;
        }
    }
}

// A real read that a signal interrupts (a handler installed without SA_RESTART) is made
// again and gets its data.
TEST(RetryEintr, AReadASignalInterruptsGetsItsData) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &quiet, &old), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::usleep(300000);
        ::_exit(::write(fds[1], "x", 1) == 1 ? 0 : 1);
    }
    struct itimerval tick {};
    tick.it_value.tv_usec = 50000;
    ::setitimer(ITIMER_REAL, &tick, nullptr);
    char c = 0;
    int calls = 0;
    const ssize_t got = retry_eintr([&] {
        ++calls;
        return ::read(fds[0], &c, 1);
    });
    EXPECT_EQ(got, 1);
    EXPECT_GE(calls, 2);  // the signal came first
    EXPECT_EQ(c, 'x');
    int status = 0;
    retry_eintr([&] { return ::waitpid(writer, &status, 0); });
    ::sigaction(SIGALRM, &old, nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace platform
