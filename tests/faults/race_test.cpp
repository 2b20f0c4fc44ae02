// A racing attacker under real installations: a helper process swaps folders of the
// destination with links to folders outside every drive (renameat2 with RENAME_EXCHANGE),
// leaving each link in place a few microseconds at a time, as fast as it can, while an
// installation runs. Whatever each installation ends with (installed, or failed where a
// folder was missing when it looked), no file, folder or probe file may ever appear
// outside: every write is walked from the drive's root by descriptors. The trials run on
// the kernel's copy and on plain reads and writes, with the kernel's walk and with the walk
// by components (the shim answers openat2 as a kernel without it does).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/install_fixture.h"
#include "tests/support/reaper.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Trials per way of copying and walking: four ways, so four times this in all, half of them
// attacked from the start and half from the copy's start.
constexpr int kTrialsEach = 60;
constexpr int kLanes = 4;

struct Way {
    const char* name;
    const char* rules;
};
const Way kWays[] = {
    {"kernel copy, kernel walk", ""},
    {"plain copy, kernel walk", "call=copy_file_range,errno=EXDEV"},
    {"kernel copy, walk by components", "call=openat2,errno=ENOSYS"},
    {"plain copy, walk by components",
     "call=copy_file_range,errno=EXDEV;call=openat2,errno=ENOSYS"},
};

void nap_ns(long ns) {
    struct timespec t = {0, ns};
    nanosleep(&t, nullptr);
}

// Blocks until a file other than the writable test's probe is created in the folder that
// gate watches (an inotify descriptor): the copy's first temporary file, written once the
// copy has opened every destination folder.
void wait_for_copy(int gate) {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(gate, buf, sizeof buf);
        if (n <= 0) {
            continue;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (ev->len > 0 && strstr(ev->name, "probe") == nullptr) {
                return;
            }
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
}

// Swaps each pair of a real folder and a link beside it, back and forth, until killed;
// counts the swaps in *swaps (shared with the test). With a gate (an inotify descriptor,
// or -1), the swapping starts only once the copy has begun.
pid_t start_swapper(const std::vector<std::pair<std::string, std::string>>& pairs, unsigned seed,
                    int gate, std::atomic<long>* swaps) {
    pid_t pid = ::fork();
    if (pid != 0) {
        test_support::end_with_test(pid);  // it swaps until killed
        return pid;
    }
    if (gate >= 0) {
        wait_for_copy(gate);
    }
    for (size_t i = 0;; ++i) {
        const auto& [real, link] = pairs[i % pairs.size()];
        if (::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
            // The link stands where the folder was for about 5 us.
            struct timespec start {
            }, now{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            do {
                clock_gettime(CLOCK_MONOTONIC, &now);
            } while ((now.tv_sec - start.tv_sec) * 1000000000L + now.tv_nsec - start.tv_nsec <
                     5000);
            ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            swaps->fetch_add(1, std::memory_order_relaxed);
        }
        seed = seed * 1103515245u + 12345u;
        nap_ns(static_cast<long>((seed >> 16) % 40) * 1000);
    }
}

// Every name below dir, for the report of what got out.
std::vector<std::string> everything_below(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        out.push_back(it->path().string());
    }
    return out;
}

struct Tally {
    std::mutex mutex;
    std::map<std::string, int> outcomes;  // "exit N, copy R"
    std::vector<std::string> escaped;     // anything seen outside
    int trials = 0;
    int installed = 0;  // of the trials attacked from the copy's start
};

// One installation under the attacker into C:\DEST\CLIPART; what it wrote outside goes to
// the tally. The attacker swaps from the start, which mostly ends the installation at its
// first check of the destination, or (from_copy) only once the copy has opened its
// folders, which then must go on into them untouched.
void trial(const faults::Install& medium, const Way& way, unsigned seed, bool from_copy,
           std::atomic<long>* swaps, Tally& tally) {
    test_support::Sandbox box;
    box.machine_ini("[drives]\nC = drive_c\n");
    fs::path c = box.home() / "drive_c";
    fs::path out[3] = {box.dir("outside1"), box.dir("outside2"), box.dir("outside3")};
    fs::create_directories(c / "DEST" / "CLIPART" / "BUS01");
    // Three depths: above the destination, the destination, a section's folder.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {(c / "DEST").string(), (c / "SWAP").string()},
        {(c / "DEST" / "CLIPART").string(), (c / "DEST" / "SWAP").string()},
        {(c / "DEST" / "CLIPART" / "BUS01").string(), (c / "DEST" / "CLIPART" / "SWAP").string()},
    };
    for (int i = 0; i < 3; ++i) {
        fs::create_directory_symlink(out[i], pairs[i].second);
    }
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const fs::path& o : out) {
        ASSERT_GE(::inotify_add_watch(watch, o.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0);
    }

    int gate = -1;
    if (from_copy) {
        gate = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(gate, 0);
        ASSERT_GE(::inotify_add_watch(gate, pairs[2].first.c_str(), IN_CREATE), 0);
    }
    pid_t swapper = start_swapper(pairs, seed, gate, swaps);
    ASSERT_GT(swapper, 0);
    // The default destination, which exists, so the dialog asks whether to add to it; the
    // last box is the question whether to start the browser. A run that meets another box
    // (a folder missing while the link stood there) ends at it with 100 or its own result:
    // only what it wrote matters here. A run that outlives a minute is killed.
    auto env = faults::shim_env(way.rules, "");
    env["PATH"] = "/usr/bin:/bin";
    env["HOME"] = box.root().string();
    env["CLIPSETUP_HOME"] = box.home().string();
    env["CLIPSETUP_TRANSCRIPT"] = (box.root() / "transcript.jsonl").string();
    env["CLIPSETUP_ANSWERS"] =
        box.file("answers.txt", "dialog ok C:\\DEST\\CLIPART\nbox yes\nbox no\n").string();
    faults::Output run = faults::Child(CLIPSETUP_EXE, medium.args(), env, box.root()).wait(60000);
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    if (gate >= 0) {
        ::close(gate);
    }
    std::string transcript = test_support::read_file(box.root() / "transcript.jsonl");
    size_t at = transcript.find("{\"ev\":\"copy\"");
    std::string copy_line =
        at == std::string::npos ? "" : transcript.substr(at, transcript.find('\n', at) - at);
    std::string copy_result = "none";
    if (size_t r = copy_line.find("\"result\":"); r != std::string::npos) {
        copy_result = copy_line.substr(r + 9, copy_line.find('}', r) - r - 9);
    }

    char buf[4096];
    ssize_t events = ::read(watch, buf, sizeof buf);
    ::close(watch);
    std::vector<std::string> escaped;
    for (const fs::path& o2 : out) {
        for (const std::string& p : everything_below(o2)) {
            escaped.push_back(p);
        }
    }
    if (events > 0 && escaped.empty()) {
        escaped.push_back("something was written outside and removed again (inotify)");
    }
    std::string outcome = std::string(from_copy ? "from the copy" : "from the start") + ": exit " +
                          std::to_string(run.code) + ", copy " + copy_result;
    std::lock_guard<std::mutex> lock(tally.mutex);
    ++tally.trials;
    ++tally.outcomes[outcome];
    tally.installed += from_copy && copy_result == "0";
    for (const std::string& e : escaped) {
        tally.escaped.push_back(std::string(way.name) + ": " + e);
    }
}

TEST(Race, NothingEverLandsOutsideWhileFoldersAreSwappedForLinks) {
    REQUIRE_INSTALLER();
    faults::Install medium(2, 3000);
    auto* swaps = static_cast<std::atomic<long>*>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                         PROT_READ | PROT_WRITE,
                                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(swaps, MAP_FAILED);
    new (swaps) std::atomic<long>(0);
    Tally tally;
    std::atomic<int> next{0};
    constexpr int kTrials = kTrialsEach * 4;
    std::vector<std::thread> lanes;
    for (int l = 0; l < kLanes; ++l) {
        lanes.emplace_back([&] {
            for (int i; (i = next++) < kTrials;) {
                trial(medium, kWays[i % 4], static_cast<unsigned>(i) * 2654435761u + 1,
                      (i / 4) % 2 == 1, swaps, tally);
            }
        });
    }
    for (auto& t : lanes) {
        t.join();
    }
    std::string report;
    for (const auto& [outcome, n] : tally.outcomes) {
        report += "  " + outcome + ": " + std::to_string(n) + "\n";
    }
    std::printf("%d trials, %ld swaps, outcomes:\n%s", tally.trials, swaps->load(), report.c_str());
    EXPECT_EQ(tally.trials, kTrials);
    EXPECT_EQ(tally.escaped, std::vector<std::string>{});
    // The attacker really ran, and installations it met only once their folders were open
    // copied into them whatever the host paths pointed at.
    EXPECT_GE(swaps->load(), kTrials);
    EXPECT_GT(tally.installed, 0) << report;
    ::munmap(swaps, sizeof(std::atomic<long>));
}

}  // namespace
