// The browser without a desktop: the collection as an HTML gallery, index.html with a
// section index and every clip-art's thumbnail (PNG) linked to its SVG, damaged files
// shown as such with the reason.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "browser/collection.h"

namespace browser {

constexpr int kGalleryThumbWidth = 128;
constexpr int kGalleryThumbHeight = 96;

struct GalleryResult {
    std::filesystem::path index;  // DIR/index.html
    size_t pictures = 0;
    size_t damaged = 0;
};

// Writes the gallery into dir (created; files of ours there are replaced, nothing else is
// touched), drawing on up to `threads` threads (0: one per core, at most 8).
bool write_gallery(const Collection& collection, const std::filesystem::path& dir,
                   GalleryResult& result, std::string& error, unsigned threads = 0);

// Where a gallery goes when no folder is named: a folder of the collection's own under
// ${XDG_CACHE_HOME:-~/.cache}/clipsetup/, the same each time for the same collection.
std::filesystem::path default_gallery_dir(const Collection& collection);

// A file name made of the name's safe characters (letters, digits, '.', '-', '_'), so
// that no name in the collection can lead a written file elsewhere.
std::string safe_file_name(const std::string& name);

// Text for HTML: & < > " ' as entities, control characters dropped, bytes that are not
// UTF-8 taken as Windows-1252.
std::string html_text(const std::string& text);

}  // namespace browser
