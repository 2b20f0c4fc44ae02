// The install record's first values: title, report texts, variant, destination, version.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/machine.h"
#include "platform/kernel/kernel.h"
#include "src/config/install_state.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"
#include "tests/src/program_fixture.h"

namespace {

using InstallStateTest = test_support::ProgramFixture;

// SetUp fills the record and the three texts with zeros, so the non-empty values here were put
// there by InitInstallState, while InfName is expected to stay empty.
TEST_F(InstallStateTest, FirstValuesFromTheRealStringTable) {
    InitInstallState();
    EXPECT_STREQ(TitleText, "Clipart Installation");
    EXPECT_STREQ(NoStrText, "Cannot find resource string");
    EXPECT_STREQ(LongStrText, "Resource string too long");
    EXPECT_EQ(InstallState.ProductVariant, 15);
    EXPECT_STREQ(InstallState.InfName, "");
    EXPECT_STREQ(InstallState.InfPattern, "*.inf");
    EXPECT_STREQ(InstallState.DestDir, "c:\\clipart");
    EXPECT_TRUE(events("msgbox").empty());
}

TEST_F(InstallStateTest, VariantIsReadAsADecimalNumber) {
    struct Case {
        const char* text;  // "" makes the string missing
        INT16 variant;
    };
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "0x15" gives 0. Numbers beyond 16 bits are clamped, not truncated: 65551 - 65536 would give
    // 15, the real variant.
    const Case cases[] = {{"15", 15},  {"015", 15}, {" 15", 15},      {"15abc", 15},
                          {"0x15", 0}, {"11", 11},  {"0", 0},         {"-15", -15},
                          {"abc", 0},  {"", 0},     {"65551", 32767}, {"-99999", -32768}};
    // ReadProductVariant runs here without InitInstallState, so the report's text, zeroed by
    // SetUp, has to be loaded first for the case with the missing string.
    LoadString(instance, IDS_NO_STRING, NoStrText, sizeof NoStrText);
    for (const Case& c : cases) {
        set_strings(real_strings().string(IDS_VARIANT, c.text));
        lines.clear();
        answers(*c.text ? "" : "box ok ~ Cannot find resource string 64\n");
        EXPECT_EQ(ReadProductVariant(), c.variant) << '"' << c.text << '"';
        EXPECT_EQ(events("msgbox").size(), *c.text ? 0u : 1u) << '"' << c.text << '"';
    }
}

// The variant is the first string through the loader: its report already has its text.
TEST_F(InstallStateTest, ReportTextsAreLoadedBeforeTheVariant) {
    set_strings(real_strings().remove_string(IDS_VARIANT));
    // The answer names the text the box should show. NoStrText starts out zeroed, so that text is
    // there only if InitInstallState loaded it before it read the variant.
    answers("box ok ~ Cannot find resource string 64\n");
    InitInstallState();
    EXPECT_EQ(InstallState.ProductVariant, VARIANT_NONE);
    ASSERT_EQ(events("msgbox").size(), 1u);
}

TEST_F(InstallStateTest, WindowsVersionWords) {
    struct Case {
        uint8_t major, minor;
    };
    // Major and minor differ in both versions, so swapped words would fail.
    for (Case c : {Case{3, 0}, Case{3, 10}}) {
        platform::machine::Config config;
        config.win_major = c.major;
        config.win_minor = c.minor;
        platform::machine::install(config);
        InitInstallState();
        EXPECT_EQ(InstallState.WinVerMajor, c.major);
        EXPECT_EQ(InstallState.WinVerMinor, c.minor);
    }
}

TEST_F(InstallStateTest, TitleIsCutAt47AndAMissingOneIsEmptyWithoutAMessage) {
    set_strings(real_strings().string(IDS_TITLE, std::string(60, 'T')));
    InitInstallState();
    EXPECT_EQ(std::string(TitleText), std::string(47, 'T'));

    // The second run starts with 47 T's still in TitleText and with NoStrText filled, so both must
    // be emptied, not just left unwritten.
    set_strings(real_strings().remove_string(IDS_TITLE).remove_string(IDS_NO_STRING));
    InitInstallState();
    EXPECT_STREQ(TitleText, "");
    EXPECT_STREQ(NoStrText, "");
    EXPECT_TRUE(events("msgbox").empty());
}

TEST_F(InstallStateTest, MissingDefaultDestinationLeavesItEmptyAfterTheReport) {
    set_strings(real_strings().remove_string(IDS_DEFAULT_DEST));
    answers("box ok ~ Cannot find resource string 42\n");
    InitInstallState();
    // One report is enough: the empty destination raises no further box.
    EXPECT_STREQ(InstallState.DestDir, "");
    EXPECT_EQ(events("msgbox").size(), 1u);
}

}  // namespace
