#include "platform/kernel/global_memory.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/host/system.h"
#include "platform/kernel/kernel.h"

namespace platform::memory {

namespace {

// Selectors are (slot << 3) | 7, as local-descriptor selectors of ring 3 look, so the
// table has as many slots as such a selector can name.
constexpr size_t kSlots = 8192;
constexpr DWORD kMaxBlock = 65536;
// Fresh memory that was not asked to be zeroed is not: a program that relies on it
// reads this.
constexpr unsigned char kFreshFill = 0xA5;

struct Block {
    std::unique_ptr<unsigned char[]> data;
    DWORD size = 0;
    bool moveable = false;
    unsigned locks = 0;
};

std::vector<Block> g_blocks(kSlots);
std::map<const unsigned char*, size_t> g_by_address;  // base -> slot
size_t g_cursor = 1;
size_t g_live = 0;
AllocFailure g_alloc_failure;

WORD selector_of_slot(size_t slot) {
    return static_cast<WORD>((slot << 3) | 7);
}

HGLOBAL handle_of_slot(size_t slot) {
    // A moveable block's handle differs from its selector, as it does on the real system,
    // so that a program mixing the two up is caught.
    return g_blocks[slot].moveable ? static_cast<HGLOBAL>(selector_of_slot(slot) - 1)
                                   : selector_of_slot(slot);
}

Block* by_selector(WORD sel, size_t* slot_out = nullptr) {
    if ((sel & 7) != 7) {
        return nullptr;
    }
    size_t slot = sel >> 3;
    if (slot == 0 || slot >= kSlots || !g_blocks[slot].data) {
        return nullptr;
    }
    if (slot_out) {
        *slot_out = slot;
    }
    return &g_blocks[slot];
}

Block* by_handle(HGLOBAL h, size_t* slot_out = nullptr) {
    size_t slot = 0;
    Block* b = by_selector(static_cast<WORD>(h | 1), &slot);
    if (!b || handle_of_slot(slot) != h) {
        return nullptr;
    }
    if (slot_out) {
        *slot_out = slot;
    }
    return b;
}

// The slot of the block that holds p, or 0.
size_t slot_holding(const void* p) {
    auto c = static_cast<const unsigned char*>(p);
    auto it = g_by_address.upper_bound(c);
    if (it == g_by_address.begin()) {
        return 0;
    }
    --it;
    const Block& b = g_blocks[it->second];
    // Compare as integers: p may belong to no object this table knows.
    uintptr_t base = reinterpret_cast<uintptr_t>(it->first);
    uintptr_t addr = reinterpret_cast<uintptr_t>(c);
    return addr - base < b.size ? it->second : 0;
}

}  // namespace

void reset() {
    for (Block& b : g_blocks) {
        b = Block{};
    }
    g_by_address.clear();
    g_cursor = 1;
    g_live = 0;
    g_alloc_failure = nullptr;
}

void set_alloc_failure(AllocFailure fails) {
    g_alloc_failure = std::move(fails);
}

namespace testing {

size_t live_blocks() {
    return g_live;
}

}  // namespace testing

}  // namespace platform::memory

using namespace platform::memory;

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
    if (g_alloc_failure && g_alloc_failure()) {
        return 0;
    }
    if (dwBytes == 0 || dwBytes > kMaxBlock) {
        return 0;
    }
    // The next free slot after the last one used: a freed selector is not handed out again
    // at once, so a stale one is more likely to fail than to hit a new block.
    size_t slot = 0;
    for (size_t n = 0; n < kSlots - 1; ++n) {
        size_t s = 1 + (g_cursor - 1 + n) % (kSlots - 1);
        if (!g_blocks[s].data) {
            slot = s;
            break;
        }
    }
    if (slot == 0) {
        return 0;
    }
    Block& b = g_blocks[slot];
    b.data.reset(new (std::nothrow) unsigned char[dwBytes]);
    if (!b.data) {
        return 0;
    }
    std::memset(b.data.get(), (uFlags & GMEM_ZEROINIT) ? 0 : kFreshFill, dwBytes);
    b.size = dwBytes;
    b.moveable = (uFlags & GMEM_MOVEABLE) != 0;
    b.locks = 0;
    g_by_address[b.data.get()] = slot;
    g_cursor = slot + 1;
    ++g_live;
    return handle_of_slot(slot);
}

LPVOID GlobalLock(HGLOBAL hMem) {
    Block* b = by_handle(hMem);
    if (!b) {
        return nullptr;
    }
    if (b->moveable) {
        ++b->locks;
    }
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    Block* b = by_handle(hMem);
    if (!b || b->locks == 0) {
        return FALSE;
    }
    return --b->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    size_t slot = 0;
    Block* b = by_handle(hMem, &slot);
    if (!b) {
        return hMem;
    }
    g_by_address.erase(b->data.get());
    *b = Block{};
    --g_live;
    return 0;
}

DWORD GlobalHandle(WORD wSelector) {
    size_t slot = 0;
    if (!by_selector(wSelector, &slot)) {
        return 0;
    }
    return MAKELONG(handle_of_slot(slot), wSelector);
}

DWORD GlobalSize(HGLOBAL hMem) {
    Block* b = by_handle(hMem);
    return b ? b->size : 0;
}

WORD SELECTOROF(const void* p) {
    size_t slot = p ? slot_holding(p) : 0;
    return slot ? selector_of_slot(slot) : 0;
}

WORD OFFSETOF(const void* p) {
    size_t slot = p ? slot_holding(p) : 0;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    if (!slot) {
        return static_cast<WORD>(addr);
    }
    return static_cast<WORD>(addr - reinterpret_cast<uintptr_t>(g_blocks[slot].data.get()));
}

LPVOID MAKELP(WORD wSelector, WORD wOffset) {
    Block* b = by_selector(wSelector);
    // Only addresses inside the block exist; anything else is no pointer at all.
    if (!b || wOffset >= b->size) {
        return nullptr;
    }
    return b->data.get() + wOffset;
}
