// Temporary host folders for tests, removed with everything in them at the end, and the
// small file helpers tests share.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }
    // Creates (with parents) a sub-directory and returns its path.
    std::filesystem::path dir(const std::string& relative) const;
    // Writes a file (parents created) and returns its path.
    std::filesystem::path file(const std::string& relative, std::string_view content) const;

  private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, std::string_view content);
std::string read_file(const std::filesystem::path& path);
// Every file below dir with its content ("" for a directory), to see that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

}  // namespace test_support
