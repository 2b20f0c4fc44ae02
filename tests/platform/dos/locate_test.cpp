// The first step of every DOS service that takes a path: which drive, which components,
// and how much text it takes at all.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/host/system.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;
using platform::dos::Resolved;

namespace {

class LocateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        fs::create_directories(c / "Work");
        test_support::install_drives({{'C', c.path()}, {'D', d.path()}});
    }
    void TearDown() override { platform::reset_system(); }

    test_support::TempDir c, d;
};

// A path as long as DOS takes (255 characters) is read; one character more is refused
// before any of it is looked at.
TEST_F(LocateTest, TakesAPathUpTo255Characters) {
    std::string path = "C:\\WORK";
    while (path.size() < 255) {
        path += "\\.";  // stays where it is
    }
    ASSERT_EQ(path.size(), 255u);
    Resolved r;
    ASSERT_EQ(platform::dos::resolve(path, r), 0);
    EXPECT_EQ(r.dos_path, "C:\\WORK");
    // One more: the path would lead up to the root, were it read.
    std::string longer = path.substr(0, 253) + "\\..";
    ASSERT_EQ(longer.size(), 256u);
    EXPECT_EQ(platform::dos::resolve(longer, r), DOSERR_PATH_NOT_FOUND);
    // The same two characters shorter is read, and leads there.
    ASSERT_EQ(platform::dos::resolve(longer.substr(0, 251) + "\\..", r), 0);
    EXPECT_EQ(r.dos_path, "C:\\");
}

// The drive is read from the path's own characters, never from what follows them.
TEST_F(LocateTest, ReadsTheDriveOnlyFromThePathsOwnText) {
    fs::create_directories(c / "W");
    const std::string_view cut("W:", 1);  // "W" alone: a folder of the current drive
    Resolved r;
    ASSERT_EQ(platform::dos::resolve(cut, r), 0);
    EXPECT_EQ(r.dos_path, "C:\\W");
    ASSERT_EQ(platform::dos::resolve(std::string_view("WORK:", 4), r), 0);
    EXPECT_EQ(r.dos_path, "C:\\WORK");
    ASSERT_EQ(platform::dos::resolve("D:", r), 0);
    EXPECT_EQ(r.dos_path, "D:\\");
}

// A service that fills a list leaves none of an earlier call's in it when the path does
// not lead to a drive.
TEST_F(LocateTest, AListOfAPathThatLeadsNowhereIsEmpty) {
    std::vector<platform::dos::Entry> entries;
    ASSERT_EQ(platform::dos::list_folder("C:\\", entries), 0);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(platform::dos::list_folder("Q:\\", entries), DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(platform::dos::list_folder("C:\\", entries), 0);
    EXPECT_EQ(platform::dos::list_folder(std::string(256, 'x'), entries), DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
