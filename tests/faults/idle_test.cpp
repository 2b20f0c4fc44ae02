// While the workers copy, the installer's calling thread only waits for them: it shows
// the progress and answers the user, but takes no core of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "tests/faults/install_fixture.h"

namespace {

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

TEST(CopyIdle, TheCallingThreadWaitsWhileAWorkerIsHeld) {
    if (!faults::installs_end_to_end()) {
        GTEST_SKIP() << "this build does not run an installation end to end yet";
    }
    faults::Install in(2, 2000);
    // One write of the copy stands still for three seconds: a slow disk.
    std::string rules =
        "call=copy_file_range:write*:pwrite*,errno=none,delay=3000000,mode=once,path=" +
        in.dest.string() + "/*" + faults::temp_glob();
    double cpu_before = children_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    auto r = in.run(rules, std::string(faults::kAskPath) + "box no\n");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = children_cpu_seconds() - cpu_before;
    ASSERT_EQ(r.code, 0) << r.err << r.transcript;
    ASSERT_GE(wall, 3.0) << "the write was never held";
    // A calling thread that polled without waiting would burn a core for the whole hold.
    EXPECT_LT(cpu, wall / 6) << "cpu " << cpu << " s in " << wall << " s";
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
}

}  // namespace
