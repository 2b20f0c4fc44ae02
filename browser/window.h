// The browser's desktop window: the collection in the Windows 3.1 look of the installer,
// its sections down the side, a grid of thumbnails with file names, a large view, and the
// export of the selected clip-art as SVG or PNG. SDL2 is loaded when the window opens.
#pragma once

#include <functional>
#include <string>

#include "browser/collection.h"
#include "platform/gdi/frame_buffer.h"

namespace browser {

struct WindowOptions {
    // Called once, when every thumbnail of the first screen is drawn and shown, with the
    // frame on the screen.
    std::function<void(const platform::gdi::FrameBuffer&)> on_first_screen;
    bool quit_after_first_screen = false;
    unsigned threads = 0;  // thumbnail workers; 0: the machine's cores but one
};

struct WindowResult {
    bool opened = false;  // false: no window could be opened (error says why)
    int code = 0;         // the run's exit code once it was
    std::string error;
};

WindowResult run_window(const Collection& collection, const WindowOptions& options);

// The title of the window on the desktop.
inline constexpr const char* kWindowTitle = "Ondrix Browser";

}  // namespace browser
