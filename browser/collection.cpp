/*
 * Turns a folder on disk into a Collection: a title, a flat list of clips and sections that index
 * into it. open_collection settles the root folder first, then reads the title, gathers and sorts
 * the sub-folders, and adds the root's own section ahead of theirs. The limits on clips and
 * sections are applied while listing, before sorting, so what a cut leaves out depends on the
 * order in which the system lists the entries.
 */
#include "browser/collection.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/host/text.h"

namespace fs = std::filesystem;

namespace browser {

namespace {

constexpr const char* kFolderFile = "dir.fld";
constexpr const char* kOwnSection = "Clipart";

bool is_folder_file(const fs::path& p) {
    return platform::text::equal_nocase(p.filename().string(), kFolderFile);
}

// dir.fld's first line, read no further than the title may go; the code page is the
// collection's, Windows-1252.
std::string read_title(const fs::path& root) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
        // A link is not followed here either: the title is the collection's own.
        if (!is_folder_file(e.path()) || e.symlink_status(ec).type() != fs::file_type::regular) {
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        char buf[kMaxTitleBytes];
        in.read(buf, sizeof buf);
        // A file shorter than the buffer makes read fail, yet gcount still tells how many bytes
        // arrived; an empty file gives an empty title.
        std::string line(buf, static_cast<size_t>(in.gcount()));
        line = line.substr(0, line.find_first_of("\r\n"));
        std::string out;
        for (char c : line) {
            // The cast matters where char is signed: an accented letter such as 0xE9 would be
            // negative and be dropped as a control character.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                out += c;
            }
        }
        return platform::text::cp1252_to_utf8(out);
    }
    return "";
}

// Sorts names without regard to case (the letters A to Z), ties in byte order; each
// name folded once.
void sort_by_name(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& n : names) {
        std::string folded = n;
        for (char& c : folded) {
            c = platform::text::fold(c);
        }
        keyed.emplace_back(std::move(folded), std::move(n));
    }
    // Pairs compare by the folded name, then by the original: Bus.wmf and BUS.WMF fold alike, and
    // BUS.WMF comes first because 'U' is the lower byte.
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i) {
        names[i] = std::move(keyed[i].second);
    }
}

// The metafiles directly in dir, sorted by name; links are not followed, so the
// collection shows what lies in its own folders.
std::vector<std::string> metafiles_in(const fs::path& dir, size_t room, bool& cut) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_metafile_name(name) || it->symlink_status(ec).type() != fs::file_type::regular) {
            continue;
        }
        // The check comes after the filters, so cut is set only when one more metafile really
        // exists. With room at 0 the first one found sets it and the list stays empty.
        if (names.size() == room) {
            cut = true;
            break;
        }
        names.push_back(name);
    }
    sort_by_name(names);
    return names;
}

}  // namespace

bool is_metafile_name(const std::string& name) {
    // The length test keeps the subtraction from wrapping and rules out a file named just .wmf.
    return name.size() > 4 && platform::text::equal_nocase(name.substr(name.size() - 4), ".wmf");
}

bool open_collection(const fs::path& path, Collection& out, std::string& error) {
    std::error_code ec;
    fs::path root = path;
    if (is_folder_file(path) && fs::is_regular_file(path, ec)) {
        root = path.parent_path();
    }
    // A bare dir.fld has no parent path; it means the current folder.
    if (root.empty()) {
        root = ".";
    }
    if (!fs::is_directory(root, ec)) {
        error = path.string() + ": not an installed collection (neither its folder nor its " +
                kFolderFile + ")";
        return false;
    }
    // Opening the folder once here turns a lack of permission into an error instead of an empty
    // collection. Failures are reported before out is reset, so they leave the caller's object as
    // it was.
    fs::directory_iterator probe(root, ec);
    if (ec) {
        error = root.string() + ": " + ec.message();
        return false;
    }
    out = Collection{};
    out.root = fs::absolute(root, ec).lexically_normal();
    // Normalizing "/art/set/" or "/art/set/." leaves a trailing slash and so an empty file name;
    // taking the parent gives "/art/set", whose last part can serve as the title.
    if (out.root.has_filename() == false && out.root.has_parent_path()) {
        out.root = out.root.parent_path();
    }
    out.title = read_title(root);
    if (out.title.empty()) {
        out.title = out.root.filename().string();
    }

    std::vector<std::string> folders;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status(ec).type() == fs::file_type::directory) {
            if (folders.size() == kMaxSections) {
                out.cut = true;
                break;
            }
            folders.push_back(it->path().filename().string());
        }
    }
    sort_by_name(folders);

    auto add_section = [&](const std::string& name, const fs::path& dir) {
        // metafiles_in returns no more than the room it is given, so this subtraction cannot go
        // below zero.
        std::vector<std::string> names = metafiles_in(dir, kMaxClips - out.clips.size(), out.cut);
        if (names.empty()) {
            return;
        }
        Section s;
        s.name = name;
        for (const std::string& n : names) {
            // The index is noted before the clip is appended, and the section is appended after
            // its clips, so both sizes are the positions about to be filled. With two clips in the
            // root and three in the first folder, the sections hold 0 and 1, then 2 to 4.
            s.clips.push_back(out.clips.size());
            out.clips.push_back({n, dir / n, out.sections.size()});
        }
        out.sections.push_back(std::move(s));
    };
    add_section(kOwnSection, root);
    for (const std::string& f : folders) {
        add_section(f, root / f);
    }
    return true;
}

}  // namespace browser
