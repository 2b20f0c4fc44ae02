#include "src/support/far_heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/global_memory.h"
#include "platform/win16.h"
#include "src/support/speaker.h"

namespace {

class FarHeapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        FarHeapReset();
        platform::transcript::set_sink(
            [this](const std::string& line) { events_.push_back(line); });
    }
    void TearDown() override { platform::transcript::set_sink(nullptr); }

    static WORD word_at(const HEAPDESC* row, WORD offset) {
        const BYTE* p = static_cast<const BYTE*>(MAKELP(row->Selector, offset));
        return static_cast<WORD>(p[0] | (p[1] << 8));
    }

    // Rows and every segment's bytes, to see that a rejected release changed nothing.
    static std::string heap_image() {
        std::string image;
        for (INT16 i = 0; i < FarHeapRowsInUse(); i++) {
            const HEAPDESC* row = FarHeapRow(i);
            image.append(reinterpret_cast<const char*>(row), sizeof *row);
            if (row->Selector != 0)
                image.append(static_cast<const char*>(MAKELP(row->Selector, 0)), row->SegSize);
        }
        return image;
    }

    int tone_events() const {
        int n = 0;
        for (const auto& line : events_)
            n += line.find("\"ev\":\"tone\"") != std::string::npos;
        return n;
    }

    std::vector<std::string> events_;
};

TEST_F(FarHeapTest, FirstSmallRequestBuildsTableAndSegment) {
    LPVOID p = FarHeapAlloc(10);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(FarHeapTable(), nullptr);
    ASSERT_EQ(FarHeapRowsInUse(), 1);
    const HEAPDESC* row = FarHeapRow(0);
    EXPECT_EQ(SELECTOROF(p), row->Selector);
    EXPECT_EQ(OFFSETOF(p), 2);
    EXPECT_EQ(row->SegSize, 4096);
    EXPECT_EQ(row->FreeBytes, 4092 - 10);
    EXPECT_EQ(row->BlocksInUse, 1);
    EXPECT_EQ(word_at(row, 0), 10);         // in use
    EXPECT_EQ(word_at(row, 12), 4080 | 1);  // the free rest
    EXPECT_EQ(word_at(row, 4094), 0);       // end marker
    EXPECT_EQ(FarHeapCurrentRow(), 0);
    EXPECT_EQ(FarHeapBlockHeader(p), 10);
    EXPECT_EQ(FarHeapRow(1), nullptr);
}

TEST_F(FarHeapTest, LargeRequestGetsItsOwnSegmentReleasedWithItAndTheRowIsReused) {
    LPVOID big = FarHeapAlloc(5000);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(FarHeapRowsInUse(), 2);
    EXPECT_EQ(FarHeapRow(0)->SegSize, 4096);
    EXPECT_EQ(FarHeapRow(0)->BlocksInUse, 0);
    EXPECT_EQ(FarHeapRow(1)->SegSize, 5004);
    EXPECT_EQ(SELECTOROF(big), FarHeapRow(1)->Selector);
    EXPECT_EQ(FarHeapCurrentRow(), 1);

    // The full table scan finds room in row 0 and makes it current.
    LPVOID small = FarHeapAlloc(10);
    EXPECT_EQ(SELECTOROF(small), FarHeapRow(0)->Selector);
    EXPECT_EQ(FarHeapCurrentRow(), 0);

    EXPECT_EQ(FarHeapFree(big), 1);
    EXPECT_EQ(FarHeapRow(1)->Selector, 0);
    EXPECT_NE(FarHeapRow(0)->Selector, 0);
    EXPECT_FALSE(IsHeapPointer(big));
    EXPECT_TRUE(IsHeapPointer(small));

    LPVOID next = FarHeapAlloc(6000);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(FarHeapRowsInUse(), 2);
    EXPECT_EQ(FarHeapRow(1)->SegSize, 6004);
    EXPECT_EQ(SELECTOROF(next), FarHeapRow(1)->Selector);
}

TEST_F(FarHeapTest, FreeBlockIsSplitOnlyWhenLargerThanTheRoundedRequest) {
    struct Case {
        WORD request;
        WORD header;    // the block handed out
        int remainder;  // header of the free rest after it, -1 for none
    };
    const Case cases[] = {
        {100, 100, -1},   // exact fit: handed out whole
        {98, 98, 0 | 1},  // two bytes larger: a free block of 0 bytes
        {97, 98, 0 | 1},  // odd requests round up to even
        {90, 90, 8 | 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        platform::reset_system();
        FarHeapReset();
        LPVOID a = FarHeapAlloc(100);
        LPVOID keep = FarHeapAlloc(10);
        FarHeapFree(a);
        const HEAPDESC* row = FarHeapRow(0);
        WORD freeBefore = row->FreeBytes;

        LPVOID p = FarHeapAlloc(c.request);
        EXPECT_EQ(p, a);
        EXPECT_EQ(word_at(row, 0), c.header);
        if (c.remainder >= 0) {
            EXPECT_EQ(word_at(row, 2 + c.header), c.remainder);
        }
        EXPECT_EQ(word_at(row, 102), 10);  // the next block is untouched
        EXPECT_EQ(row->FreeBytes, freeBefore - c.header);
        EXPECT_EQ(row->BlocksInUse, 2);
        EXPECT_EQ(OFFSETOF(keep), 104);
    }
}

TEST_F(FarHeapTest, AdjacentFreeBlocksMergeOnlyWhenASearchNeedsThem) {
    LPVOID a = FarHeapAlloc(100);
    LPVOID b = FarHeapAlloc(100);
    LPVOID c = FarHeapAlloc(10);
    const HEAPDESC* row = FarHeapRow(0);
    FarHeapFree(a);
    FarHeapFree(b);
    EXPECT_EQ(word_at(row, 0), 100 | 1);
    EXPECT_EQ(word_at(row, 102), 100 | 1);

    LPVOID p = FarHeapAlloc(150);
    EXPECT_EQ(p, a);
    EXPECT_EQ(word_at(row, 0), 150);
    EXPECT_EQ(word_at(row, 152), 50 | 1);
    EXPECT_EQ(word_at(row, 204), 10);
    EXPECT_EQ(OFFSETOF(c), 206);
}

// A release counts its bytes back, and a request the current segment cannot serve goes to
// the first segment, in table order, that can.
TEST_F(FarHeapTest, ReleaseCountsBackAndSegmentsAreSearchedInTableOrder) {
    LPVOID blocks[6];
    for (LPVOID& b : blocks) {
        b = FarHeapAlloc(2000);  // two fill each 4096-byte segment
        ASSERT_NE(b, nullptr);
    }
    ASSERT_EQ(FarHeapRowsInUse(), 3);
    ASSERT_EQ(FarHeapCurrentRow(), 2);
    for (INT16 i = 0; i < 3; i++)
        ASSERT_EQ(FarHeapRow(i)->FreeBytes, 92) << i;

    ASSERT_TRUE(FarHeapFree(blocks[0]));
    ASSERT_TRUE(FarHeapFree(blocks[2]));
    EXPECT_EQ(FarHeapRow(0)->FreeBytes, 2092);
    EXPECT_EQ(FarHeapRow(1)->FreeBytes, 2092);

    LPVOID p = FarHeapAlloc(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SELECTOROF(p), FarHeapRow(0)->Selector);
    EXPECT_EQ(FarHeapCurrentRow(), 0);
}

// Requests just past what a minimum segment holds, odd ones included, get a segment of
// their own that holds them.
TEST_F(FarHeapTest, RequestsPastAMinimumSegmentGetOneThatHoldsThem) {
    for (WORD n : {WORD(4093), WORD(4094), WORD(4100), WORD(5001)}) {
        SCOPED_TRACE(n);
        platform::reset_system();
        FarHeapReset();
        LPVOID p = FarHeapAlloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(FarHeapBlockHeader(p), n);
    }
}

// A release is refused when the segment has no block in use or the header claims bytes
// past the segment's end: either means the pointer was never handed out as it stands.
TEST_F(FarHeapTest, ReleaseOfWhatWasNeverHandedOutIsRefused) {
    // The first request builds the first segment and, too large for it, one of its own:
    // the first segment stays, empty.
    ASSERT_NE(FarHeapAlloc(5000), nullptr);
    ASSERT_EQ(FarHeapRow(0)->BlocksInUse, 0);
    EXPECT_FALSE(FarHeapFree(MAKELP(FarHeapRow(0)->Selector, 2)));

    for (WORD past : {WORD(2), WORD(4)}) {
        SCOPED_TRACE(past);
        LPVOID a = FarHeapAlloc(10);
        ASSERT_EQ(SELECTOROF(a), FarHeapRow(0)->Selector);
        BYTE* header = static_cast<BYTE*>(a) - 2;
        WORD claim = (WORD)(FarHeapRow(0)->SegSize - OFFSETOF(a) + past - 2);
        header[0] = LOBYTE(claim);
        header[1] = HIBYTE(claim);
        std::string before = heap_image();
        EXPECT_FALSE(FarHeapFree(a));
        EXPECT_EQ(heap_image(), before);
        header[0] = 10;
        header[1] = 0;
        ASSERT_TRUE(FarHeapFree(a));
    }
}

TEST_F(FarHeapTest, SecondFarHeapFreeOfABlockIsRefused) {
    // Counting one block twice would give back the segment under the other block.
    LPVOID a = FarHeapAlloc(10);
    LPVOID b = FarHeapAlloc(10);
    EXPECT_EQ(FarHeapFree(a), 1);
    EXPECT_EQ(FarHeapFree(a), 0);
    EXPECT_EQ(FarHeapRow(0)->BlocksInUse, 1);
    EXPECT_TRUE(IsHeapPointer(b));
    int local = 0;
    EXPECT_EQ(FarHeapFree(&local), 0);
    EXPECT_EQ(FarHeapFree(nullptr), 0);
}

TEST_F(FarHeapTest, MemAllocZeroesTheDataAndEndsInTheGuard) {
    struct Case {
        WORD len;
        WORD block;
    };
    for (const Case c : {Case{5, 8}, Case{6, 8}, Case{1, 4}, Case{200, 202}}) {
        SCOPED_TRACE(c.len);
        BYTE* p = static_cast<BYTE*>(MemAlloc(c.len));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(FarHeapBlockHeader(p), c.block);
        for (WORD i = 0; i < c.len; i++)
            ASSERT_EQ(p[i], 0) << i;
        EXPECT_EQ(p[c.block - 2], 0xAB);
        EXPECT_EQ(p[c.block - 1], 0xCD);
    }
}

TEST_F(FarHeapTest, MemFreeOverwritesTheGuardAndReleases) {
    BYTE* p = static_cast<BYTE*>(MemAlloc(5));
    LPVOID keep = MemAlloc(5);
    EXPECT_EQ(MemFree(p), 0);
    EXPECT_EQ(p[6], 0x54);
    EXPECT_EQ(p[7], 0x32);
    EXPECT_EQ(FarHeapBlockHeader(p), 8 | 1);
    EXPECT_EQ(FarHeapRow(0)->BlocksInUse, 1);
    EXPECT_EQ(tone_events(), 0);
    EXPECT_EQ(MemFree(keep), 0);
    EXPECT_EQ(FarHeapRow(0)->Selector, 0);  // its last block took the segment with it
}

TEST_F(FarHeapTest, RejectedMemFreeSoundsTheToneAndChangesNothing) {
    BYTE* p = static_cast<BYTE*>(MemAlloc(5));
    BYTE* q = static_cast<BYTE*>(MemAlloc(20));
    ASSERT_EQ(MemFree(p), 0);
    int local = 0;
    struct Case {
        const char* what;
        void* ptr;
    };
    const Case cases[] = {
        {"released twice", p},
        {"null", nullptr},
        {"not heap memory", &local},
        {"inside a block", q + 4},
        {"past the end of a segment", static_cast<BYTE*>(MAKELP(SELECTOROF(q), 4094))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        std::string before = heap_image();
        EXPECT_EQ(MemFree(c.ptr), MEMFREE_REJECTED);
        EXPECT_EQ(heap_image(), before);
        ASSERT_EQ(tone_events(), 1);
        for (const auto& line : events_) {
            if (line.find("\"tone\"") != std::string::npos) {
                EXPECT_NE(line.find("\"divisor\":595"), std::string::npos) << line;
            }
        }
    }
    EXPECT_EQ(inp(0x61) & 0x03, 0);  // the speaker is off again

    // A block whose segment went back to KERNEL is refused as well.
    ASSERT_EQ(MemFree(q), 0);
    EXPECT_EQ(MemFree(q), MEMFREE_REJECTED);
}

TEST_F(FarHeapTest, OversizeAndEmptyRequestsFail) {
    EXPECT_EQ(FarHeapAlloc(65531), nullptr);
    EXPECT_EQ(FarHeapAlloc(65535), nullptr);
    EXPECT_EQ(MemAlloc(65529), nullptr);
    EXPECT_EQ(MemAlloc(0), nullptr);

    LPVOID p = FarHeapAlloc(65530);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FarHeapRow(FarHeapCurrentRow())->SegSize, 65534);
    BYTE* m = static_cast<BYTE*>(MemAlloc(65528));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[65528], 0xAB);
}

TEST_F(FarHeapTest, FullTableFailsWithoutDamageAndRecoversWhenARowFrees) {
    std::vector<LPVOID> big;
    for (int i = 1; i < HEAP_TABLE_ROWS; i++) {
        LPVOID p = FarHeapAlloc(5000);
        ASSERT_NE(p, nullptr) << i;
        big.push_back(p);
    }
    ASSERT_EQ(FarHeapRowsInUse(), HEAP_TABLE_ROWS);

    EXPECT_EQ(FarHeapAlloc(5000), nullptr);
    EXPECT_EQ(FarHeapCurrentRow(), -1);
    EXPECT_EQ(FarHeapRowsInUse(), HEAP_TABLE_ROWS);
    LPVOID small = FarHeapAlloc(10);  // row 0 still has room
    EXPECT_EQ(SELECTOROF(small), FarHeapRow(0)->Selector);

    EXPECT_EQ(FarHeapFree(big[500]), 1);
    LPVOID again = FarHeapAlloc(5000);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(SELECTOROF(again), FarHeapRow(501)->Selector);
    EXPECT_EQ(FarHeapRowsInUse(), HEAP_TABLE_ROWS);
}

TEST_F(FarHeapTest, MemoryThatCannotBeHadFailsThisRequestOnly) {
    using platform::memory::testing::fail_alloc;
    fail_alloc(1);  // the table
    EXPECT_EQ(FarHeapAlloc(10), nullptr);
    EXPECT_EQ(FarHeapTable(), nullptr);
    ASSERT_NE(FarHeapAlloc(10), nullptr);
    EXPECT_EQ(FarHeapRowsInUse(), 1);

    platform::reset_system();
    FarHeapReset();
    fail_alloc(2);  // the first segment: the next request creates one of its own
    EXPECT_EQ(FarHeapAlloc(10), nullptr);
    ASSERT_NE(FarHeapTable(), nullptr);
    EXPECT_EQ(FarHeapRowsInUse(), 0);
    LPVOID p = FarHeapAlloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FarHeapRowsInUse(), 1);
    EXPECT_EQ(FarHeapRow(0)->SegSize, 4096);
    EXPECT_EQ(OFFSETOF(p), 2);

    fail_alloc(1);  // a further segment
    EXPECT_EQ(FarHeapAlloc(5000), nullptr);
    EXPECT_EQ(FarHeapCurrentRow(), -1);
    EXPECT_EQ(FarHeapRowsInUse(), 1);
    ASSERT_NE(FarHeapAlloc(5000), nullptr);
    EXPECT_EQ(FarHeapRowsInUse(), 2);
    EXPECT_NE(MemAlloc(10), nullptr);
}

TEST_F(FarHeapTest, ToneWaitCountsDownByDuration) {
    struct Case {
        WORD duration;
        DWORD passes;
    };
    for (const Case c :
         {Case{0, 0}, Case{100, 25500}, Case{500, 65536}, Case{1100, 131072 + 25500}})
        EXPECT_EQ(SpeakerWait(c.duration), c.passes) << c.duration;
}

}  // namespace
