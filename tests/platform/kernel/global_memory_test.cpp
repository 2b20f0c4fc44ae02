/*
 * Exercises the platform's 16-bit style global heap through its public calls: sizes, fill, lock
 * counts, handles, selectors, forced failures and the limit of the table. Handles, selectors and
 * pointers name the same blocks, and the tests convert between them and expect 0 or null once a
 * block is gone. The heap is state shared by the whole process, so the fixture resets the system
 * before and after each test. That is why the exact live-block counts hold and why tests may leave
 * their blocks unfreed.
 */
#include "platform/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/system.h"
#include "platform/kernel/kernel.h"

namespace {

using platform::memory::testing::fail_alloc;
using platform::memory::testing::live_blocks;

class GlobalMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::reset_system(); }
    void TearDown() override { platform::reset_system(); }
};

TEST_F(GlobalMemoryTest, SizesAndFill) {
    struct Case {
        // The limit is one 64K segment: 65536 bytes are granted and 65537 refused, as is a request
        // for no bytes. 0xFFFFFFFF catches size arithmetic that would wrap to something small.
        UINT flags;
        DWORD bytes;
        bool ok;
    } cases[] = {
        {GMEM_MOVEABLE, 0, false},
        {GMEM_MOVEABLE, 65537, false},
        {GMEM_MOVEABLE, 0xFFFFFFFF, false},
        {GMEM_MOVEABLE, 1, true},
        {GMEM_MOVEABLE | GMEM_ZEROINIT, 65536, true},
        {GMEM_FIXED, 4096, true},
        {GMEM_MOVEABLE | GMEM_ZEROINIT, 8192, true},
    };
    for (const Case& k : cases) {
        HGLOBAL h = GlobalAlloc(k.flags, k.bytes);
        ASSERT_EQ(h != 0, k.ok) << k.bytes;
        if (!h) {
            continue;
        }
        EXPECT_EQ(GlobalSize(h), k.bytes);
        auto p = static_cast<unsigned char*>(GlobalLock(h));
        ASSERT_NE(p, nullptr);
        size_t zeros = 0;
        for (DWORD i = 0; i < k.bytes; ++i) {
            zeros += p[i] == 0;
        }
        if (k.flags & GMEM_ZEROINIT) {
            EXPECT_EQ(zeros, k.bytes);
        } else {
            // Without GMEM_ZEROINIT the fill must contain no zero byte at all, so a program that
            // wrongly relies on cleared memory shows it at once.
            EXPECT_EQ(zeros, 0u) << "fresh memory is not zero";
        }
        p[k.bytes - 1] = 1;  // the whole block is usable
    }
    // Four of the seven cases succeed, of 1, 65536, 4096 and 8192 bytes, and none is freed here.
    // The refused ones must leave nothing behind.
    EXPECT_EQ(live_blocks(), 4u);
}

TEST_F(GlobalMemoryTest, LockUnlockFreeAndHandles) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(h, 0);
    void* p = GlobalLock(h);
    EXPECT_EQ(GlobalLock(h), p) << "a block never moves";
    WORD sel = SELECTOROF(p);
    EXPECT_NE(sel, 0);
    EXPECT_NE(sel, h) << "a moveable block's handle is not its selector";
    // GlobalHandle packs both names of the block into one DWORD, the handle in the low word and
    // the selector in the high word.
    EXPECT_EQ(GlobalHandle(sel), static_cast<DWORD>(MAKELONG(h, sel)));
    EXPECT_EQ(GlobalLock(sel), nullptr);
    // Two locks were taken above, so the first unlock still leaves one and returns TRUE. The
    // second brings the count to zero and returns FALSE, and a further one also returns FALSE.
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h)) << "not locked any more";
    EXPECT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(live_blocks(), 0u);
    // GlobalFree returns 0 on success and the handle itself on failure, so a second free is told
    // apart by its result.
    EXPECT_EQ(GlobalFree(h), h) << "freed twice";
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalHandle(sel), 0u);
    EXPECT_EQ(SELECTOROF(p), 0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 100), h) << "a freed handle is not reused at once";

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 10);
    EXPECT_EQ(SELECTOROF(GlobalLock(fixed)), fixed) << "a fixed block's handle is its selector";
    // These handles belong to no block, whether zero, small or at the top of the range; each is
    // refused without disturbing the live block.
    for (HGLOBAL bad : {0, 1, 6, 7, 0xFFFF}) {
        EXPECT_EQ(GlobalFree(bad), bad);
        EXPECT_EQ(GlobalLock(bad), nullptr);
    }
}

TEST_F(GlobalMemoryTest, SelectorsAndOffsetsOverLiveBlocks) {
    // A full 64K block makes each offset from 0 to 65535 valid, so the last byte tests that the
    // offset fills a WORD without spilling into the next selector.
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 65536);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 16);
    auto pa = static_cast<char*>(GlobalLock(a));
    auto pb = static_cast<char*>(GlobalLock(b));
    WORD sa = SELECTOROF(pa);
    WORD sb = SELECTOROF(pb);
    ASSERT_NE(sa, sb);
    struct Case {
        const char* p;
        WORD sel;
        WORD off;
    } cases[] = {
        {pa, sa, 0},
        {pa + 2, sa, 2},
        {pa + 65535, sa, 65535},
        {pb + 15, sb, 15},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(SELECTOROF(k.p), k.sel);
        EXPECT_EQ(OFFSETOF(k.p), k.off);
        EXPECT_EQ(MAKELP(k.sel, k.off), k.p);
    }
    int local = 0;
    EXPECT_EQ(SELECTOROF(&local), 0);
    EXPECT_EQ(SELECTOROF(nullptr), 0);
    // Block b has 16 bytes, so offset 15 is its last and 16 already gives null.
    EXPECT_EQ(MAKELP(sb, 16), nullptr) << "past the end of the block";
    EXPECT_EQ(MAKELP(0, 0), nullptr);
    EXPECT_EQ(MAKELP(static_cast<WORD>(sb + 8), 0), nullptr) << "no block behind it";
}

TEST_F(GlobalMemoryTest, FailureHooks) {
    // The argument counts allocations from now: 1 fails the next one, 3 lets two through and fails
    // the third. The hook fires once, and the allocation after it succeeds.
    fail_alloc(1);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    fail_alloc(3);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    fail_alloc(1);
    // Zero disarms a pending failure.
    fail_alloc(0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
    // Five of the seven allocations above succeeded; the two forced failures add no block.
    EXPECT_EQ(live_blocks(), 5u);
    fail_alloc(1);
    platform::reset_system();
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0) << "a reset forgets the hook";
}

TEST_F(GlobalMemoryTest, TheSelectorTableIsBounded) {
    std::vector<HGLOBAL> handles;
    HGLOBAL h;
    while ((h = GlobalAlloc(GMEM_MOVEABLE, 1)) != 0) {
        handles.push_back(h);
        // Stops the loop if the table were unbounded, since one-byte blocks would otherwise go on
        // until the host ran out of memory.
        ASSERT_LT(handles.size(), 10000u);
    }
    EXPECT_GE(handles.size(), 4096u);
    // The table is full at this point, so the next allocation can only succeed by taking the slot
    // given back here.
    EXPECT_EQ(GlobalFree(handles[100]), 0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 1), 0) << "a freed slot is used again when needed";
}

}  // namespace
