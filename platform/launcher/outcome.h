// The run's outcome in words: the last line on standard output, which says what the exit
// code says and names the host folder the files went to.
#pragma once

#include <cstdint>
#include <string>

namespace platform::launcher {

// What the program and the toolkit tell of the run once WinMain has returned.
struct RunFacts {
    std::string destination;  // the destination the program installs into, a DOS path (cp1252)
    std::string reason;       // the text of the box that said why it failed (cp1252), or ""
    bool copied = false;      // a copy ran; the figures below are its end
    uint32_t files_whole = 0;
    uint32_t files_total = 0;
    uint64_t bytes_whole = 0;
};

// "13 KB", "41.3 MB": kilobytes (rounded up, so that a few bytes never read as none)
// below a megabyte, else megabytes or gigabytes with one decimal.
std::string size_in_words(uint64_t bytes);

// The host folder a DOS destination names on the running machine (UTF-8), or the DOS
// path itself (converted to UTF-8) when it has none, such as on an image or an unmapped drive.
std::string host_destination(const std::string& dos_path);

// The closing line for an exit code, without its line end; "" for the codes that have
// none (the host's own, 100 and up, whose message on standard error says it all).
std::string outcome_line(int code, const RunFacts& facts, const std::string& where);

}  // namespace platform::launcher
