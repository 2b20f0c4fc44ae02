// The browser's window against its own peer: the time from the start of a browser run
// to its first screen with every thumbnail in view drawn, for a collection named on the
// command line, with the thumbnail workers it runs with and with one worker alone.
// Needs a desktop (DISPLAY); bench/browser.sh makes the collection and the X server.
//
//   browser_bench COLLECTION [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/collection.h"
#include "browser/window.h"

namespace {

using Clock = std::chrono::steady_clock;

// One run as `clipsetup --browse` makes it: the collection read, the window opened, the
// first screen drawn and shown. Milliseconds, or a negative figure when it failed.
double first_screen_ms(const char* path, unsigned threads) {
    const Clock::time_point start = Clock::now();
    browser::Collection c;
    std::string error;
    if (!browser::open_collection(path, c, error)) {
        std::fprintf(stderr, "browser_bench: %s\n", error.c_str());
        return -1;
    }
    double ms = -1;
    browser::WindowOptions options;
    options.threads = threads;
    options.quit_after_first_screen = true;
    options.on_first_screen = [&](const platform::gdi::FrameBuffer&) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    browser::WindowResult r = browser::run_window(c, options);
    if (!r.opened) {
        std::fprintf(stderr, "browser_bench: %s\n", r.error.c_str());
        return -1;
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_bench COLLECTION [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    browser::Collection c;
    std::string error;
    if (!browser::open_collection(argv[1], c, error)) {
        std::fprintf(stderr, "browser_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> pool, one;
    for (int i = 0; i < rounds; ++i) {
        // Alternating, so that both meet the same warm caches.
        const double a = first_screen_ms(argv[1], 0);
        const double b = first_screen_ms(argv[1], 1);
        if (a < 0 || b < 0) {
            return 1;
        }
        pool.push_back(a);
        one.push_back(b);
    }
    std::printf(
        "first screen of thumbnails, %zu files: %.1f ms with the workers, %.1f ms with "
        "one worker (median of %d; target 150 ms)\n",
        c.clips.size(), median(pool), median(one), rounds);
    return median(pool) <= 150 ? 0 : 3;
}
