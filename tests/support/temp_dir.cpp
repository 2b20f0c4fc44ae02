/*
 * Each TempDir owns a uniquely named folder from construction to destruction, and its helpers
 * create files and folders below it. The free functions write and read whole files and capture a
 * folder tree as a map, so that a test can compare the state before and after.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "clipsetup-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, which then holds the real
    // name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Links in the temporary path are resolved, so it can be compared with paths that were
    // resolved elsewhere.
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // Errors go into ec because a destructor must not throw.
    std::error_code ec;
    // A test may have taken write permission away; give it back so everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows a link and would alter its target, which may lie outside
        // this folder.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

fs::path TempDir::dir(const std::string& relative) const {
    // An absolute path would replace path_ in this join, so callers must pass a relative one.
    fs::path p = path_ / relative;
    fs::create_directories(p);
    return p;
}

fs::path TempDir::file(const std::string& relative, std::string_view content) const {
    fs::path p = path_ / relative;
    write_file(p, content);
    return p;
}

void write_file(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Keys are relative to dir, so snapshots of two different folders can be compared.
        std::string rel = fs::relative(e.path(), dir).string();
        out[rel] = e.is_regular_file() ? read_file(e.path()) : "";
    }
    return out;
}

}  // namespace test_support
