// In-process runs of the program's own code on a freshly reset platform: the program's
// module with its real resources (or a changed string table), a transcript captured in
// memory, and a script display with the answers a test gives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/types.h"
#include "tests/support/json.h"
#include "tests/support/res_builder.h"

namespace test_support {

class ProgramFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The program module with a string table changed by the test.
    void set_strings(const ResBuilder& builder);
    ResBuilder real_strings() const;
    // Answers for the message boxes and dialogs to come (answers-file syntax).
    void answers(const std::string& text);

    std::vector<Json> events(const std::string& ev = "") const;
    std::vector<std::string> kinds() const;

    HINSTANCE instance = 0;
    std::vector<std::string> lines;

  private:
    std::vector<unsigned char> image_;
};

}  // namespace test_support
