// Temporary host folders for tests, and a machine installed on them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/host/machine.h"

namespace clip_test {

// A fresh empty directory, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  private:
    std::filesystem::path path_;
};

// Writes a file, creating its parent directories.
void write_file(const std::filesystem::path& p, std::string_view content);
std::string read_file(const std::filesystem::path& p);

// Every file below dir with its content ("" for a directory), to see that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

// Installs a machine whose drives map the given host folders (letter -> folder), with
// drive current; resets DOS, the registry and SMARTDrive to it.
platform::machine::Config install_drives(const std::map<char, std::filesystem::path>& drives,
                                         char current = 'C');

}  // namespace clip_test
