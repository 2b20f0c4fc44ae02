// A stand-in for the Setup Toolkit's session routines that records every call and returns
// the results a test chooses. Installed in the module table under the real library names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace test_support {

struct FakeToolkit {
    INT16 start_frame_result = 1;    // MSSHLSTF 6
    WORD toolkit_handle = 0x4321;    // MSSHLSTF 7
    HWND frame = 0;                  // MSSHLSTF 11; 0: a real window the fake creates
    INT16 start_install_result = 1;  // MSINSSTF 67

    // "MSSHLSTF 6", "MSINSSTF 67" ... in call order.
    std::vector<std::string> calls;

    // Registers the fake libraries; the instance lives until the next install().
    static FakeToolkit& install();
};

}  // namespace test_support
