// The handle services' refusals: arguments that name nothing, handles that are not open,
// a full handle table, and the writes of no bytes that DOS allows.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/host/system.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a reset system with drive C laid over a temporary folder whose one file, a.txt,
// holds "abc". The full-table test closes none of the handles it opens, so the resets around each
// test are what part it from the next.
class FileServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        test_support::write_file(c / "a.txt", "abc");
        test_support::install_drives({{'C', c.path()}});
    }
    void TearDown() override { platform::reset_system(); }

    // As a member it outlives TearDown, so the folder is still there while the system is reset.
    test_support::TempDir c;
};

TEST_F(FileServicesTest, ArgumentsThatNameNothingAreRefusedAndChangeNothing) {
    WORD h = 0, done = 0;
    char buf[4];
    EXPECT_EQ(DosOpen(nullptr, DOS_OPEN_READ, &h), DOSERR_INVALID_DATA);
    // The file exists, so only the missing place for the handle can be the cause of this refusal.
    EXPECT_EQ(DosOpen("C:\\A.TXT", DOS_OPEN_READ, nullptr), DOSERR_INVALID_DATA);
    EXPECT_EQ(DosCreate(nullptr, 0, &h), DOSERR_INVALID_DATA);
    EXPECT_EQ(DosCreate("C:\\NEW.TXT", 0, nullptr), DOSERR_INVALID_DATA);
    EXPECT_FALSE(fs::exists(c / "NEW.TXT"));
    EXPECT_EQ(DosDelete(nullptr), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("Q:\\A.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosRename(nullptr, "C:\\Z.TXT"), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(DosRename("C:\\A.TXT", nullptr), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosMkDir(nullptr), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(DosRmDir(nullptr), DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(fs::exists(c / "a.txt"));
    EXPECT_EQ(DosRead(99, buf, sizeof buf, &done), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(99, buf, sizeof buf, &done), DOSERR_INVALID_HANDLE);

    ASSERT_EQ(DosCreate("C:\\B.TXT", 0, &h), 0);
    EXPECT_EQ(DosWrite(h, nullptr, 1, &done), DOSERR_INVALID_DATA);
    EXPECT_EQ(DosWrite(h, buf, 1, nullptr), DOSERR_INVALID_DATA);
    // No bytes written is no failure.
    done = 7;
    // The null buffer refused above with a count of 1 is accepted with a count of 0. As done held
    // 7, the 0 checked next was stored by this call.
    EXPECT_EQ(DosWrite(h, nullptr, 0, &done), 0);
    EXPECT_EQ(done, 0);
    ASSERT_EQ(DosClose(h), 0);
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &done), DOSERR_INVALID_HANDLE) << "closed";
    EXPECT_EQ(DosWrite(h, buf, 1, &done), DOSERR_INVALID_HANDLE) << "closed";
}

// When every handle is taken a create is refused before the file is made or emptied.
TEST_F(FileServicesTest, AFullHandleTableRefusesACreateBeforeItTouchesTheDisk) {
    WORD h = 0;
    int open = 0;
    // Handles are left open on purpose until an open fails. The assertion ends the test at 1000
    // opens, so a table without a limit cannot loop for ever.
    while (DosOpen("C:\\A.TXT", DOS_OPEN_READ, &h) == 0) {
        ++open;
        ASSERT_LT(open, 1000);
    }
    EXPECT_GT(open, 0);
    EXPECT_EQ(DosOpen("C:\\A.TXT", DOS_OPEN_READ, &h), DOSERR_TOO_MANY_OPEN);
    // Cleared because the loop left a real handle in it; the 0 checked below then shows that a
    // refused create stores none.
    h = 0;
    EXPECT_EQ(DosCreate("C:\\NEW.TXT", 0, &h), DOSERR_TOO_MANY_OPEN);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(fs::exists(c / "NEW.TXT"));
    EXPECT_EQ(DosCreate("C:\\A.TXT", 0, &h), DOSERR_TOO_MANY_OPEN);
    EXPECT_EQ(test_support::read_file(c / "a.txt"), "abc") << "not emptied";
}

}  // namespace
