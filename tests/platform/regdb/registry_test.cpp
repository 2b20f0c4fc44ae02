/*
 * Checks RegOpenKey, RegQueryValue and RegCloseKey against a registration database taken from the
 * installed machine's Config. The fixture installs a small database before each test; a lookup
 * then opens a key below HKEY_CLASSES_ROOT, queries a value and closes the key. The last two tests
 * install machines of their own, one of them loaded from files. Database and open keys are global
 * state, so the system is reset around each test.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/launcher/machine_setup.h"
#include "platform/regdb/regdb.h"
#include "tests/support/machine_dir.h"

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::machine::Config c;
        // The two .wmf entries differ only in case and so name one key, where the later value,
        // "second", wins. QXPRO\protocol is not listed but exists as a step on the way to server,
        // with an empty value.
        c.registry = {
            {"QXPRO\\protocol\\StdFileEditing\\server", "C:\\QXPRO\\QXPRO.EXE"},
            {"QXPRO", "Ondrix Pro"},
            {".wmf", "metafile"},
            {".WMF", "second"},
        };
        platform::machine::install(c);
        // The sink is set last, so nothing from the reset or the install can land in lines.
        platform::transcript::set_sink([this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override {
        platform::transcript::set_sink(nullptr);
        platform::reset_system();
    }

    // The value of sub below root as "result:text".
    static std::string query(const char* key, const char* sub, LONG size = 128) {
        HKEY h = 0;
        LONG r = RegOpenKey(HKEY_CLASSES_ROOT, key, &h);
        if (r != ERROR_SUCCESS) {
            return "open " + std::to_string(r);
        }
        char buf[128];
        // The filler keeps a stray zero byte from passing for the terminator that the call has to
        // write.
        std::memset(buf, '#', sizeof buf);
        LONG cb = size;
        r = RegQueryValue(h, sub, buf, &cb);
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
        if (r != ERROR_SUCCESS) {
            return "query " + std::to_string(r);
        }
        // On success cb comes back as the length copied, terminator included, even when the value
        // was cut short.
        EXPECT_EQ(cb, static_cast<LONG>(std::strlen(buf) + 1));
        return std::string(buf);
    }

    std::vector<std::string> lines;
};

TEST_F(RegistryTest, Lookups) {
    // Names match without regard to case but only as whole components: prot does not find
    // protocol, and a doubled, leading or trailing backslash finds nothing. A null or empty sub
    // means the key itself, a null or empty key the root. size counts the terminator, so 8 leaves
    // the seven characters C:\QXPR, 1 leaves an empty string, and 0 is refused with 7,
    // ERROR_INVALID_PARAMETER.
    struct Case {
        const char* key;
        const char* sub;
        LONG size;
        const char* want;
    } cases[] = {
        {"QXPRO\\protocol\\StdFileEditing", "server", 128, "C:\\QXPRO\\QXPRO.EXE"},
        {"qxpro\\PROTOCOL\\stdfileediting", "SERVER", 128, "C:\\QXPRO\\QXPRO.EXE"},
        {"QXPRO", "protocol\\StdFileEditing\\server", 128, "C:\\QXPRO\\QXPRO.EXE"},
        {"QXPRO\\protocol\\StdFileEditing", "server", 8, "C:\\QXPR"},
        {"QXPRO\\protocol\\StdFileEditing", "server", 1, ""},
        {"QXPRO\\protocol\\StdFileEditing", "server", 0, "query 7"},
        {"QXPRO\\protocol\\StdFileEditing", "handler", 128, "query 2"},
        {"QXPRO\\protocol", nullptr, 128, ""},
        {"QXPRO\\protocol", "", 128, ""},
        {"QXPRO", nullptr, 128, "Ondrix Pro"},
        {".wmf", nullptr, 128, "second"},
        {"", "QXPRO", 128, "Ondrix Pro"},
        {nullptr, "QXPRO", 128, "Ondrix Pro"},
        {"QXLITE\\protocol\\StdFileEditing", "server", 128, "open 2"},
        {"QXPRO\\prot", nullptr, 128, "open 2"},
        {"QXPRO\\\\protocol", nullptr, 128, "open 2"},
        {"\\QXPRO", nullptr, 128, "open 2"},
        {"QXPRO\\protocol\\StdFileEditing", "server\\", 128, "query 2"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(query(k.key, k.sub, k.size), k.want)
            << (k.key ? k.key : "NULL") << " / " << (k.sub ? k.sub : "NULL") << " / " << k.size;
    }
}

TEST_F(RegistryTest, BadArgumentsAndHandles) {
    HKEY h = 0;
    char buf[16];
    LONG cb = sizeof buf;
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "QXPRO", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKey(0, "QXPRO", &h), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(RegOpenKey(0x1234, "QXPRO", &h), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "QXPRO", &h), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValue(h, nullptr, nullptr, &cb), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValue(h, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    // The size is signed, and a negative one is refused rather than taken as a large buffer.
    cb = -5;
    EXPECT_EQ(RegQueryValue(h, nullptr, buf, &cb), ERROR_INVALID_PARAMETER);
    HKEY sub = 0;
    ASSERT_EQ(RegOpenKey(h, "protocol", &sub), ERROR_SUCCESS);
    EXPECT_NE(sub, h);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_PARAMETER) << "closed twice";
    cb = sizeof buf;
    EXPECT_EQ(RegQueryValue(h, nullptr, buf, &cb), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValue(sub, "StdFileEditing\\server", buf, &cb), ERROR_SUCCESS)
        << "a key stays open when its parent closes";
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // Closing the root succeeds but does not shut it: the loop below still opens keys under it.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(0), ERROR_INVALID_PARAMETER);

    std::vector<HKEY> open;
    LONG r;
    // Opens keys until there is no room for another. The bound of 1000 makes the test fail,
    // instead of running on, if no limit is ever met.
    while ((r = RegOpenKey(HKEY_CLASSES_ROOT, "QXPRO", &h)) == ERROR_SUCCESS) {
        open.push_back(h);
        ASSERT_LT(open.size(), 1000u);
    }
    EXPECT_EQ(r, ERROR_OUTOFMEMORY);
    // One closed key makes room for one more. The others stay open here; the next install drops
    // them.
    EXPECT_EQ(RegCloseKey(open[0]), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "QXPRO", &h), ERROR_SUCCESS);
}

TEST_F(RegistryTest, EveryCallIsATranscriptEvent) {
    HKEY h = 0;
    char buf[128];
    LONG cb = sizeof buf;
    RegOpenKey(HKEY_CLASSES_ROOT, "QXPRO\\protocol\\StdFileEditing", &h);
    RegQueryValue(h, "server", buf, &cb);
    // cb now holds 19, the size of the first answer with its terminator, but this query fails on
    // the missing name and not for lack of room.
    RegQueryValue(h, "missing", buf, &cb);
    RegCloseKey(h);
    RegOpenKey(HKEY_CLASSES_ROOT, nullptr, nullptr);
    // In these raw strings the doubled backslash is the JSON escape of a single one in the key. A
    // query records its subkey but not the handle, a null key is written as null, and failed calls
    // are recorded with their code.
    std::vector<std::string> want = {
        R"({"ev":"reg","op":"open","key":"QXPRO\\protocol\\StdFileEditing","result":0})",
        R"({"ev":"reg","op":"query","subkey":"server","result":0})",
        R"({"ev":"reg","op":"query","subkey":"missing","result":2})",
        R"({"ev":"reg","op":"close","result":0})",
        R"({"ev":"reg","op":"open","key":null,"result":7})",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(RegistryTest, AResetReloadsTheMachinesDatabase) {
    HKEY h = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "QXPRO", &h), ERROR_SUCCESS);
    platform::machine::Config c;
    // The new database replaces the fixture's rather than adding to it, so QXPRO can no longer be
    // opened.
    c.registry = {{"Other\\Key", "x"}};
    platform::machine::install(c);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_PARAMETER) << "keys do not survive a new boot";
    EXPECT_EQ(query("QXPRO", nullptr), "open 2");
    EXPECT_EQ(query("OTHER", "KEY"), "x");
}

// A reg.dat of one deep key: memory must grow with the file, not with the sum of the
// key's prefixes (16 KB of key would then take 128 MB). glibc's own count of what is
// allocated shows it; under a sanitizer, whose allocator glibc does not see, the bound
// holds trivially and the lookups are what is checked.
TEST_F(RegistryTest, ADeepKeyCostsMemoryInProportionToItsLength) {
    test_support::TempDir home;
    std::string key = "k";
    // Gives 8001 components in 16001 characters.
    for (int i = 0; i < 8000; ++i) {
        key += "\\k";
    }
    test_support::write_file(home / "machine.ini", "[drives]\nC = drive_c\n");
    test_support::write_file(home / "reg.dat",
                             "REGEDIT\nHKEY_CLASSES_ROOT\\" + key + " = deepest\n");
    platform::machine::Config c;
    std::string error;
    ASSERT_TRUE(platform::machine::load(home.path(), c, error)) << error;
    // Taken after load, so that the memory held by c is left out and only what install adds is
    // measured.
    size_t before = mallinfo2().uordblks;
    platform::machine::install(c);
    size_t grown = mallinfo2().uordblks - before;
    // 500 bytes per character comes to about 8 MB for this key, or roughly 1000 bytes for each
    // level.
    EXPECT_LT(grown, 500 * key.size()) << grown << " bytes for a key of " << key.size();

    EXPECT_EQ(query(key.c_str(), nullptr), "deepest");
    // The first 9 characters are five levels, and K\k goes two further, to a level that exists but
    // has no value of its own.
    EXPECT_EQ(query(key.substr(0, 9).c_str(), "K\\k"), "");  // an intermediate key
    EXPECT_EQ(query(key.c_str(), "k"), "query 2");
}

}  // namespace
