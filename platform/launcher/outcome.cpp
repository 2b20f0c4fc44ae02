/*
 * Turns an exit code and the facts of a run into one line of text. outcome_line picks the sentence
 * by code and builds its figures with files_in_words and size_in_words, while the folder it prints
 * comes in ready-made as a parameter, in the form host_destination returns. Text that arrives as
 * cp1252 goes through one_line first, so that it can't break the line.
 */
#include "platform/launcher/outcome.h"

#include <cstdio>

#include "platform/dos/host_paths.h"
#include "platform/host/text.h"

namespace platform::launcher {

namespace {

std::string files_in_words(uint32_t n) {
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

// A box's text may run over lines; the closing line is one.
std::string one_line(const std::string& cp1252) {
    // Each control character becomes one space, so "\r\n" leaves two.
    std::string flat = cp1252;
    for (char& c : flat) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return text::excerpt(text::cp1252_to_utf8(flat), text::kPathExcerptBytes);
}

}  // namespace

// Rounding up makes 1 byte "1 KB", while 0 stays "0 KB"; one byte short of a megabyte reads "1024
// KB".
std::string size_in_words(uint64_t bytes) {
    constexpr uint64_t kK = 1024;
    if (bytes < kK * kK) {
        return std::to_string((bytes + kK - 1) / kK) + " KB";
    }
    const bool giga = bytes >= kK * kK * kK;
    // The unit is chosen before rounding, so a size just under a gigabyte reads "1024.0 MB" rather
    // than "1.0 GB". 1,572,864 bytes give 15 tenths, printed as "1.5 MB".
    const uint64_t unit = giga ? kK * kK * kK : kK * kK;
    // Tenths, rounded to the nearest.
    const uint64_t tenths = (bytes * 10 + unit / 2) / unit;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10), giga ? "GB" : "MB");
    return buf;
}

std::string host_destination(const std::string& dos_path) {
    dos::Resolved r;
    if (!dos_path.empty() && dos::resolve_for_create(dos_path, r) == 0 && !r.host.empty()) {
        return text::path_excerpt(r.host.string());
    }
    return one_line(dos_path);
}

std::string outcome_line(int code, const RunFacts& facts, const std::string& where) {
    const std::string reason = facts.reason.empty() ? "" : one_line(facts.reason);
    switch (code) {
        case 0:
            // Success without a copy has no figures or folder to report.
            if (!facts.copied) {
                return "clipsetup: finished: this product has nothing to install";
            }
            return "clipsetup: installed " + files_in_words(facts.files_whole) + " (" +
                   size_in_words(facts.bytes_whole) + ") into " + where;
        case 10:
            return "clipsetup: not installed: the run was ended before anything was copied";
        case 11:
            // The noun follows the total, not the count left behind: "0 of 1 file", "1 of 3
            // files".
            return "clipsetup: cancelled: " + std::to_string(facts.files_whole) + " of " +
                   files_in_words(facts.files_total) + " were left in " + where;
        case 12:
            return "clipsetup: failed: " +
                   (reason.empty() ? std::string("the installation failed") : reason);
        case 1:
        case 2:
            return "clipsetup: failed: " +
                   (reason.empty() ? std::string("the program's window cannot be made") : reason);
        default:
            return "";
    }
}

}  // namespace platform::launcher
