/*
 * Runs ReadRegString against registry entries that each test sets up, and judges it by its return
 * code (0 for a value, 1 for none), the destination buffer and the "reg" events in the transcript.
 * A failed lookup must leave the whole buffer as it was, and a key that was opened must be closed
 * on success and failure alike. Loops clear lines before each call, since events would otherwise
 * still count those of earlier cases.
 */
#include "src/probes/registry_lookup.h"

#include "tests/src/config/config_fixture.h"

namespace {

constexpr const char* kKey = "QXPRO\\protocol\\StdFileEditing";
constexpr const char* kEntry = "QXPRO\\protocol\\StdFileEditing\\server";

class RegistryLookupTest : public ConfigFixture {};

TEST_F(RegistryLookupTest, VersionGateTestsMajorAndMinorApart) {
    registry(kEntry, "C:\\APP\\MAIN.EXE");
    struct Case {
        INT16 major, minor;
        INT16 result;
    };
    // Each part has to pass by itself. 4.0 fails on its minor 0, though a combined comparison with
    // 3.1 would let it through, and 2.10 fails on its major.
    for (const Case c : {Case{3, 10, 0}, Case{3, 95, 0}, Case{3, 1, 0}, Case{3, 0, 1},
                         Case{4, 0, 1}, Case{2, 10, 1}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        lines.clear();
        // The gate reads the version from the install record, so setting these two fields is
        // enough.
        InstallState.WinVerMajor = c.major;
        InstallState.WinVerMinor = c.minor;
        char dest[78] = "untouched";
        EXPECT_EQ(ReadRegString(kKey, "server", dest, sizeof dest), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(dest, "C:\\APP\\MAIN.EXE");
            EXPECT_EQ(events("reg").size(), 3u);
        } else {
            EXPECT_STREQ(dest, "untouched");
            EXPECT_TRUE(events("reg").empty());  // the database is not asked at all
        }
    }
}

TEST_F(RegistryLookupTest, ValueIsCopiedAndTheRestZeroFilled) {
    registry(kEntry, "C:\\APP\\AB");  // 10 characters
    // One byte more than the size passed: dest[400] is a guard that the zero fill must not reach,
    // while bytes 10 to 399 must all be 0.
    char dest[401];
    std::memset(dest, 'X', sizeof dest);
    EXPECT_EQ(ReadRegString(kKey, "server", dest, 400), 0);
    EXPECT_STREQ(dest, "C:\\APP\\AB");
    for (int i = 10; i < 400; i++)
        ASSERT_EQ(dest[i], 0) << i;
    EXPECT_EQ(dest[400], 'X');
}

TEST_F(RegistryLookupTest, MissingKeyOrSubKeyLeavesDestUntouchedAndNoKeyOpen) {
    struct Case {
        const char* what;
        const char* entry;
        size_t regEvents;  // open, query, close when the key opens
    };
    const Case cases[] = {
        {"no key", nullptr, 1},
        {"key without the sub-key", "QXPRO\\protocol\\StdFileEditing\\verb", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry(c.entry, "x");
        lines.clear();
        char dest[78] = "untouched";
        EXPECT_EQ(ReadRegString(kKey, "server", dest, sizeof dest), 1);
        EXPECT_STREQ(dest, "untouched");
        auto reg = events("reg");
        ASSERT_EQ(reg.size(), c.regEvents);
        if (c.regEvents == 3) {
            // The key exists because a sibling, "verb", is registered under it. The query then
            // fails, and the close must still follow.
            EXPECT_EQ(reg[1]["op"].string, "query");
            EXPECT_NE(reg[1]["result"].integer(), 0);
            EXPECT_EQ(reg[2]["op"].string, "close");
        }
    }
}

TEST_F(RegistryLookupTest, ValueTooLongForDestCountsAsNotRegistered) {
    // A value cut to fit would name some other file.
    struct Case {
        size_t length;
        WORD destSize;
        INT16 result;
    };
    // Two limits apply. The value needs room for its terminator, so 77 characters fit in 78 bytes
    // and 78 do not. Above 126 characters it is refused even when 400 bytes are free.
    for (const Case c : {Case{77, 78, 0}, Case{78, 78, 1}, Case{100, 78, 1}, Case{126, 400, 0},
                         Case{127, 400, 1}, Case{200, 400, 1}}) {
        SCOPED_TRACE(c.length);
        // The prefix "C:\" has 3 characters, which makes the value exactly c.length long.
        std::string value = "C:\\" + std::string(c.length - 3, 'V');
        registry(kEntry, value);
        lines.clear();
        std::vector<char> dest(c.destSize + 1, 'X');
        EXPECT_EQ(ReadRegString(kKey, "server", dest.data(), c.destSize), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(dest.data()), value);
        } else {
            EXPECT_EQ(std::string(dest.begin(), dest.end()), std::string(c.destSize + 1, 'X'));
        }
        EXPECT_EQ(events("reg").size(), 3u);  // the key is closed again
    }
}

}  // namespace
