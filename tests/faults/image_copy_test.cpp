// Files copied out of a disk image by plain reads (the kernel's copy refused, as between
// some pairs of file systems): a file inside the image ends where its size says, so that
// a read that gets a single byte is the file's last, not an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/faults/install_fixture.h"
#include "tests/platform/dos/images/image_tools.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using faults::Install;
using faults::kAskPath;

namespace {

TEST(ImageCopy, OneByteFilesReadFromAnImageArriveWhole) {
    if (!faults::installs_end_to_end()) {
        GTEST_SKIP() << "this build does not run an installation end to end yet";
    }
    if (std::string missing = image_tools::missing_tool({"mkfs.fat", "mcopy", "mmd"});
        !missing.empty()) {
        GTEST_SKIP() << missing << " is not installed";
    }
    Install in(1, 1);  // every file of the collection one byte long
    std::map<std::string, std::string> files{
        {"CLIP300.INF", test_support::read_file(in.medium / "clip300.inf")}, {"CLIPART/", ""}};
    for (const auto& e : fs::directory_iterator(in.medium / "clipart")) {
        files["CLIPART/" + e.path().filename().string()] = test_support::read_file(e.path());
    }
    const fs::path image = in.box.root() / "clipart.img";
    ASSERT_TRUE(image_tools::make_fat(image, {}, 8192, files));
    auto env = in.env("call=copy_file_range,errno=EXDEV,path=" + image.string(),
                      std::string(kAskPath) + "box no\n");
    faults::Output o = faults::Child(CLIPSETUP_EXE, {image.string()}, env, in.box.root()).wait();
    EXPECT_EQ(o.code, 0) << o.err << test_support::read_file(in.box.root() / "transcript.jsonl");
    EXPECT_FALSE(faults::fault_log(in.log).empty()) << "the kernel's copy was never refused";
    EXPECT_EQ(in.missing_files(), std::vector<std::string>{});
    EXPECT_EQ(in.wrong_files(), std::vector<std::string>{});
    EXPECT_EQ(in.temporaries(), std::vector<std::string>{});
}

}  // namespace
