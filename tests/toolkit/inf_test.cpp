#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/copier.h"
#include "toolkit/inf.h"
#include "toolkit/install.h"

namespace fs = std::filesystem;
using test_support::snapshot;

namespace toolkit_test {
namespace {

using InfTest = ToolkitTest;

TEST_F(InfTest, ReadsTheCoreFormWithItsFields) {
    toolkit::inf::Inf parsed;
    std::string error;
    ASSERT_TRUE(
        toolkit::inf::parse("; medium\r\n\r\n[Bus01]  ; first\r\n"
                            "  bus01a.wmf ,  20480 ,\t8F2C11D0  ; sized\r\n"
                            "BUS01B.WMF\r\n[gov02]\nG.WMF, 0\n",
                            parsed, error))
        << error;
    ASSERT_EQ(parsed.sections.size(), 2u);
    const toolkit::inf::Section* bus = parsed.find("BUS01");
    ASSERT_NE(bus, nullptr);
    EXPECT_STREQ(bus->name, "Bus01");
    ASSERT_EQ(bus->file_count, 2u);
    const auto& a = parsed.files[bus->first_file];
    EXPECT_EQ(parsed.name_of(a), "BUS01A.WMF");
    EXPECT_TRUE(a.name_ok && a.has_size && a.has_crc);
    EXPECT_EQ(a.size, 20480u);
    EXPECT_EQ(a.crc, 0x8f2c11d0u);
    EXPECT_EQ(a.line, 4u);
    const auto& b = parsed.files[bus->first_file + 1];
    EXPECT_FALSE(b.has_size || b.has_crc);
    const toolkit::inf::Section* gov = parsed.find("Gov02");
    ASSERT_NE(gov, nullptr);
    EXPECT_EQ(gov->file_count, 1u);
    EXPECT_TRUE(parsed.files[gov->first_file].has_size);
    EXPECT_EQ(parsed.find("gov"), nullptr);
}

TEST_F(InfTest, AnErrorOfFormNamesTheFileAndLineAndFailsTheRead) {
    struct Case {
        const char* text;
        int line;
    };
    const std::string long_line(toolkit::inf::kMaxLine + 1, 'A');
    const Case cases[] = {
        {"; before\nA.WMF\n[s]\n", 2},             // a file line before any section
        {"[s]\nA.WMF\n[S]\n", 3},                  // a section twice, in another case
        {"[s]\nA.WMF\nb.wmf\na.wmf\n", 4},         // a file twice in one section
        {"[s]\nA.WMF, 12, 8f2c11d0, extra\n", 2},  // more than three fields
        {"[s]\nA.WMF, twelve\n", 2},               // a size that is no number
        {"[s]\nA.WMF, 99999999999\n", 2},          // a size beyond any DOS file
        {"[s]\nA.WMF, 12, 8f2c11d\n", 2},          // a CRC of 7 digits
        {"[s]\nA.WMF, 12, 8f2c11dg\n", 2},         // a CRC that is not hexadecimal
        {"[s]\n, 12\n", 2},                        // no name
        {"[s\nA.WMF\n", 1},                        // a section line without its bracket
        {"[]\n", 1},                               // an empty section name
        {"[fourteen-chars]\n", 1},                 // a section name too long
        {"[s]\nA.WMF\n\x01\x02[x]\n", 3},          // neither a section nor a file
        {"[s]\nkey = value\n", 2},
        {"[s]\n]\n", 2},
    };
    for (const Case& c : cases) {
        lines.clear();
        std::string path = inf(c.text);
        EXPECT_EQ(toolkit::install::read_inf(path.c_str(), 1, 0), 0) << c.text;
        auto ev = events("toolkit");
        ASSERT_EQ(ev.size(), 1u) << c.text;
        EXPECT_EQ(
            ev[0]["text"].string.rfind("D:\\MEDIA\\TEST.INF:" + std::to_string(c.line) + ":", 0),
            0u)
            << ev[0]["text"].string;
    }
    // The line's end does not count towards its length; one byte more does.
    std::string at_limit(toolkit::inf::kMaxLine, ' ');
    at_limit.replace(0, 5, "A.WMF");
    EXPECT_EQ(toolkit::install::read_inf(inf("[s]\r\n" + at_limit + "\r\n").c_str(), 1, 0), 1);
    EXPECT_EQ(toolkit::install::read_inf(inf("[s]\n" + at_limit + " \n").c_str(), 1, 0), 0);
    // A NUL byte, which would cut the name short where it is passed on as a C string.
    toolkit::inf::Inf parsed;
    std::string error;
    EXPECT_FALSE(toolkit::inf::parse(std::string_view("[s]\nA.WMF\0X\n", 12), parsed, error));
    EXPECT_EQ(error, "2: the line holds a NUL byte");
    EXPECT_EQ(toolkit::install::read_inf("D:\\MEDIA\\NONE.INF", 1, 0), 0);
    EXPECT_EQ(toolkit::install::read_inf("D:\\MEDIA", 1, 0), 0);
}

// The largest INF read is 256 MiB: one of exactly that size is read and checked (here a
// line of NULs after the first two fails it), a byte more is refused unread. Sparse files,
// so that the test writes almost nothing.
TEST_F(InfTest, AnInfOfUpTo256MiBIsReadAndALargerOneRefused) {
    for (auto [size, expect] :
         {std::pair<uint64_t, const char*>{256u << 20, "D:\\MEDIA\\TEST.INF:3:"},
          {(256u << 20) + 1,
           "D:\\MEDIA\\TEST.INF: the INF file cannot be "
           "read: larger than 256 MB"}}) {
        lines.clear();
        std::string path = inf("[s]\nA.WMF\n");
        fs::resize_file(d / "MEDIA" / "TEST.INF", size);
        EXPECT_EQ(toolkit::install::read_inf(path.c_str(), 1, 0), 0) << size;
        auto ev = events("toolkit");
        ASSERT_EQ(ev.size(), 1u) << size;
        EXPECT_EQ(ev[0]["text"].string.rfind(expect, 0), 0u) << ev[0]["text"].string;
    }
}

TEST_F(InfTest, EachFieldAtItsEdges) {
    // One row a boundary: what the reader keeps, or that it refuses the line.
    struct Case {
        const char* text;
        bool ok;
        uint64_t size;  // of the only file, when ok
    };
    const Case cases[] = {
        {"[s]\nA.WMF, 4294967295\n", true, 4294967295u},  // the largest DOS file
        {"[s]\nA.WMF, 4294967296\n", false, 0},           // a byte more
        {"[s]\nA.WMF, 9999999999\n", false, 0},           // ten digits, past 4 GB
        {"[s]\nA.WMF, 0000000007\n", true, 7u},           // ten digits in all
        {"[s]\nA.WMF, 00000000007\n", false, 0},          // eleven
        {"[s]\nA.WMF, , 8f2c11d0\n", false, 0},           // an empty size
        {"[s]\nA.WMF,\n", false, 0},
        {"[thirteenchars]\nA.WMF, 1\n", true, 1u},  // the longest section name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        toolkit::inf::Inf parsed;
        std::string error;
        ASSERT_EQ(toolkit::inf::parse(c.text, parsed, error), c.ok) << error;
        if (c.ok) {
            ASSERT_EQ(parsed.files.size(), 1u);
            EXPECT_TRUE(parsed.files[0].has_size);
            EXPECT_EQ(parsed.files[0].size, c.size);
        } else {
            EXPECT_EQ(error.rfind("2: ", 0), 0u) << error;
        }
    }
}

TEST_F(InfTest, SectionNamesFoldEveryLetterAndTheTwiceListedFileIsNamed) {
    toolkit::inf::Inf parsed;
    std::string error;
    ASSERT_TRUE(toolkit::inf::parse("[arts]\nA.WMF\n[ZOO]\nB.WMF\n", parsed, error)) << error;
    EXPECT_NE(parsed.find("ARTS"), nullptr);
    EXPECT_NE(parsed.find("zoo"), nullptr);
    EXPECT_NE(parsed.find("aRtS"), nullptr);
    ASSERT_FALSE(toolkit::inf::parse("[s]\nA.WMF, 12\na.wmf, 34\n", parsed, error));
    EXPECT_EQ(error, "3: the file a.wmf is listed twice in [s]");
}

// An INF that cannot be opened is named, with why, in the toolkit's report.
TEST_F(InfTest, AnInfThatCannotBeOpenedSaysWhy) {
    inf("[s]\nA.WMF\n");
    struct Case {
        const char* path;
        std::string text;  // how the report begins
    } cases[] = {
        {"D:\\MEDIA\\NONE.INF", "D:\\MEDIA\\NONE.INF: the INF file cannot be opened: no such file"},
        {"D:\\NOWHERE\\TEST.INF",
         "D:\\NOWHERE\\TEST.INF: the INF file cannot be opened: no such folder"},
        {"d:\\media", "D:\\MEDIA: the INF file cannot be opened: it is a folder"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        lines.clear();
        EXPECT_EQ(toolkit::install::read_inf(k.path, 1, 0), 0);
        auto ev = events("toolkit");
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0]["text"].string.substr(0, k.text.size()), k.text);
    }
}

TEST_F(InfTest, AFailedReadForgetsTheEarlierInf) {
    ASSERT_EQ(toolkit::install::read_inf(inf("[s]\nA.WMF\n").c_str(), 1, 0), 1);
    ASSERT_EQ(toolkit::install::read_inf(inf("A.WMF\n").c_str(), 1, 0), 0);
    EXPECT_EQ(toolkit::install::add_section("s", "D:\\MEDIA\\CLIPART", "C:\\"), 0);
}

TEST_F(InfTest, ANameThatIsNoBare83NameFailsOnlyItsSectionAndWritesNothing) {
    const char* bad[] = {"..\\EVIL.TXT", "C:\\EVIL.TXT", "A/B",    "\\EVIL.TXT", "TOOLONGNAME.TXT",
                         "A.TEXT",       "A B.TXT",      "A*.TXT", "..",         ".HIDDEN",
                         "NAME."};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        toolkit::install::clear();
        lines.clear();
        source("GOOD.WMF", "good");
        std::string path = inf(std::string("[good]\nGOOD.WMF\n[evil]\nGOOD.WMF\n") + name + "\n");
        ASSERT_EQ(toolkit::install::read_inf(path.c_str(), 1, 0), 1);
        auto before = snapshot(tmp.path());
        EXPECT_EQ(toolkit::install::add_section("evil", "D:\\MEDIA\\CLIPART", "C:\\"), 0);
        auto ev = events("toolkit");
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0]["text"].string.rfind("D:\\MEDIA\\TEST.INF:5: ", 0), 0u)
            << ev[0]["text"].string;
        // Not even the section's good file goes in.
        EXPECT_TRUE(toolkit::install::copy_list().items.empty());
        EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
        EXPECT_EQ(snapshot(tmp.path()), before);
    }
}

TEST_F(InfTest, SectionsAreFoundWithoutRegardToCaseAndAMissingOneFails) {
    ASSERT_EQ(toolkit::install::read_inf(inf("[bus01]\nA.WMF\n[GOV02]\nB.WMF\n").c_str(), 1, 0), 1);
    EXPECT_EQ(toolkit::install::add_section("BUS01", "D:\\MEDIA\\CLIPART", "C:\\"), 1);
    EXPECT_EQ(toolkit::install::add_section("gov02", "D:\\MEDIA\\CLIPART", "C:\\"), 1);
    EXPECT_EQ(toolkit::install::add_section("map02", "D:\\MEDIA\\CLIPART", "C:\\"), 0);
    EXPECT_EQ(toolkit::install::copy_list().items.size(), 2u);
    // Neither folder may be missing: there is nowhere to copy from or to.
    EXPECT_EQ(toolkit::install::add_section("bus01", "D:\\MEDIA\\NONE", "C:\\"), 0);
    EXPECT_EQ(toolkit::install::add_section("bus01", "D:\\MEDIA\\CLIPART", "C:\\NONE"), 0);
}

TEST_F(InfTest, WithoutAnInfNoSectionCanBeAdded) {
    EXPECT_EQ(toolkit::install::add_section("bus01", "D:\\MEDIA\\CLIPART", "C:\\"), 0);
    auto ev = events("toolkit");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["text"].string, "no INF file has been read, so no section can be added");
}

}  // namespace
}  // namespace toolkit_test
