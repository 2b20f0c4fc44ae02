// A stand-in for the Setup Toolkit's routines that records every call and returns the
// results a test chooses. Installed in the module table under the real library names, so
// the program reaches it by ordinal exactly as it reaches the real toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace test_support {

// What one routine answers. A call takes the front of `next` while there is one, else
// `fixed`; when `answer` is set it decides every call instead, from the call's arguments
// as recorded (texts as they are, numbers in decimal).
template <typename T>
struct FakeResult {
    T fixed{};
    std::deque<T> next;
    std::function<T(const std::vector<std::string>& args)> answer;

    T take(const std::vector<std::string>& args) {
        if (answer) {
            return answer(args);
        }
        if (!next.empty()) {
            T r = next.front();
            next.pop_front();
            return r;
        }
        return fixed;
    }
};

struct FakeToolkit {
    INT16 start_frame_result = 1;    // MSSHLSTF 6
    WORD toolkit_handle = 0x4321;    // MSSHLSTF 7
    HWND frame = 0;                  // MSSHLSTF 11; 0: a real window the fake creates
    INT16 start_install_result = 1;  // MSINSSTF 67

    // Every routine succeeds unless the test says otherwise; no directory exists.
    FakeResult<INT16> read_inf{1};      // MSCOMSTF 133
    FakeResult<INT16> create_dir{1};    // MSINSSTF 8
    FakeResult<INT16> dir_writable{1};  // MSINSSTF 59
    FakeResult<INT16> add_section{1};   // MSCOMSTF 140
    FakeResult<LONG> cost{0};           // MSINSSTF 49
    FakeResult<INT16> copy_files{0};    // MSINSSTF 35
    FakeResult<INT16> dir_exists{0};    // MSDETSTF 6

    // In call order: the library and ordinal, then each argument after one blank:
    // "MSINSSTF 8 C:\CLIPART\bus10 1", "MSINSSTF 35 17185". The session routines
    // (MSSHLSTF 6, 7, 9, 11, MSINSSTF 67, 10) and the cost query are recorded by library
    // and ordinal alone.
    std::vector<std::string> calls;
    // The three area pointers of each cost query, in the order they were passed.
    std::vector<std::array<const void*, 3>> cost_areas;

    // Registers the fake libraries; the instance lives until the next install().
    static FakeToolkit& install();
};

}  // namespace test_support
