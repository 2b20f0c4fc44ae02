// Our native stand-ins for programs of the emulated machine that no Linux host can run.
// WinExec starts "qxbrowse.exe", the collection's browser, as clipsetup's own browser:
// our executable again with `--browse HOSTPATH`, detached with its window on a desktop,
// or waited for while it writes its HTML gallery when there is no desktop.
#pragma once

#include <filesystem>
#include <string>

namespace platform::kernel {

// The index.html of the gallery the built-in browser wrote in this run, or "" when it
// wrote none. The installer's last line names it.
const std::string& builtin_gallery();

// Whether a built-in browser would open a window: a desktop is named (DISPLAY or
// WAYLAND_DISPLAY) and this build has the desktop window.
bool builtin_has_desktop();

namespace testing {
// The host program that plays the built-ins (default: our own executable), and the
// desktop decision (-1: from the environment, 0: none, 1: a desktop). Both are reset
// by an empty path and -1.
void set_builtin_host(const std::filesystem::path& program, int desktop = -1);
}  // namespace testing

}  // namespace platform::kernel
