// Global memory behind GlobalAlloc and the selector functions: every block has a fixed
// host address for its whole life and a selector of its own. Tests steer it here.
#pragma once

#include <cstddef>

namespace platform::memory::testing {

// Makes the n-th GlobalAlloc from now fail (1: the next one); 0 cancels.
void fail_alloc(int nth);
// Blocks allocated and not yet freed.
size_t live_blocks();

}  // namespace platform::memory::testing
