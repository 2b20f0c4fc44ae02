#include "browser/collection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/browser/clips.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using browser::Collection;
using test_support::TempDir;

namespace {

std::vector<std::string> section_names(const Collection& c) {
    std::vector<std::string> out;
    for (const auto& s : c.sections) {
        out.push_back(s.name + ":" + std::to_string(s.clips.size()));
    }
    return out;
}

// The collection's own clip-art first, then each folder's, sorted without regard to
// case; folders without metafiles, other files and links are not part of it.
TEST(Collection, SectionsAreItsOwnFilesThenEachFolders) {
    TempDir tmp;
    const std::string pic = browser_test::rectangle(0xFF);
    tmp.file("art/DIR.FLD",
             "My \x01"
             "collection\xE9 of art\r\nsecond line\r\n");
    tmp.file("art/INDEXB.WMF", pic);
    tmp.file("art/indexa.wmf", pic);
    tmp.file("art/README.TXT", "x");
    tmp.file("art/gov01/GOV01A.WMF", pic);
    tmp.file("art/BUS02/B.WMF", pic);
    tmp.file("art/BUS02/A.WMF", pic);
    tmp.file("art/EMPTY/NOTES.TXT", "x");
    tmp.file("outside/SECRET.WMF", pic);
    fs::create_directory_symlink(tmp / "outside", tmp / "art" / "LINKED");
    fs::create_symlink(tmp / "outside" / "SECRET.WMF", tmp / "art" / "LINK.WMF");

    for (const fs::path& p : {tmp / "art", tmp / "art" / "DIR.FLD"}) {
        SCOPED_TRACE(p.string());
        Collection c;
        std::string error;
        ASSERT_TRUE(browser::open_collection(p, c, error)) << error;
        EXPECT_EQ(section_names(c), (std::vector<std::string>{"Clipart:2", "BUS02:2", "gov01:1"}));
        EXPECT_EQ(c.clips[c.sections[0].clips[0]].name, "indexa.wmf");
        EXPECT_EQ(c.clips[c.sections[1].clips[1]].path, tmp / "art" / "BUS02" / "B.WMF");
        EXPECT_EQ(c.title, "My collection\xC3\xA9 of art");
        EXPECT_EQ(c.root, tmp / "art");
        EXPECT_FALSE(c.cut);
    }
}

TEST(Collection, WhatIsNoCollectionIsRefused) {
    TempDir tmp;
    tmp.file("a/X.WMF", "x");
    for (const fs::path& p : {tmp / "none", tmp / "a" / "X.WMF", tmp / "a" / "none" / "DIR.FLD"}) {
        SCOPED_TRACE(p.string());
        Collection c;
        std::string error;
        EXPECT_FALSE(browser::open_collection(p, c, error));
        EXPECT_NE(error.find(p.string()), std::string::npos) << error;
    }
    // A dir.fld that is a link elsewhere gives no title.
    tmp.file("secret", "the first line of another file\n");
    fs::create_symlink(tmp / "secret", tmp / "a" / "DIR.FLD");
    {
        Collection c;
        std::string error;
        ASSERT_TRUE(browser::open_collection(tmp / "a", c, error)) << error;
        EXPECT_EQ(c.title, "a");
    }
    // More sections than are shown: the first ones by the folders' order, and said so.
    {
        const std::string pic = browser_test::rectangle(0xFF);
        for (size_t i = 0; i <= browser::kMaxSections; ++i) {
            fs::create_directories(tmp / "many" / ("S" + std::to_string(i)));
        }
        tmp.file("many/S7/A.WMF", pic);
        Collection c;
        std::string error;
        ASSERT_TRUE(browser::open_collection(tmp / "many", c, error)) << error;
        EXPECT_TRUE(c.cut);
    }
    // A folder of no clip-art is an empty collection, named after its folder.
    Collection c;
    std::string error;
    ASSERT_TRUE(browser::open_collection(tmp.dir("plain"), c, error));
    EXPECT_TRUE(c.sections.empty());
    EXPECT_EQ(c.title, "plain");
}

}  // namespace
