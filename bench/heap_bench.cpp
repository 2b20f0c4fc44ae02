// Times the program's far heap against the C library's malloc on the installer's pattern
// of allocations: per copy, the two path buffers of the copy procedure, and per folder
// search its search record, taken and given back in the order the program does.
//   heap_bench [ROUNDS]      (default 2,000,000)
// Prints "far_heap_s=... malloc_s=..." and exits 0 only when every block was granted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/system.h"
#include "src/config/install_state.h"
#include "src/support/far_heap.h"
#include "src/support/paths.h"

namespace {

// What the program does with a block it gets: writes into it.
volatile unsigned char g_sink;

template <typename Alloc, typename Release>
bool pattern(long rounds, Alloc alloc, Release release) {
    for (long i = 0; i < rounds; ++i) {
        void* source = alloc(PATH_SIZE);
        void* dest = alloc(PATH_SIZE);
        void* search = alloc(sizeof(DIRSEARCH));
        if (!source || !dest || !search) {
            return false;
        }
        std::memset(source, 'S', PATH_SIZE);
        std::memset(dest, 'D', PATH_SIZE);
        g_sink = static_cast<unsigned char*>(source)[i % PATH_SIZE];
        release(search);
        release(dest);
        release(source);
    }
    return true;
}

double seconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    long rounds = argc > 1 ? std::atol(argv[1]) : 2000000;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: heap_bench [ROUNDS]\n");
        return 2;
    }
    platform::reset_system();
    FarHeapReset();
    auto t = std::chrono::steady_clock::now();
    bool far_ok = pattern(
        rounds, [](size_t n) { return MemAlloc(static_cast<WORD>(n)); },
        [](void* p) { MemFree(p); });
    double far_s = seconds(t);
    t = std::chrono::steady_clock::now();
    bool malloc_ok = pattern(
        rounds, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
    double malloc_s = seconds(t);
    std::printf("far_heap_s=%.4f malloc_s=%.4f\n", far_s, malloc_s);
    return far_ok && malloc_ok ? 0 : 1;
}
