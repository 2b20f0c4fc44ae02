/*
 * Checks the fixed table of installation sections and the rule by which the INF file's name picks
 * rows from it. InstallState.InfName decides both the first row to visit and the rows for which
 * GetSectionName returns a name, so a walk runs to the last row and skips those that give null.
 * The subdirectory functions then turn a row and its name into directory names, and name
 * comparison is tested on its own.
 */
#include "src/config/sections.h"

#include "tests/src/config/config_fixture.h"

namespace {

class SectionsTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        // Done for each test because one of them alters rows of this global table. Clearing first
        // leaves row 1, which the build does not fill, all zero.
        std::memset(SectionTable, 0, sizeof SectionTable);
        BuildSectionTable();
    }

    // The names the copy loop would be handed, from the first row to the last.
    static std::vector<std::string> walk() {
        std::vector<std::string> names;
        // The end is row 26 for every INF name tested, so for clip300.inf rows 15 to 26 are
        // visited too and dropped by the null check.
        for (INT16 i = FirstSectionIndex(); i <= LastSectionIndex(); i++) {
            if (LPSTR name = GetSectionName(i))
                names.push_back(name);
        }
        return names;
    }
};

const std::vector<std::string> kRows2To14 = {"bus01", "bus02", "bus03",  "bus04", "bus05",
                                             "bus06", "bus07", "bus08",  "gov01", "map01",
                                             "gen01", "gen02", "clipart"};
const std::vector<std::string> kRows15To26 = {"bus10", "bus11", "bus12", "bus13",
                                              "gov02", "gov03", "map02", "gen03",
                                              "gen04", "gen05", "bus09", "clipart"};

TEST_F(SectionsTest, TableHoldsTheFixedRowsAndLeavesRowOneEmpty) {
    EXPECT_EQ(SectionTable[1].Enabled, 0);
    EXPECT_STREQ(SectionTable[1].Name, "");
    std::vector<std::string> all = kRows2To14;
    all.insert(all.end(), kRows15To26.begin(), kRows15To26.end());
    // The names start at row 2, so row i has list index i - 2; row 15 is index 13, the first name
    // of the second list.
    for (INT16 i = 2; i <= SECTION_ROWS; i++) {
        EXPECT_EQ(SectionTable[i].Enabled, 1) << i;
        EXPECT_EQ(SectionTable[i].Name, all[i - 2]) << i;
    }
}

TEST_F(SectionsTest, InfNameSelectsTheRows) {
    std::vector<std::string> all = kRows2To14;
    all.insert(all.end(), kRows15To26.begin(), kRows15To26.end());
    struct Case {
        const char* inf;
        INT16 first;
        std::vector<std::string> names;
    };
    // An unknown name starts at row 1 yet yields nothing, and clip300.in shows that the whole name
    // must match.
    const Case cases[] = {
        {"CLIP300.INF", 2, kRows2To14},  // as a directory search returns it
        {"clip300.inf", 2, kRows2To14}, {"clip200.inf", 15, kRows15To26},
        {"Clip500.Inf", 2, all},  // "clipart" twice, rows 14 and 26
        {"clipart.inf", 1, {}},         {"SETUP.INF", 1, {}},
        {"clip300.in", 1, {}},          {"", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inf);
        std::strcpy(InstallState.InfName, c.inf);
        EXPECT_EQ(FirstSectionIndex(), c.first);
        EXPECT_EQ(LastSectionIndex(), 26);
        EXPECT_EQ(walk(), c.names);
        EXPECT_EQ(GetSectionName(1), nullptr);
    }
}

TEST_F(SectionsTest, RowsOutsideTheTableOrNotExactlyEnabledAreNeverValid) {
    std::strcpy(InstallState.InfName, "clip500.inf");
    for (INT16 i : {INT16(-1), INT16(0), INT16(1), INT16(27), INT16(1000), INT16(-32768)})
        EXPECT_EQ(GetSectionName(i), nullptr) << i;
    // Only a value of exactly 1 enables a row; 2 and 0xFFFF are non-zero but refused. Row 3 would
    // otherwise be valid for clip300.inf and row 20 for clip200.inf.
    SectionTable[3].Enabled = 2;
    SectionTable[20].Enabled = 0xFFFF;
    for (const char* inf : {"clip300.inf", "clip200.inf", "clip500.inf"}) {
        std::strcpy(InstallState.InfName, inf);
        EXPECT_EQ(GetSectionName(3), nullptr) << inf;
        EXPECT_EQ(GetSectionName(20), nullptr) << inf;
    }
    std::strcpy(InstallState.InfName, "clip300.inf");
    EXPECT_STREQ(GetSectionName(4), "bus03");
    std::strcpy(InstallState.InfName, "clip200.inf");
    EXPECT_STREQ(GetSectionName(21), "map02");
}

TEST_F(SectionsTest, SubdirectoriesOfARow) {
    std::strcpy(InstallState.InfName, "clip500.inf");
    EXPECT_EQ(SectionDestSubdir(14, GetSectionName(14)), nullptr);
    EXPECT_EQ(SectionDestSubdir(26, GetSectionName(26)), nullptr);
    EXPECT_EQ(SectionDestSubdir(2, GetSectionName(2)), SubdirBuf);
    EXPECT_STREQ(SubdirBuf, "bus01");
    EXPECT_STREQ(SectionDestSubdir(25, GetSectionName(25)), "bus09");
    EXPECT_STREQ(SubdirBuf, "bus09");  // each call overwrites the one buffer
    // The name comes from the argument, not from the table's row 5, and its 13 characters are cut
    // to 12.
    EXPECT_STREQ(SectionDestSubdir(5, "ABCDEFGHIJKLM"), "ABCDEFGHIJKL");
    EXPECT_STREQ(SectionSourceSubdir(14, nullptr), "clipart");
    EXPECT_STREQ(SectionSourceSubdir(2, "bus01"), "clipart");
}

TEST(NamesEqualTest, FoldsOnlyTheLettersAToZ) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Upper and lower case differ by 0x20, and so do @ (0x40) and the backquote (0x60); ignoring
    // that bit everywhere would make them equal.
    const Case cases[] = {
        {"clip300.inf", "CLIP300.INF", true},
        {"AbC", "aBc", true},
        {"[", "{", false},        // 0x5B and 0x7B differ like letters, but are not
        {"\xe9", "\xc9", false},  // accented letters are not folded
        {"@", "`", false},
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamesEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
