// A temporary host directory for a test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Creates (with parents) a sub-directory and returns its path.
    std::filesystem::path dir(const std::string& relative) const;
    // Writes a file (parents created) and returns its path.
    std::filesystem::path file(const std::string& relative, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
