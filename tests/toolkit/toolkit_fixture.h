// A running toolkit (frame and install library started) on a machine whose C: and D: are
// temporary folders made for the test, with its transcript captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/types.h"
#include "tests/support/json.h"
#include "tests/support/temp_dir.h"

namespace toolkit_test {

struct DriveOptions {
    bool readonly = false;
    std::optional<uint64_t> free_cap;
};

// The CRC-32 of a text, worked out bit by bit: independent of the library the copy uses.
uint32_t crc32_of(const std::string& data);
std::string hex8(uint32_t v);

class ToolkitTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the machine again with these options for C: and D:.
    void machine(const DriveOptions& c_options, const DriveOptions& d_options = {});
    // Answers for the message boxes (and copy cancels) of the test.
    void answers(const std::string& text);

    // Writes D:\MEDIA\TEST.INF and returns its DOS path.
    std::string inf(const std::string& text);
    // Writes a source file D:\MEDIA\CLIPART\name.
    void source(const std::string& name, const std::string& content);
    // An INF line for a source file written with source(): "NAME, size, crc".
    std::string line_for(const std::string& name, const std::string& content) const;

    std::vector<test_support::Json> events(const std::string& ev) const;
    // Every name under the host folder of C: that a copy must never leave behind.
    std::vector<std::string> temp_files() const;

    test_support::TempDir tmp;
    std::filesystem::path c = tmp.dir("c");
    std::filesystem::path d = tmp.dir("d");
    std::filesystem::path clipart = tmp.dir("d/MEDIA/clipart");
    std::vector<std::string> lines;
    WORD handle = 0;
};

}  // namespace toolkit_test
