// An installed clip-art collection as the browser shows it: the folder that holds its
// dir.fld, its sections (the clip-art in that folder, then each sub-folder's), and the
// metafiles of each, by name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace browser {

// Bounds on what a collection may make us read: a folder of more is cut, and said so.
constexpr size_t kMaxClips = 100000;
constexpr size_t kMaxSections = 1000;
constexpr size_t kMaxTitleBytes = 80;

struct Clip {
    std::string name;  // the host file name, "BUS01A.WMF"
    std::filesystem::path path;
    size_t section = 0;
};

struct Section {
    std::string name;           // the folder's name; "Clipart" for the collection's own
    std::vector<size_t> clips;  // indices into Collection::clips, by name
};

struct Collection {
    std::filesystem::path root;
    std::string title;  // dir.fld's first line, UTF-8, or the folder's name
    std::vector<Clip> clips;
    std::vector<Section> sections;  // only those with clip-art; the collection's own first
    bool cut = false;               // more files than kMaxClips (or folders than kMaxSections)
};

// PATH is the collection's folder or its dir.fld. False with a reason when it is neither
// or cannot be read.
bool open_collection(const std::filesystem::path& path, Collection& out, std::string& error);

// Whether a host file name is a metafile's: it ends in ".wmf", in any case.
bool is_metafile_name(const std::string& name);

}  // namespace browser
