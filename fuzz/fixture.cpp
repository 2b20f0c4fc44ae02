/*
 * Stops a fuzz target on a failed property, splits its input into fields, and sets up an emulated
 * machine whose drives are folders of a temporary host tree. The tree is built at first use and
 * shared by all later inputs, while the machine's configuration is installed at each call.
 * Temporary folders are kept in one list, which is cleared away at a normal exit and before an
 * abort.
 */
#include "fuzz/fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/host/machine.h"
#include "platform/host/system.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

std::vector<fs::path>& folders() {
    static std::vector<fs::path> list;
    return list;
}

void remove_folders() {
    std::error_code ec;
    // An error leaves that folder behind and goes on with the next. Links are removed, not
    // followed.
    for (const fs::path& p : folders()) {
        fs::remove_all(p, ec);
    }
    folders().clear();
}

}  // namespace

// abort() skips the handlers of exit, so the temporary folders go first.
void fail(const char* file, int line, const char* cond, const std::string& what) {
    std::fprintf(stderr, "%s:%d: property failed: %s: %s\n", file, line, cond, what.c_str());
    std::fflush(stderr);
    remove_folders();
    std::abort();
}

// With count 2, "a\nb\nc" gives "a" and "b\nc", and "a" gives "a" and an empty string. The final
// resize pads the list, so callers may index every field.
std::vector<std::string> fields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> out;
    std::string_view s(reinterpret_cast<const char*>(data), size);
    while (out.size() + 1 < count) {
        size_t cut = s.find('\n');
        if (cut == std::string_view::npos) {
            break;
        }
        out.emplace_back(s.substr(0, cut));
        s.remove_prefix(cut + 1);
    }
    out.emplace_back(s);
    out.resize(count);
    return out;
}

namespace {

void touch(const fs::path& p, std::string_view content = "x") {
    std::ofstream(p, std::ios::binary) << content;
}

fs::path make_tree() {
    fs::path root = temp_folder();
    fs::path c = root / "c";
    fs::create_directories(c / "WORK" / "SRC");
    touch(c / "WORK" / "FILE.TXT");
    touch(c / "WORK" / "SRC" / "MAIN.C");
    touch(c / "README.TXT");
    touch(c / "SETUP.INF");
    touch(c / "Mixed.Inf");
    touch(c / "lower.txt");
    touch(c / ".HIDDEN");
    touch(c / "long_name_not_dos.text");
    touch(c / "Dup.txt");
    touch(c / "DUP.TXT");
    touch(c / "NOEXT");
    fs::create_directories(c / "DIR.EXT");
    // 53 characters of folders, then one of 9: a current directory of exactly 63.
    fs::path deep = c / "A2345678" / "B2345678" / "C2345678" / "D2345678" / "E2345678" / "F2345678";
    // Six names of 8 and five separators make 53; a separator and these 9 make 63. The sibling
    // below, with 8, gives 62.
    fs::create_directories(deep / "G2345.XYZ");
    fs::create_directories(deep / "G2345678");
    touch(deep / "G2345.XYZ" / "END.TXT");
    fs::create_directories(root / "outside" / "SECRET");
    touch(root / "outside" / "SECRET.TXT");
    fs::create_directory_symlink(root / "outside", c / "OUT");
    fs::create_directory_symlink(c / "WORK", c / "INLINK");
    fs::create_symlink(root / "outside" / "SECRET.TXT", c / "SECRET.TXT");
    // The target is never created, so this link leads nowhere.
    fs::create_symlink(c / "MISSING.TXT", c / "DANGLING.TXT");
    ::mkfifo((c / "PIPE").c_str(), 0600);

    fs::create_directories(root / "d" / "DISK1");
    touch(root / "d" / "DISK1" / "DATA.BIN");
    touch(root / "d" / "SETUP.INF");
    // Stays empty: drive E: is mapped to a folder below it that is not made.
    fs::create_directories(root / "gone");
    return root;
}

}  // namespace

fs::path temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "clipsetup-fuzz-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    if (!::mkdtemp(pattern.data())) {
        fail(__FILE__, __LINE__, "mkdtemp", "no temporary folder");
    }
    // Registers the handler once. The list is constructed before that, so it is destroyed only
    // after the handler has run.
    if (folders().empty()) {
        std::atexit(remove_folders);
    }
    // Links in the temporary path are resolved here, because inside compares with canonical paths.
    fs::path p = fs::canonical(pattern);
    folders().push_back(p);
    return p;
}

const fs::path& tree() {
    static const fs::path root = make_tree();
    return root;
}

void install_machine() {
    static bool booted = false;
    if (!booted) {
        platform::reset_system();
        booted = true;
    }
    platform::machine::Config config;
    config.home = tree();
    config.drives['C'] = {'C', tree() / "c"};
    platform::machine::Drive d{'D', tree() / "d"};
    d.readonly = true;
    config.drives['D'] = d;
    config.drives['E'] = {'E', tree() / "gone" / "vanished"};
    config.current_drive = 'C';
    platform::machine::install(config);
}

bool inside(const fs::path& root, const fs::path& p) {
    std::error_code ec;
    // Resolves links and ".." in the part that exists, so a file still to be created can be tested
    // too.
    fs::path canon = fs::weakly_canonical(p, ec);
    if (ec) {
        return false;
    }
    // Compares whole components: /t/cd is not inside /t/c, though its text begins the same. The
    // root itself counts as inside.
    return std::mismatch(root.begin(), root.end(), canon.begin(), canon.end()).first == root.end();
}

}  // namespace fuzz
