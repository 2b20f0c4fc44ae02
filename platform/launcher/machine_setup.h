// The machine directory made into the running machine: machine.ini's record (host) checked
// against DOS's path rules and the disk images it names, --drive mappings, and the finished
// drives handed to DOS. It lives in the launcher, above both host and DOS.
#pragma once

#include <filesystem>
#include <string>

#include "platform/host/machine.h"

namespace platform::machine {

// Reads CLIPSETUP_HOME's machine.ini and reg.dat; a missing file counts as its default
// (and a missing default drive folder as created). Writes nothing. On failure, error is
// "FILE:LINE: what is wrong" (or "FILE: ..." without a line) and the result is false.
bool load(const std::filesystem::path& home, Config& out, std::string& error);

// Maps a drive for this run only, from a command line's "L=PATH" (PATH relative to the
// working directory, a host folder or image, optionally ", readonly"), as a [drives]
// line would; it replaces what machine.ini maps there. Nothing is written. False with
// error saying what is wrong.
bool map_drive(Config& config, const std::string& mapping, std::string& error);

}  // namespace platform::machine
