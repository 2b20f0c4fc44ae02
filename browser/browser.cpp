/*
 * Reads the browser's command line, opens the collection it names and shows it in a desktop window
 * or as an HTML gallery. The window is tried when no --html folder was given and there is a
 * desktop; if it does not open, control falls through to the gallery. A gallery goes straight into
 * the folder given with --html, or else into the cache by way of a temporary folder and renames.
 */
#include "browser/browser.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "browser/collection.h"
#include "browser/gallery.h"
#include "browser/window.h"
#include "platform/gdi/metafile.h"
#include "platform/host/text.h"
#include "platform/kernel/builtin_programs.h"

namespace fs = std::filesystem;

namespace browser {

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "clipsetup: %s\nusage: clipsetup --browse PATH [--html DIR]\n", why);
    return kBrowseUsage;
}

// The reason may contain a path as the user or the disk spelled it, so it passes through printable
// before it reaches the terminal.
int failed(const std::string& why) {
    std::fprintf(stderr, "clipsetup: %s\n", platform::text::printable(why).c_str());
    return kBrowseFailed;
}

// The gallery of our own cache is made aside and put in place whole, so that a reader
// never meets half of one and an older one goes only once its successor is complete.
bool write_cached_gallery(const Collection& c, GalleryResult& result, std::string& error) {
    const fs::path dir = default_gallery_dir(c);
    // The process id keeps two runs at the same time from building in one folder. Both names are
    // siblings of dir, so the renames stay within one parent folder.
    const fs::path fresh = dir.string() + ".new-" + std::to_string(::getpid());
    const fs::path old = dir.string() + ".old-" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(fresh, ec);
    if (!write_gallery(c, fresh, result, error)) {
        fs::remove_all(fresh, ec);
        return false;
    }
    // This fails when there is no earlier gallery, which is no error; ec is cleared so that the
    // rename of the fresh folder alone decides the outcome.
    fs::rename(dir, old, ec);
    ec.clear();
    fs::rename(fresh, dir, ec);
    if (ec) {
        error = dir.string() + ": " + ec.message();
        fs::remove_all(fresh, ec);
        return false;
    }
    fs::remove_all(old, ec);
    // write_gallery set the index to a path inside the temporary folder, which no longer exists
    // under that name.
    result.index = dir / "index.html";
    return true;
}

int gallery(const Collection& c, const char* html_dir) {
    GalleryResult result;
    std::string error;
    const bool ok = html_dir ? write_gallery(c, html_dir, result, error)
                             : write_cached_gallery(c, result, error);
    if (!ok) {
        return failed(error);
    }
    if (result.damaged > 0) {
        std::fprintf(stderr,
                     "clipsetup: %zu of %zu clip-art files are damaged; the gallery shows why\n",
                     result.damaged, c.clips.size());
    }
    // The one line on standard output: where to look. The installer names it too.
    std::error_code ec;
    fs::path shown = fs::absolute(result.index, ec);
    std::printf("%s\n", (ec ? result.index : shown).c_str());
    // Output is buffered, so a closed pipe or a full disk may show only at the flush; the caller
    // would then lack the path, and the run counts as failed.
    return std::fflush(stdout) == 0 ? kBrowseOk : kBrowseFailed;
}

}  // namespace

bool is_browse_command(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "--browse") == 0;
}

int run(int argc, char** argv) {
    const char* path = nullptr;
    const char* html_dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Each option is taken once and needs a value after it. A repeated --browse, or one that
        // is the last argument, ends in the usage message.
        if (std::strcmp(argv[i], "--browse") == 0 && !path && i + 1 < argc) {
            path = argv[++i];
        } else if (std::strcmp(argv[i], "--html") == 0 && !html_dir && i + 1 < argc) {
            html_dir = argv[++i];
        } else {
            return usage((std::string("unexpected ") + argv[i]).c_str());
        }
    }
    if (!path || !*path || (html_dir && !*html_dir)) {
        return usage("--browse needs the collection's folder or its dir.fld");
    }
    Collection c;
    std::string error;
    if (!open_collection(path, c, error)) {
        return failed(error);
    }
    if (!html_dir && platform::kernel::builtin_has_desktop()) {
        WindowResult w = run_window(c, WindowOptions{});
        if (w.opened) {
            return w.code;
        }
        // A desktop that would not take the window: the gallery still shows the collection.
        std::fprintf(stderr, "clipsetup: %s; writing the gallery instead\n",
                     platform::text::printable(w.error).c_str());
    }
    return gallery(c, html_dir);
}

}  // namespace browser
