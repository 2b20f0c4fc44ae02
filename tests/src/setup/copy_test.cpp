// The copy procedure against the fake toolkit: the order of its calls, the paths it
// builds, how it maps the toolkit's results, and its two work buffers.
#include "src/setup/copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/global_memory.h"
#include "src/config/install_state.h"
#include "src/config/sections.h"
#include "src/support/far_heap.h"
#include "tests/src/program_fixture.h"
#include "tests/support/fake_toolkit.h"

namespace {

using test_support::FakeToolkit;
using Calls = std::vector<std::string>;

const std::vector<std::string> kRows15To26 = {"bus10", "bus11", "bus12", "bus13",
                                              "gov02", "gov03", "map02", "gen03",
                                              "gen04", "gen05", "bus09", "clipart"};

class CopyTest : public test_support::ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        std::memset(SectionTable, 0, sizeof SectionTable);
        BuildSectionTable();
        std::memset(&CostArea1, 0, sizeof CostArea1);
        std::memset(&CostArea2, 0, sizeof CostArea2);
        std::memset(&CostArea3, 0, sizeof CostArea3);
        toolkit = &FakeToolkit::install();
    }

    // Runs the copy as the sequencer does, with InstallState's own buffers.
    INT16 copy(const char* inf, const char* source, const char* dest) {
        std::strcpy(InstallState.InfName, inf);
        std::strcpy(InstallState.SourceDir, source);
        std::strcpy(InstallState.DestDir, dest);
        return CopyInstallFiles(InstallState.InfName, InstallState.SourceDir, InstallState.DestDir);
    }

    // The section names handed to the copy list, with their source and destination.
    Calls added() const {
        Calls out;
        for (const std::string& c : toolkit->calls) {
            if (c.rfind("MSCOMSTF 140 ", 0) == 0)
                out.push_back(c.substr(13));
        }
        return out;
    }

    FakeToolkit* toolkit = nullptr;
};

// Every row, every segment's accounting: what a leaked or doubly released block changes.
struct HeapState {
    std::vector<HEAPDESC> rows;
    bool operator==(const HeapState& o) const {
        if (rows.size() != o.rows.size())
            return false;
        for (size_t i = 0; i < rows.size(); i++) {
            if (std::memcmp(&rows[i], &o.rows[i], sizeof rows[i]) != 0)
                return false;
        }
        return true;
    }
};
HeapState heap_state() {
    HeapState s;
    for (INT16 i = 0; i < FarHeapRowsInUse(); i++)
        s.rows.push_back(*FarHeapRow(i));
    return s;
}
int blocks_in_use() {
    int n = 0;
    for (INT16 i = 0; i < FarHeapRowsInUse(); i++)
        n += FarHeapRow(i)->BlocksInUse;
    return n;
}

TEST_F(CopyTest, Clip200CreatesEachSubFolderJustBeforeItsSectionAndAddsClipartLast) {
    EXPECT_EQ(copy("clip200.inf", "D:\\CD", "C:\\CLIPART"), CR_OK);
    Calls expected = {"MSCOMSTF 133 D:\\CD\\clip200.inf 1 0", "MSINSSTF 8 C:\\CLIPART 1",
                      "MSINSSTF 59 C:\\CLIPART"};
    for (const std::string& s : kRows15To26) {
        if (s == "clipart") {
            expected.push_back("MSCOMSTF 140 clipart D:\\CD\\clipart C:\\CLIPART");
        } else {
            expected.push_back("MSINSSTF 8 C:\\CLIPART\\" + s + " 1");
            expected.push_back("MSCOMSTF 140 " + s + " D:\\CD\\clipart C:\\CLIPART\\" + s);
        }
    }
    expected.insert(expected.end(), {"MSINSSTF 49", "MSSHLSTF 7", "MSINSSTF 35 17185"});
    EXPECT_EQ(toolkit->calls, expected);

    // The three areas, in their fixed order, untouched by the program.
    ASSERT_EQ(toolkit->cost_areas.size(), 1u);
    EXPECT_EQ(toolkit->cost_areas[0][0], &CostArea1);
    EXPECT_EQ(toolkit->cost_areas[0][1], &CostArea2);
    EXPECT_EQ(toolkit->cost_areas[0][2], &CostArea3);
    const COSTAREA zero{};
    for (const COSTAREA* a : {&CostArea1, &CostArea2, &CostArea3})
        EXPECT_EQ(std::memcmp(a, &zero, sizeof zero), 0);

    // The arguments are read, never written.
    EXPECT_STREQ(InstallState.InfName, "clip200.inf");
    EXPECT_STREQ(InstallState.SourceDir, "D:\\CD");
    EXPECT_STREQ(InstallState.DestDir, "C:\\CLIPART");
}

TEST_F(CopyTest, InfNameSelectsTheSectionsAddedAndClipartGoesIntoTheDestinationItself) {
    std::vector<std::string> clip300 = {"bus01", "bus02", "bus03",  "bus04", "bus05",
                                        "bus06", "bus07", "bus08",  "gov01", "map01",
                                        "gen01", "gen02", "clipart"};
    std::vector<std::string> clip500 = clip300;
    clip500.insert(clip500.end(), kRows15To26.begin(), kRows15To26.end());
    struct Case {
        const char* inf;
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {"clip300.inf", clip300},     {"CLIP300.INF", clip300},  // as a directory search spells it
        {"clip500.inf", clip500},  // "clipart" twice, after gen02 and at the end
        {"clip200.inf", kRows15To26}, {"clipart.inf", {}},      {"setup.inf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inf);
        toolkit = &FakeToolkit::install();
        EXPECT_EQ(copy(c.inf, "D:\\", "C:\\CLIPART"), CR_OK);
        Calls expected, folders = {"MSINSSTF 8 C:\\CLIPART 1"};
        for (const std::string& s : c.sections) {
            if (s == "clipart") {
                expected.push_back("clipart D:\\clipart C:\\CLIPART");
            } else {
                expected.push_back(s + " D:\\clipart C:\\CLIPART\\" + s);
                folders.push_back("MSINSSTF 8 C:\\CLIPART\\" + s + " 1");
            }
        }
        EXPECT_EQ(added(), expected);
        Calls made;
        for (const std::string& call : toolkit->calls) {
            if (call.rfind("MSINSSTF 8 ", 0) == 0)
                made.push_back(call);
        }
        EXPECT_EQ(made, folders);
        // The cost query and the copy run even on an empty list.
        ASSERT_GE(toolkit->calls.size(), 3u);
        EXPECT_EQ(Calls(toolkit->calls.end() - 3, toolkit->calls.end()),
                  (Calls{"MSINSSTF 49", "MSSHLSTF 7", "MSINSSTF 35 17185"}));
    }
}

// The transcript shows each routine with its arguments and result, as it does for the
// real toolkit.
TEST_F(CopyTest, CallsReachTheTranscriptWithArgumentsAndResults) {
    toolkit->cost.fixed = -1;
    toolkit->copy_files.fixed = 48;
    EXPECT_EQ(copy("clipart.inf", "D:\\", "C:\\CLIPART"), CR_INCOMPLETE);
    std::vector<std::string> seen;
    for (const auto& e : events("call"))
        seen.push_back(e["lib"].string + " " + std::to_string(e["ord"].integer()) + " " +
                       e["args"].dump() + " " + e["result"].dump());
    EXPECT_EQ(seen, (Calls{R"(MSCOMSTF 133 ["D:\\clipart.inf",1,0] 1)",
                           R"(MSINSSTF 8 ["C:\\CLIPART",1] 1)", R"(MSINSSTF 59 ["C:\\CLIPART"] 1)",
                           "MSINSSTF 49 [null,null,null] -1", "MSSHLSTF 7 [] 17185",
                           "MSINSSTF 35 [17185] 48"}));
}

TEST_F(CopyTest, UnrecognisedInfStillReadsTestsCostsAndCopies) {
    EXPECT_EQ(copy("clipart.inf", "D:\\", "C:\\CLIPART"), CR_OK);
    EXPECT_EQ(toolkit->calls,
              (Calls{"MSCOMSTF 133 D:\\clipart.inf 1 0", "MSINSSTF 8 C:\\CLIPART 1",
                     "MSINSSTF 59 C:\\CLIPART", "MSINSSTF 49", "MSSHLSTF 7", "MSINSSTF 35 17185"}));
}

// The rows follow the install record's INF name; the argument only names the file to read.
TEST_F(CopyTest, RowsFollowTheInstallRecordNotTheInfArgument) {
    std::strcpy(InstallState.InfName, "clip200.inf");
    EXPECT_EQ(CopyInstallFiles("clip300.inf", "D:\\", "C:\\CLIPART"), CR_OK);
    EXPECT_EQ(toolkit->calls.at(0), "MSCOMSTF 133 D:\\clip300.inf 1 0");
    ASSERT_EQ(added().size(), kRows15To26.size());
    EXPECT_EQ(added().front(), "bus10 D:\\clipart C:\\CLIPART\\bus10");
}

TEST_F(CopyTest, TrailingBackslashesGiveSingleBackslashes) {
    EXPECT_EQ(copy("clip200.inf", "D:\\CD\\", "C:\\CLIPART\\"), CR_OK);
    EXPECT_EQ(toolkit->calls.at(0), "MSCOMSTF 133 D:\\CD\\clip200.inf 1 0");
    EXPECT_EQ(toolkit->calls.at(3), "MSINSSTF 8 C:\\CLIPART\\bus10 1");
    EXPECT_EQ(added().front(), "bus10 D:\\CD\\clipart C:\\CLIPART\\bus10");
    // The destination itself is passed as given.
    EXPECT_EQ(added().back(), "clipart D:\\CD\\clipart C:\\CLIPART\\");
}

TEST_F(CopyTest, CostAndCopyResultsMapToCopyResults) {
    struct Case {
        LONG cost;
        INT16 copied;
        INT16 result;
        bool copies;
    };
    const Case cases[] = {
        {0, 0, CR_OK, true},
        {-1, 0, CR_OK, true},  // a negative cost is not an error
        {-70000, 0, CR_OK, true},
        {1, 0, CR_NO_SPACE, false},
        {65536, 0, CR_NO_SPACE, false},  // a shortage beyond 16 bits still stops the copy
        {0, 48, CR_INCOMPLETE, true},
        {0, 47, CR_COPY_FAILED, true},
        {0, 49, CR_COPY_FAILED, true},
        {0, 1, CR_COPY_FAILED, true},
        {0, -5, CR_OK, true},
        {0, -32768, CR_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cost " << c.cost << ", copy " << c.copied);
        toolkit = &FakeToolkit::install();
        toolkit->cost.fixed = c.cost;
        toolkit->copy_files.fixed = c.copied;
        EXPECT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), c.result);
        EXPECT_EQ(toolkit->calls.back(), c.copies ? "MSINSSTF 35 17185" : "MSINSSTF 49");
    }
}

TEST_F(CopyTest, CopyUsesTheToolkitHandleItAsksFor) {
    toolkit->toolkit_handle = 7;
    EXPECT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), CR_OK);
    EXPECT_EQ(toolkit->calls.back(), "MSINSSTF 35 7");
}

// A failing step returns its code at once: the calls are the successful run's, cut after
// the one that failed. The work buffers go back to the far heap every time.
TEST_F(CopyTest, EachFailureStopsAtOnceAndReleasesTheWorkBuffers) {
    ASSERT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), CR_OK);
    const Calls full = toolkit->calls;

    // A block of its own keeps the heap's segment, so its accounting can be compared.
    LPVOID keeper = MemAlloc(16);
    ASSERT_NE(keeper, nullptr);
    const HeapState before = heap_state();

    struct Case {
        const char* what;
        void (*fail)(FakeToolkit&);
        INT16 result;
        size_t calls;  // how many of the full run's calls are made
    };
    const Case cases[] = {
        {"reading the INF", [](FakeToolkit& t) { t.read_inf.fixed = 0; }, CR_INF_OPEN, 1},
        {"making the destination", [](FakeToolkit& t) { t.create_dir.next = {0}; }, CR_MAKE_DIR, 2},
        {"testing the destination", [](FakeToolkit& t) { t.dir_writable.fixed = 0; },
         CR_NOT_WRITABLE, 3},
        {"making the first sub-folder",
         [](FakeToolkit& t) {
             t.create_dir.next = {1, 0};
         },
         CR_MAKE_DIR, 4},
        {"making the third sub-folder",
         [](FakeToolkit& t) {
             t.create_dir.next = {1, 1, 1, 0};
         },
         CR_MAKE_DIR, 8},
        {"adding the first section", [](FakeToolkit& t) { t.add_section.next = {0}; },
         CR_BAD_SECTION, 5},
        {"adding clipart, the last section",
         [](FakeToolkit& t) {
             t.add_section.answer = [](const std::vector<std::string>& a) {
                 return INT16(a.at(0) == "clipart" ? 0 : 1);
             };
         },
         CR_BAD_SECTION, full.size() - 3},
        {"the cost", [](FakeToolkit& t) { t.cost.fixed = 2; }, CR_NO_SPACE, full.size() - 2},
        {"the copy", [](FakeToolkit& t) { t.copy_files.fixed = 3; }, CR_COPY_FAILED, full.size()},
        {"nothing", [](FakeToolkit&) {}, CR_OK, full.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toolkit = &FakeToolkit::install();
        c.fail(*toolkit);
        EXPECT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), c.result);
        EXPECT_EQ(toolkit->calls, Calls(full.begin(), full.begin() + c.calls));
        EXPECT_TRUE(heap_state() == before);
    }
    EXPECT_EQ(MemFree(keeper), 0);
}

TEST_F(CopyTest, WorkBuffersComeFromTheFarHeapWhileTheListIsBuilt) {
    LPVOID keeper = MemAlloc(16);
    ASSERT_NE(keeper, nullptr);
    std::vector<int> during;
    toolkit->add_section.answer = [&during](const std::vector<std::string>&) {
        during.push_back(blocks_in_use());
        return INT16(1);
    };
    EXPECT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), CR_OK);
    ASSERT_EQ(during.size(), kRows15To26.size());
    EXPECT_EQ(during.front(), 3);
    EXPECT_EQ(blocks_in_use(), 1);
    EXPECT_EQ(MemFree(keeper), 0);
}

// Without its buffers the copy starts nothing and reports the general installation error;
// a buffer it did get goes back.
TEST_F(CopyTest, FailedWorkBufferCallsNothingAndIsAnError) {
    using platform::memory::testing::fail_alloc;

    fail_alloc(1);  // the heap's table, so the first buffer
    EXPECT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), CR_INF_OPEN);
    EXPECT_TRUE(toolkit->calls.empty());
    fail_alloc(0);

    // A segment with room for exactly one buffer: the second needs a new segment.
    LPVOID filler = FarHeapAlloc(4010);
    ASSERT_NE(filler, nullptr);
    const HeapState before = heap_state();
    ASSERT_EQ(before.rows.size(), 1u);
    ASSERT_EQ(before.rows[0].FreeBytes, 82);
    fail_alloc(1);
    EXPECT_EQ(copy("clip200.inf", "D:\\", "C:\\CLIPART"), CR_INF_OPEN);
    fail_alloc(0);
    EXPECT_TRUE(toolkit->calls.empty());
    EXPECT_TRUE(heap_state() == before);
}

std::string path_of(const char* head, size_t length) {
    std::string p = head;
    p.resize(length, 'A');
    return p;
}

// A join that would not fit in a path buffer would be cut to another folder's name, which
// the toolkit would create and fill; such a path never reaches the toolkit.
TEST_F(CopyTest, PathsThatWouldBeCutAreRefusedBeforeTheToolkitSeesThem) {
    struct Case {
        std::string inf, source, dest;
        INT16 result;
        Calls calls;  // the prefix of calls made
    };
    const std::string dest71 = path_of("C:\\", 71), dest72 = path_of("C:\\", 72);
    const std::string src65 = path_of("D:\\", 65), src66 = path_of("D:\\", 66);
    const std::string src70 = path_of("D:\\", 70);
    const std::string dest72slash = path_of("C:\\", 71) + "\\";
    const Case cases[] = {
        // "\clip200.inf" is 12 characters: 65 + 12 fit in 77, 66 + 12 do not.
        {"clip200.inf", src65, "C:\\X", CR_OK, {"MSCOMSTF 133 " + src65 + "\\clip200.inf 1 0"}},
        {"clip200.inf", src66, "C:\\X", CR_INF_OPEN, {}},
        // "\bus10" is 6 characters.
        {"clip200.inf",
         "D:\\",
         dest71,
         CR_OK,
         {"MSCOMSTF 133 D:\\clip200.inf 1 0", "MSINSSTF 8 " + dest71 + " 1",
          "MSINSSTF 59 " + dest71, "MSINSSTF 8 " + dest71 + "\\bus10 1"}},
        {"clip200.inf",
         "D:\\",
         dest72,
         CR_MAKE_DIR,
         {"MSCOMSTF 133 D:\\clip200.inf 1 0", "MSINSSTF 8 " + dest72 + " 1",
          "MSINSSTF 59 " + dest72}},
        // A backslash already there is not added again: 72 + "bus10" fit.
        {"clip200.inf",
         "D:\\",
         dest72slash,
         CR_OK,
         {"MSCOMSTF 133 D:\\clip200.inf 1 0", "MSINSSTF 8 " + dest72slash + " 1",
          "MSINSSTF 59 " + dest72slash, "MSINSSTF 8 " + dest72slash + "bus10 1"}},
        // "\clipart" is 8 characters; a short INF name lets the source reach the loop.
        {"a.inf",
         src70,
         "C:\\X",
         CR_BAD_SECTION,
         {"MSCOMSTF 133 " + src70 + "\\a.inf 1 0", "MSINSSTF 8 C:\\X 1", "MSINSSTF 59 C:\\X",
          "MSINSSTF 8 C:\\X\\bus10 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.dest);
        toolkit = &FakeToolkit::install();
        std::strcpy(InstallState.InfName, "clip200.inf");
        EXPECT_EQ(CopyInstallFiles(c.inf.c_str(), c.source.c_str(), c.dest.c_str()), c.result);
        if (c.result == CR_OK) {
            ASSERT_GE(toolkit->calls.size(), c.calls.size());
            EXPECT_EQ(Calls(toolkit->calls.begin(), toolkit->calls.begin() + c.calls.size()),
                      c.calls);
        } else {
            EXPECT_EQ(toolkit->calls, c.calls);
        }
    }
}

}  // namespace
