/*
 * Turns a map of drive letters and folders into a machine configuration, installs it and returns
 * it to the test.
 */
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;

namespace test_support {

// The current letter is stored as given, without a check that drives contains it.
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

}  // namespace test_support
