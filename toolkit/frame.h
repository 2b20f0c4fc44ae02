// The toolkit's frame window: the full-screen backdrop of the installation, titled by the
// program, on which the toolkit shows its progress.
#pragma once

#include "platform/win16/types.h"

namespace toolkit::frame {

inline constexpr const char* kClassName = "SetupFrame";

// Creates and shows the frame; false when its class or window cannot be made.
bool open(const char* text);
void close();
HWND window();  // 0 when there is none

}  // namespace toolkit::frame
