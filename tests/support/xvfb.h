// A private X server for tests of the desktop window: Xvfb on a display number of its
// own choosing, xdotool to type and click on it, and the window manager's close request.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace test_support {

class XServer {
  public:
    // Starts Xvfb (1280 x 1024, 24 bits); ok() is false, with why(), when there is none.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }  // ":N"

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

// Whether a program is on the PATH.
bool have_program(const std::string& name);

// Starts xdotool with these arguments on the display, without a shell (search with
// --onlyvisible: focusing a window that is not mapped yet fails); wait_for() then
// waits for it (at most timeout_s seconds, after which it is killed) and gives its exit
// status and standard output.
class Xdotool {
  public:
    Xdotool(const std::string& display, const std::vector<std::string>& args);
    ~Xdotool();
    int wait_for(int timeout_s, std::string* out = nullptr);

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool done_ = false;
};

// Asks the window titled `title` to close, as a window manager's close button does
// (WM_DELETE_WINDOW). Waits up to timeout_s seconds for the window to appear. False when
// it did not, or when the tests were built without Xlib.
bool close_window(const std::string& display, const std::string& title, int timeout_s);

}  // namespace test_support
