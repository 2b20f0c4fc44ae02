// Which names the next copy takes for a killed copy's temporary files: only the forms the
// toolkit itself writes, never a user's file that merely begins alike.
#include <gtest/gtest.h>

#include "platform/dos/write_folder.h"

TEST(Leftovers, OnlyTheToolkitsOwnTemporaryNames) {
    struct {
        const char* name;
        bool leftover;
    } cases[] = {
        {"~clipsetup-4242-0", true},    {"~clipsetup-1-12345", true},
        {"~clipsetup-probe-77", true},  {"~clipsetup-notes", false},
        {"~clipsetup-", false},         {"~clipsetup-12", false},
        {"~clipsetup-12-", false},      {"~clipsetup--3", false},
        {"~clipsetup-12-3.bak", false}, {"~clipsetup-12-3-4", false},
        {"~clipsetup-probe-", false},   {"~clipsetup-probe-9x", false},
        {"~clipsetup-probeX12", false}, {"~CLIPSETUP-12-3", false},
        {"x~clipsetup-12-3", false},    {"BUS01A.WMF", false},
    };
    for (const auto& c : cases) {
        pid_t pid = -1;
        EXPECT_EQ(platform::dos::is_temp_name(c.name, pid), c.leftover) << c.name;
    }
}
