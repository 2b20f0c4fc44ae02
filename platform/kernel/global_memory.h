// Global memory behind GlobalAlloc and the selector functions: every block has a fixed
// host address for its whole life and a selector of its own. Tests steer it here.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::memory {

// A seam for tests: when set, asked at the start of every GlobalAlloc; true makes that
// allocation fail as an exhausted heap does. The product never sets one, and a reset of
// the system forgets it.
using AllocFailure = std::function<bool()>;
void set_alloc_failure(AllocFailure fails);

}  // namespace platform::memory

namespace platform::memory::testing {

// Makes the n-th GlobalAlloc from now fail (1: the next one); 0 cancels.
inline void fail_alloc(int nth) {
    if (nth <= 0) {
        set_alloc_failure(nullptr);
        return;
    }
    set_alloc_failure([left = nth]() mutable { return left > 0 && --left == 0; });
}
// Blocks allocated and not yet freed.
size_t live_blocks();

}  // namespace platform::memory::testing
