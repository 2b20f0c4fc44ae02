#include "tests/support/machine_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace clip_test {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "clipsetup-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write permission away; give it back so everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o << content;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        out[rel] = e.is_regular_file() ? read_file(e.path()) : "";
    }
    return out;
}

platform::machine::Config install_drives(const std::map<char, fs::path>& drives, char current) {
    platform::machine::Config c;
    for (const auto& [letter, host] : drives) {
        platform::machine::Drive d;
        d.letter = letter;
        d.host = host;
        c.drives[letter] = d;
    }
    c.current_drive = current;
    platform::machine::install(c);
    return c;
}

}  // namespace clip_test
