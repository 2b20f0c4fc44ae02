// WinExec's start of a host process where the host gets in the way: a start the host
// refuses, a set-up it cannot make, a stale EINTR, the short-lived child it must reap and
// the signals that child must not take. The host's calls are interposed here, in the test
// binary, and pass through untouched unless a test arms them.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modules.h"
#include "tests/support/json.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<int> g_spawn_error{0};      // posix_spawn fails with this, when not 0
std::atomic<int> g_attr_init_error{0};  // posix_spawnattr_init fails with this, when not 0

// The signal mask a forked child starts with, written where its parent can read it.
struct ChildMask {
    std::atomic<int> recorded;
    sigset_t mask;
};
ChildMask* g_child_mask = nullptr;

void record_child_mask() {
    if (g_child_mask != nullptr) {
        pthread_sigmask(SIG_SETMASK, nullptr, &g_child_mask->mask);
        g_child_mask->recorded = 1;
    }
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int posix_spawn(pid_t* __restrict pid, const char* __restrict path,
                           const posix_spawn_file_actions_t* __restrict actions,
                           const posix_spawnattr_t* __restrict attr, char* const argv[],
                           char* const envp[]) {
    if (int err = g_spawn_error.load()) {
        return err;
    }
    using Fn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                       const posix_spawnattr_t*, char* const[], char* const[]);
    static Fn next = real<Fn>("posix_spawn");
    return next(pid, path, actions, attr, argv, envp);
}

extern "C" int posix_spawnattr_init(posix_spawnattr_t* attr) noexcept {
    if (int err = g_attr_init_error.load()) {
        return err;
    }
    using Fn = int (*)(posix_spawnattr_t*);
    static Fn next = real<Fn>("posix_spawnattr_init");
    return next(attr);
}

namespace {

namespace fs = std::filesystem;

class WinExecSpawnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::transcript::set_sink([this](const std::string& l) { lines.push_back(l); });
        fs::create_directories(tmp / "c" / "WORK");
        config.home = tmp.path();
        config.drives['C'] = {'C', tmp / "c"};
        config.drives['C'].cwd = "\\WORK";
        config.current_drive = 'C';
        config.builtin_programs = false;
        platform::machine::install(config);
        platform::modules::register_program("_QTV_STF", "C:\\WORK\\SETUP.EXE", nullptr, 0);
        fs::copy_file(CLIP_FIXTURE_PROGRAM, tmp / "c" / "WORK" / "FIXTURE.EXE");
        fs::permissions(tmp / "c" / "WORK" / "FIXTURE.EXE", fs::perms::owner_all);
    }
    void TearDown() override {
        g_spawn_error = 0;
        g_attr_init_error = 0;
        platform::transcript::set_sink(nullptr);
        platform::reset_system();
    }

    // The result of the one winexec event of a call.
    int64_t event_result() const {
        int64_t result = -1;
        int count = 0;
        for (const std::string& l : lines) {
            test_support::Json j = test_support::parse_json(l);
            if (j["ev"].string == "winexec") {
                result = j["result"].integer();
                ++count;
            }
        }
        EXPECT_EQ(count, 1);
        return result;
    }

    bool started() const { return fs::exists(tmp / "c" / "WORK" / "fixture.rec"); }

    test_support::TempDir tmp;
    platform::machine::Config config;
    std::vector<std::string> lines;
};

TEST_F(WinExecSpawnTest, AStartTheHostRefusesGivesItsWindowsError) {
    struct Case {
        int err;
        UINT result;
    } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5},   {EPERM, 5},
        {ENOMEM, 8}, {EAGAIN, 8},  {ENOEXEC, 11}, {EIO, 0},  // what is left: not started
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        lines.clear();
        g_spawn_error = c.err;
        EXPECT_EQ(WinExec("FIXTURE.EXE", SW_SHOW), c.result);
        EXPECT_EQ(event_result(), c.result);
    }
    g_spawn_error = 0;
    EXPECT_FALSE(started());
}

TEST_F(WinExecSpawnTest, ASetUpTheHostCannotMakeIsOutOfMemoryAndStartsNothing) {
    g_attr_init_error = ENOMEM;
    EXPECT_EQ(WinExec("FIXTURE.EXE", SW_SHOW), 8u);
    EXPECT_EQ(event_result(), 8);
    g_attr_init_error = 0;
    sleep(1);  // a process wrongly started would have written its record by now
    EXPECT_FALSE(started());
}

TEST_F(WinExecSpawnTest, AStaleInterruptionBeforeTheCallNeitherHangsNorFails) {
    alarm(60);  // a WinExec that loops on the stale errno ends the test instead of hanging
    errno = EINTR;
    EXPECT_GT(WinExec("FIXTURE.EXE", SW_SHOW), 31u);
    alarm(0);
}

// WinExec returns in the process that called it, and only there: were the short-lived
// child to go on as the caller, or the caller to leave in its place, the calling process
// would end inside WinExec with status 0, which a test in that process cannot see. So the
// call is made in a process of the test's, which reports how it came back.
TEST_F(WinExecSpawnTest, WinExecReturnsInTheCallerAndNowhereElse) {
    constexpr int kBackInTheCaller = 42;
    constexpr int kBackElsewhere = 43;
    constexpr int kNotStarted = 44;
    int back[2];
    ASSERT_EQ(pipe(back), 0);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        close(back[0]);
        const pid_t self = getpid();
        const UINT result = WinExec("FIXTURE.EXE", SW_SHOW);
        // Every process that comes back from the call says so.
        const pid_t now = getpid();
        ssize_t w = write(back[1], &now, sizeof now);
        (void)w;
        _exit(getpid() != self ? kBackElsewhere : result > 31 ? kBackInTheCaller : kNotStarted);
    }
    close(back[1]);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kBackInTheCaller);
    // Nothing but the caller came back: the pipe holds its pid alone once every process
    // that had its end is gone.
    std::vector<pid_t> returned;
    pid_t p;
    while (read(back[0], &p, sizeof p) == static_cast<ssize_t>(sizeof p)) {
        returned.push_back(p);
    }
    close(back[0]);
    EXPECT_EQ(returned, std::vector<pid_t>{caller});
    for (int i = 0; i < 2000 && !started(); ++i) {
        usleep(10000);
    }
    EXPECT_TRUE(started());
}

// Every descriptor a call opens is closed again, whether the start works or fails.
TEST_F(WinExecSpawnTest, NoDescriptorIsLeftOpen) {
    auto open_descriptors = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) {
            ++n;
        }
        return n;
    };
    const size_t before = open_descriptors();
    for (int err : {0, ENOENT}) {
        SCOPED_TRACE(err);
        g_spawn_error = err;
        for (int i = 0; i < 3; ++i) {
            WinExec("FIXTURE.EXE", SW_SHOW);
        }
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST_F(WinExecSpawnTest, TheShortLivedChildIsReapedAndTookNoSignals) {
    void* page =
        mmap(nullptr, sizeof(ChildMask), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    g_child_mask = new (page) ChildMask{};
    static bool registered = pthread_atfork(nullptr, nullptr, record_child_mask) == 0;
    ASSERT_TRUE(registered);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);

    EXPECT_GT(WinExec("FIXTURE.EXE", SW_SHOW), 31u);

    ChildMask* seen = g_child_mask;
    g_child_mask = nullptr;
    // The child that starts the program has ended and is waited for: no zombie of ours.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Between its fork and the program's start it ran with every signal held back, so no
    // handler of the installer's could run on its behalf; our own mask is as it was.
    ASSERT_EQ(seen->recorded.load(), 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE}) {
        EXPECT_EQ(sigismember(&seen->mask, sig), 1) << sig;
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int sig = 1; sig < SIGRTMIN; ++sig) {
        EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
    }
    munmap(page, sizeof(ChildMask));
}

}  // namespace
