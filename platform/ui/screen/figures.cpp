/*
 * Turns raw counts of files, bytes and milliseconds into the percentage and strings a copy gauge
 * shows. A unit is picked from one byte count first and the number is then written in that unit;
 * for a part of a whole, the whole picks it for both numbers. The divisions round down, except the
 * time left, which rounds up. Nothing is kept between calls.
 */
#include "platform/ui/screen/figures.h"

#include <algorithm>

namespace platform::ui::screen {

namespace {

constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = 1024 * 1024;

enum class Unit { bytes, kb, mb };

Unit unit_for(uint64_t bytes) {
    // 10485759 bytes still reads as 10239 KB; one byte more reads as 10.0 MB.
    return bytes < kKB ? Unit::bytes : bytes < 10 * kMB ? Unit::kb : Unit::mb;
}

std::string number_in(uint64_t bytes, Unit unit) {
    switch (unit) {
        case Unit::bytes:
            return std::to_string(bytes);
        case Unit::kb:
            return std::to_string(bytes / kKB);
        case Unit::mb:
            break;
    }
    // Tenths taken in 128 bits: a count near the top of its range does not overflow.
    const auto tenths = static_cast<uint64_t>(static_cast<unsigned __int128>(bytes) * 10 / kMB);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

const char* unit_name(Unit unit) {
    return unit == Unit::bytes ? " bytes" : unit == Unit::kb ? " KB" : " MB";
}

}  // namespace

std::string size_text(uint64_t bytes) {
    const Unit u = unit_for(bytes);
    return number_in(bytes, u) + unit_name(u);
}

std::string part_text(uint64_t part, uint64_t whole) {
    const Unit u = unit_for(whole);
    return number_in(part, u) + " of " + number_in(whole, u) + unit_name(u);
}

std::string CopyFigures::pace() const {
    // copy_figures fills left only once rate is set, so the comma never comes first.
    return left.empty() ? rate : rate + ", " + left;
}

CopyFigures copy_figures(uint32_t files_done, uint32_t files, uint64_t bytes_done, uint64_t bytes,
                         uint64_t elapsed_ms) {
    CopyFigures f;
    // Clamped before use: percent then stays within 100, and bytes - bytes_done below cannot wrap.
    files_done = std::min(files_done, files);
    bytes_done = std::min(bytes_done, bytes);
    if (bytes > 0) {
        f.percent = static_cast<int>(static_cast<unsigned __int128>(bytes_done) * 100 / bytes);
    } else if (files > 0) {
        f.percent = static_cast<int>(uint64_t{files_done} * 100 / files);
    } else {
        f.percent = 100;
    }
    f.counts = std::to_string(files_done) + " of " + std::to_string(files) + " files, " +
               part_text(bytes_done, bytes);
    // Under a tenth of a second, or with nothing copied yet, a rate would be a guess.
    if (elapsed_ms >= 100 && bytes_done > 0) {
        const auto per_second =
            static_cast<uint64_t>(static_cast<unsigned __int128>(bytes_done) * 1000 / elapsed_ms);
        f.rate = size_text(per_second) + "/s";
        // One byte in two seconds gives a rate of 0, which must not be a divisor; left then stays
        // empty.
        if (per_second > 0) {
            // 1000 bytes left at 300 a second is 1299 / 300, so 4 seconds.
            const uint64_t seconds = (bytes - bytes_done + per_second - 1) / per_second;
            const std::string ss = std::to_string(seconds % 60);
            f.left = std::to_string(seconds / 60) + ":" + (ss.size() < 2 ? "0" : "") + ss + " left";
        }
    }
    return f;
}

std::string frame_title(const std::vector<user::WindowView>& windows) {
    for (const user::WindowView& w : windows) {
        if (w.visible && !w.text.empty()) {
            return w.text;
        }
    }
    return "clipsetup";
}

}  // namespace platform::ui::screen
