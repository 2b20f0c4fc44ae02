/*
 * Draws a collection's metafiles as PNG thumbnails and SVG files and writes an index page that
 * links them. write_gallery first fixes the output names on one thread, then lets several threads
 * take clips from a shared counter, and writes the index once they have been joined. The entries
 * run parallel to the collection's clips, so a clip's index finds its output names and its damage
 * text. A damaged metafile is noted and shown in the page, while a failed write stops the whole
 * gallery.
 */
#include "browser/gallery.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/gdi/png.h"
#include "platform/host/text.h"

namespace fs = std::filesystem;
namespace mf = platform::gdi::metafile;
namespace png = platform::gdi::png;

namespace browser {

namespace {

constexpr int kSupersample = 4;
constexpr unsigned kMaxThreads = 8;

// What the index needs of one clip-art once it is drawn: nothing of its picture.
struct Entry {
    std::string thumb, svg;  // relative to the gallery
    std::string damage;      // empty when it drew
};

// Writes beside the target and renames over it, so that the final name never holds a half-written
// file. On failure the temporary file is removed and error names the target.
bool write_text(const fs::path& path, const std::string& text, std::string& error) {
    const fs::path temp = path.string() + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test brings out errors that appear only when the buffer is flushed.
    out.close();
    std::error_code ec;
    if (!out) {
        error = path.string() + ": the write failed";
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Unique safe names within one folder of the gallery.
std::string unique_name(std::set<std::string>& taken, const std::string& wanted) {
    std::string name = wanted;
    // The insert is both the test and the reservation. If "a" is taken, "a-2" is tried, then
    // "a-3", so a name that already looks like a numbered one is skipped as well.
    for (int k = 2; !taken.insert(name).second; ++k) {
        name = wanted + "-" + std::to_string(k);
    }
    return name;
}

// The style is placed in the page's head, so the index needs no stylesheet file beside it.
const char kStyle[] =
    "body{font-family:sans-serif;background:#008080;margin:0}"
    "header{background:#000080;color:#fff;padding:6px 12px;font-weight:bold}"
    "nav{background:#c0c0c0;padding:6px 12px;border-bottom:2px solid #808080}"
    "nav a{margin-right:12px;color:#000}"
    "section{background:#c0c0c0;margin:12px;padding:8px;border:2px outset #fff}"
    "h2{margin:4px 0 8px;font-size:1.1em}"
    ".grid{display:flex;flex-wrap:wrap;gap:10px}"
    "figure{margin:0;width:140px;text-align:center;font-size:.85em}"
    "figure img,.damaged{display:block;margin:auto;background:#fff;"
    "border:2px inset #808080}"
    ".damaged{width:128px;height:96px;color:#800000;font-size:.8em;overflow:hidden;"
    "text-align:left;padding:2px;box-sizing:border-box}";

// Expects one entry for each clip, in the same order. Names, titles and damage texts come from
// disk and go through html_text; the thumb and svg paths are inserted as they are, since they
// consist of safe_file_name's characters, number suffixes and fixed parts.
std::string index_html(const Collection& c, const std::vector<Entry>& entries, size_t damaged) {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    h += html_text(c.title) + " - Ondrix Browser</title>\n<style>" + kStyle + "</style>\n";
    h += "</head>\n<body>\n<header>Ondrix Browser - " + html_text(c.title) + "</header>\n<nav>";
    for (size_t s = 0; s < c.sections.size(); ++s) {
        // Anchors count from 1 and must match the section ids written further down: the first
        // section is s1 in both places.
        h += "<a href=\"#s" + std::to_string(s + 1) + "\">" + html_text(c.sections[s].name) + " (" +
             std::to_string(c.sections[s].clips.size()) + ")</a>";
    }
    h += "</nav>\n";
    if (c.sections.empty()) {
        h += "<section><p>No clip-art in " + html_text(c.root.string()) + ".</p></section>\n";
    }
    if (damaged > 0) {
        h += "<section><p>" + std::to_string(damaged) +
             (damaged == 1 ? " file is damaged" : " files are damaged") +
             " and shown as such.</p></section>\n";
    }
    for (size_t s = 0; s < c.sections.size(); ++s) {
        const Section& sec = c.sections[s];
        h += "<section id=\"s" + std::to_string(s + 1) + "\">\n<h2>" + html_text(sec.name) +
             "</h2>\n<div class=\"grid\">\n";
        for (size_t i : sec.clips) {
            const Entry& e = entries[i];
            const std::string name = html_text(c.clips[i].name);
            // An empty damage text is the only sign that the clip was drawn. A damaged clip has no
            // picture files, so it gets a box without links.
            if (e.damage.empty()) {
                h += "<figure><a href=\"" + e.svg + "\"><img src=\"" + e.thumb + "\" width=\"" +
                     std::to_string(kGalleryThumbWidth) + "\" height=\"" +
                     std::to_string(kGalleryThumbHeight) + "\" alt=\"" + name +
                     "\"></a><figcaption>" + name + "</figcaption></figure>\n";
            } else {
                h += "<figure><div class=\"damaged\">damaged: " + html_text(e.damage) +
                     "</div><figcaption>" + name + "</figcaption></figure>\n";
            }
        }
        h += "</div>\n</section>\n";
    }
    if (c.cut) {
        h += "<section><p>The collection holds more than this gallery shows.</p></section>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

}  // namespace

// Makes one path component that is also fit for a link without escaping. "Bus 01" becomes
// "Bus_01", and a leading dot is replaced, so ".." turns into "_." and cannot climb out of the
// folder. Different names can end up equal, which is why write_gallery passes the results through
// unique_name.
std::string safe_file_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                        (c == '.' && !out.empty());
        out += ok ? c : '_';
    }
    // What remains is plain ASCII, so cutting at 100 bytes cannot split a character.
    return out.empty() ? "_" : out.substr(0, 100);
}

// Fit for element text and for quoted attributes, as both kinds of quote are escaped. Text that is
// not valid UTF-8 is taken as Windows-1252, and control characters, line breaks and tabs included,
// are dropped.
std::string html_text(const std::string& text) {
    const std::string utf8 =
        platform::text::valid_utf8(text) ? text : platform::text::cp1252_to_utf8(text);
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                    out += c;
                }
        }
    }
    return out;
}

// The result depends only on the environment and the collection's root, so a later run on the same
// collection finds the same folder and replaces its gallery.
fs::path default_gallery_dir(const Collection& collection) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A variable that is set but empty counts as unset: XDG_CACHE_HOME is preferred, then .cache
    // under HOME, then .cache in the temporary folder.
    fs::path cache = xdg && *xdg     ? fs::path(xdg)
                     : home && *home ? fs::path(home) / ".cache"
                                     : fs::temp_directory_path() / ".cache";
    // The folder's name to know it by, a hash of its whole path to keep two apart.
    const std::string root = collection.root.string();
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : root) {
        // The arithmetic is unsigned and wraps at 32 bits; the cast keeps bytes above 0x7F from
        // being sign-extended into the hash.
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "-%08x", h);
    return cache / "clipsetup" /
           ("gallery-" + safe_file_name(collection.root.filename().string()) + tag);
}

// Returns false with a reason when a folder or file cannot be written; damaged clips do not make
// it fail. A threads value of 0 lets the function choose, and another value is used as given,
// without the limit of kMaxThreads.
bool write_gallery(const Collection& c, const fs::path& dir, GalleryResult& result,
                   std::string& error, unsigned threads) {
    std::error_code ec;
    fs::create_directories(dir / "thumbs", ec);
    fs::create_directories(dir / "svg", ec);
    if (ec || !fs::is_directory(dir / "svg")) {
        error = dir.string() + ": cannot create the gallery's folders" +
                (ec ? ": " + ec.message() : std::string());
        return false;
    }
    // Every output name is settled before any thread draws.
    std::vector<Entry> entries(c.clips.size());
    std::set<std::string> section_names;
    for (const Section& s : c.sections) {
        const std::string folder = unique_name(section_names, safe_file_name(s.name));
        fs::create_directories(dir / "thumbs" / folder, ec);
        fs::create_directories(dir / "svg" / folder, ec);
        // File names need to be unique only within their section's folder, so each section starts
        // with an empty set.
        std::set<std::string> taken;
        for (size_t i : s.clips) {
            // The extension is dropped, so a.wmf and a.WMF in one folder share the stem "a"; the
            // second becomes "a-2".
            std::string stem = safe_file_name(fs::path(c.clips[i].name).stem().string());
            stem = unique_name(taken, stem);
            entries[i].thumb = "thumbs/" + folder + "/" + stem + ".png";
            entries[i].svg = "svg/" + folder + "/" + stem + ".svg";
        }
    }

    if (threads == 0) {
        // hardware_concurrency may return 0 when the number is unknown, which the outer max turns
        // into 1; 16 processors give 8.
        threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
    }
    std::atomic<size_t> next{0};
    std::atomic<size_t> damaged{0};
    std::mutex failure_lock;
    std::string failure;
    auto work = [&] {
        // Each fetch hands an index to exactly one thread, so entries[i] has a single writer and
        // needs no lock.
        for (size_t i = next++; i < c.clips.size(); i = next++) {
            Entry& e = entries[i];
            mf::Loaded loaded = mf::load_file(c.clips[i].path.string());
            std::string why;
            bool ok = true;
            if (!loaded) {
                e.damage = loaded.damage.message();
                ++damaged;
                continue;
            }
            const png::Image thumb =
                mf::render(*loaded.file, kGalleryThumbWidth, kGalleryThumbHeight, kSupersample);
            ok = png::write_file((dir / e.thumb).string(), thumb, why) &&
                 write_text(dir / e.svg, mf::to_svg(*loaded.file), why);
            if (!ok) {
                std::lock_guard<std::mutex> hold(failure_lock);
                // Several threads may fail at about the same time; the first reason is kept.
                if (failure.empty()) {
                    failure = why;
                }
                // The other threads finish the clip they are on, then draw an index past the end
                // and leave their loops.
                next = c.clips.size();  // a gallery that cannot be written stops
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread also works; with threads at 1 the pool stays empty.
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }
    // After the joins no other thread is running, so failure and entries can be read without the
    // lock.
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    result.index = dir / "index.html";
    result.damaged = damaged;
    result.pictures = c.clips.size() - result.damaged;
    // The index is written last, once the files it links to are in place.
    return write_text(result.index, index_html(c, entries, result.damaged), error);
}

}  // namespace browser
