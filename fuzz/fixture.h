// What the fuzz targets share: a failed property aborts with its text, so both libFuzzer
// and the corpus replay report it as a crash; and a small emulated machine on a temporary
// host tree, made once per process and removed when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond, what)                               \
    do {                                                     \
        if (!(cond)) {                                       \
            ::fuzz::fail(__FILE__, __LINE__, #cond, (what)); \
        }                                                    \
    } while (0)

namespace fuzz {

[[noreturn]] void fail(const char* file, int line, const char* cond, const std::string& what);

// The input cut at each newline into at most count fields; the last keeps the rest.
std::vector<std::string> fields(const uint8_t* data, size_t size, size_t count);

// A fresh temporary folder, removed with everything in it when the process ends.
std::filesystem::path temp_folder();

// The host tree behind the machine's drives (canonical): c/ is drive C:, d/ is drive D:
// (write-protected), outside/ is reachable by no drive. C: holds ordinary files, a hidden
// one, names without a DOS form, two names that fold to one, links in and out of the
// drive, a pipe, and a chain of folders whose path is as long as a DOS current directory
// may be (63 characters).
const std::filesystem::path& tree();

// Boots DOS afresh on that tree: C: current at its root, D: as above, E: mapped to a
// folder that is gone.
void install_machine();

// Whether p, made canonical as far as it exists, lies inside root.
bool inside(const std::filesystem::path& root, const std::filesystem::path& p);

}  // namespace fuzz
