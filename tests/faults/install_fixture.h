// A machine, a distribution medium written by the test and an installation run through
// the real executable, for the tests that put faults and signals under a copy.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/faults/preload.h"
#include "tests/support/e2e.h"

namespace faults {

// The answers that take the destination dialog's default, C:\CLIPART, which the tests
// fill beforehand so that the dialog asks whether to add to it.
inline constexpr const char* kAskPath = "dialog ok\nbox yes ~ Directory exists\n";
inline constexpr const char* kTempPrefix = "~clipsetup-";

uint32_t crc32(const std::string& data);
// A name of the toolkit's temporary files: "~clipsetup-PID-N" or "~clipsetup-probe-PID".
bool is_temporary(const std::string& name);
// "CRC-32 size", as Install::checksums gives it.
std::string checksum(const std::string& content);

class Install {
  public:
    // The medium: every section clip300.inf takes, files_per_section files of size bytes
    // each (every one different), listed with size and CRC-32.
    explicit Install(int files_per_section = 3, size_t size = 2000);

    test_support::Sandbox box;
    std::filesystem::path medium;
    std::filesystem::path dest;                // host folder of C:\CLIPART
    std::filesystem::path log;                 // the shim's fault log
    std::map<std::string, std::string> files;  // path below dest -> content the copy writes

    // A file in the destination before the run.
    void put(const std::string& relative, const std::string& content) const;
    // Every file below dest with its CRC-32 and size, to compare before and after.
    std::map<std::string, std::string> checksums() const;
    // The toolkit's temporary files anywhere on drive C:.
    std::vector<std::string> temporaries() const;
    // The installed files that differ from what the medium holds; missing ones are not
    // counted.
    std::vector<std::string> wrong_files() const;
    std::vector<std::string> missing_files() const;

    test_support::RunResult run(const std::string& rules, const std::string& answers) const;
    // The environment of a run started by hand (Child), with the answers file written.
    std::map<std::string, std::string> env(const std::string& rules,
                                           const std::string& answers) const;
    std::vector<std::string> args() const { return {medium.string()}; }
};

// The files program pid is writing below folder: named temporary files there, and the
// unnamed files it holds open there ("FOLDER/#INODE (deleted)" in /proc/PID/fd).
std::vector<std::string> being_written(pid_t pid, const std::filesystem::path& folder);

// Message-box texts of a run, in order.
std::vector<std::string> box_texts(const test_support::RunResult& r);

// The installer in this build runs a whole installation; false while parts of it are
// still missing, so that these tests wait for them instead of failing.
bool installs_end_to_end();

// The cores this test may run on, and so the programs it starts (their copy has a worker
// for each); 0 when they cannot be told.
unsigned usable_cores();

// Skips a test that needs a whole installation while this build cannot run one.
#define REQUIRE_INSTALLER()                                                       \
    if (!faults::installs_end_to_end()) {                                         \
        GTEST_SKIP() << "this build does not run an installation end to end yet"; \
    }

}  // namespace faults
