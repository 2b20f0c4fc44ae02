/*
 * Sends toolkit messages to the transcript and the display, and words where an INF search looked
 * by walking up its DOS folder until one resolves on the host. That wording fits the second
 * argument of report. The cost area's hex form stands apart, and the figures of the last copy sit
 * in one variable that note_copy_end replaces and last_copy exposes.
 */
#include "toolkit/report.h"

#include "toolkit/install.h"

#include <filesystem>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/ui/display.h"

namespace toolkit {

namespace {

CopyFigures g_last_copy;

// A diagnostic quotes an INF file's names and lines, which may hold anything: the whole
// line is one excerpt, room for a path, a quoted line and what is wrong with it.
constexpr size_t kReportBytes = 2 * platform::text::kExcerptBytes;

}  // namespace

void report(const std::string& text, const std::string& where) {
    // The two arguments differ in encoding: text is code page 1252, where is UTF-8. The event
    // takes both in 1252 and uncut, the display both in UTF-8.
    platform::transcript::emit(platform::transcript::Event("toolkit").str(
        "text", text + platform::text::utf8_to_cp1252(where)));
    platform::ui::display().diagnostic(
        platform::text::excerpt(platform::text::cp1252_to_utf8(text), kReportBytes) + where);
}

std::string inf_search_in_host_terms(const char* inf_path) {
    const std::string path = inf_path ? inf_path : "";
    // DOS takes a slash for a backslash.
    const size_t cut = path.find_last_of("\\/:");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // The separator stays on the folder, so "C:A.INF" gives "C:" and "C:\A.INF" gives "C:\".
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    // The nearest folder that exists, and the names below it that do not.
    std::vector<std::string> missing;
    platform::dos::Resolved r;
    for (;;) {
        std::string probe = folder.empty() ? "." : folder;
        if (platform::dos::resolve(probe, r) == 0 && r.directory) {
            break;
        }
        // Nothing is left to climb to from here, so the loop must end.
        if (folder.empty() || folder.back() == ':' || folder == "\\" || folder == "/" ||
            (folder.size() == 3 && folder[1] == ':')) {
            const char drive = folder.size() >= 2 && folder[1] == ':' ? folder[0] : 0;
            return "; drive " + std::string(1, drive ? drive : '?') +
                   ": is not mapped, so no *.INF file and no " + name + " were found";
        }
        if (folder.back() == '\\' || folder.back() == '/') {
            folder.pop_back();
        }
        // With "C:\A\B\" and only the root present, B and then A go to the front of the list,
        // leaving "C:\" and {A, B} in path order.
        const size_t up = folder.find_last_of("\\/:");
        missing.insert(missing.begin(), up == std::string::npos ? folder : folder.substr(up + 1));
        folder = up == std::string::npos ? "" : folder.substr(0, up + 1);
    }
    std::filesystem::path host = r.host;
    for (const std::string& m : missing) {
        if (!m.empty()) {
            host /= m;
        }
    }
    const std::string shown = platform::text::path_excerpt(host.string());
    if (!missing.empty()) {
        return "; the host folder " + shown + " does not exist, so no *.INF file and no " + name +
               " were found there";
    }
    return "; looked in the host folder " + shown + " for a *.INF file, then for " + name;
}

}  // namespace toolkit

namespace toolkit::install {

// High digit first, so a byte of 0x3A becomes "3a".
std::string transcript_json(const CostArea& area) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "{\"bytes\":\"";
    for (BYTE b : area.data) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out + "\"}";
}

}  // namespace toolkit::install

namespace toolkit {

// Marks the copy as run even when it counted no files.
void note_copy_end(uint32_t files_whole, uint32_t files_total, uint64_t bytes_whole) {
    g_last_copy = CopyFigures{true, files_whole, files_total, bytes_whole};
}

const CopyFigures& last_copy() {
    return g_last_copy;
}

}  // namespace toolkit
