// The source folder's table of files: every name it lists is found, and only those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/host_dir.h"

namespace {

platform::dos::Entry entry(const std::string& name, const std::string& host = "") {
    platform::dos::Entry e;
    e.name = name;
    e.host = host.empty() ? name : host;
    return e;
}

// Enough names that many share a slot and runs of them wrap past the table's end; 16
// names, which would fill a table of the smallest size, still leave empty slots to end a
// search for a name that is not there.
TEST(SourceFiles, FindsEachListedFileAndNothingElse) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 16u, 1000u}) {
        std::vector<platform::dos::Entry> entries;
        for (size_t i = 0; i < count; ++i) {
            entries.push_back(entry("F" + std::to_string(i) + ".WMF"));
        }
        toolkit::host_dir::SourceFiles files(std::move(entries));
        EXPECT_EQ(files.size(), count);
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "F" + std::to_string(i) + ".WMF";
            const platform::dos::Entry* found = files.find(name);
            ASSERT_NE(found, nullptr) << name << " of " << count;
            EXPECT_EQ(found->name, name);
        }
        for (const char* absent : {"F.WMF", "G0.WMF", "F0.WM", ""}) {
            EXPECT_EQ(files.find(absent), nullptr) << absent << " of " << count;
        }
    }
}

// Of two entries of one name the first listed is found; folders and hidden files are no
// files of the folder.
TEST(SourceFiles, TheFirstOfANameIsFoundAndFoldersAndHiddenFilesAreLeftOut) {
    std::vector<platform::dos::Entry> entries{entry("A.WMF", "a.wmf"), entry("A.WMF", "A.WMF"),
                                              entry("SUB"), entry("B.WMF"), entry("C.WMF")};
    entries[2].directory = true;
    entries[4].hidden = true;
    toolkit::host_dir::SourceFiles files(std::move(entries));
    EXPECT_EQ(files.size(), 3u);
    ASSERT_NE(files.find("A.WMF"), nullptr);
    EXPECT_EQ(files.find("A.WMF")->host, "a.wmf");
    EXPECT_NE(files.find("B.WMF"), nullptr);
    EXPECT_EQ(files.find("SUB"), nullptr);
    EXPECT_EQ(files.find("C.WMF"), nullptr);
    EXPECT_EQ(toolkit::host_dir::SourceFiles().find("A.WMF"), nullptr);
}

}  // namespace
