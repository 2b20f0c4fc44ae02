// The Ondrix Browser as a program of its own: `clipsetup --browse PATH [--html DIR]`
// shows an installed collection, in a desktop window when there is a desktop, else as an
// HTML gallery whose index it prints. The launcher hands it the command line.
#pragma once

namespace browser {

// Exit codes of a browser run.
constexpr int kBrowseOk = 0;
constexpr int kBrowseFailed = 1;  // the collection or the gallery could not be read or written
constexpr int kBrowseUsage = 2;

// Whether the command line asks for the browser rather than the installer.
bool is_browse_command(int argc, char** argv);

int run(int argc, char** argv);

}  // namespace browser
