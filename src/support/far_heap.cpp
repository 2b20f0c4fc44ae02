#include "src/support/far_heap.h"

#include <cstring>

#include "platform/win16.h"
#include "src/support/speaker.h"

// The descriptor table and the row the next request tries first. The table is set up by
// the first request and kept for the whole run.
static HEAPDESC FAR* HeapTable = NULL;
static INT16 HeapRowsInUse = 0;
static HEAPDESC FAR* HeapCurrentRow = NULL;

// Segment words are little-endian and may sit at any offset a caller hands back, so they
// are read and written a byte at a time.
static WORD GetWord(const BYTE FAR* p) {
    return (WORD)(p[0] | (p[1] << 8));
}

static void PutWord(BYTE FAR* p, WORD w) {
    p[0] = LOBYTE(w);
    p[1] = HIBYTE(w);
}

static BYTE FAR* SegmentBase(const HEAPDESC FAR* row) {
    return (BYTE FAR*)MAKELP(row->Selector, 0);
}

static HEAPDESC FAR* FindLiveRow(WORD selector) {
    INT16 i;
    if (HeapTable == NULL || selector == 0)
        return NULL;
    for (i = 0; i < HeapRowsInUse; i++) {
        if (HeapTable[i].Selector == selector)
            return &HeapTable[i];
    }
    return NULL;
}

// The live row whose segment holds p, with room for p's header word before it inside the
// segment; NULL for any other pointer.
static HEAPDESC FAR* RowOfPointer(const void* p) {
    HEAPDESC FAR* row;
    WORD off;

    if (p == NULL)
        return NULL;
    row = FindLiveRow(SELECTOROF(p));
    if (row == NULL)
        return NULL;
    off = OFFSETOF(p);
    return (off >= 2 && off <= row->SegSize) ? row : NULL;
}

// First fit inside one segment. Free neighbours are merged only here, when a free block
// turns out too small, so a release costs nothing and fragments heal when they matter.
static LPVOID AllocInRow(HEAPDESC FAR* row, WORD n) {
    WORD m = (WORD)((n + 1) & ~1u);
    BYTE FAR* base;
    DWORD size;
    DWORD off = 0;

    if (row == NULL || row->Selector == 0 || row->FreeBytes < m)
        return NULL;
    base = SegmentBase(row);
    size = row->SegSize;

    while (off + 2 <= size) {
        WORD h = GetWord(base + off);
        if ((h & HEAP_FREE_FLAG) == 0) {
            off += 2 + (DWORD)h;  // the end marker, of size 0, steps past the end
            continue;
        }
        DWORD s = h & ~HEAP_FREE_FLAG;
        // A free block must leave room for the end marker; a header that claims more
        // means the chain was overrun, and nothing past it can be trusted.
        if (off + 2 + s + 2 > size)
            break;
        if (s >= m) {
            PutWord(base + off, m);
            if (s > m)
                PutWord(base + off + 2 + m, (WORD)((s - m - 2) | HEAP_FREE_FLAG));
            row->BlocksInUse++;
            row->FreeBytes = (WORD)(row->FreeBytes - m);
            return base + off + 2;
        }
        DWORD next = off + 2 + s;
        WORD nh = GetWord(base + next);
        if ((nh & HEAP_FREE_FLAG) != 0) {
            DWORD t = nh & ~HEAP_FREE_FLAG;
            if (next + 2 + t + 2 <= size) {
                PutWord(base + off, (WORD)((s + 2 + t) | HEAP_FREE_FLAG));
                continue;  // the same block, now larger, is examined again
            }
        }
        off = next;
    }
    return NULL;
}

static HEAPDESC FAR* CreateSegment(DWORD bytes) {
    DWORD size = (bytes + 1) & ~1ul;
    HEAPDESC FAR* row = NULL;
    BOOL newRow = FALSE;
    HGLOBAL hSeg;
    BYTE FAR* base;
    WORD selector;
    INT16 i;

    // A full table cannot record another segment: the request fails rather than
    // writing past the table's 1024 rows.
    for (i = 0; i < HeapRowsInUse; i++) {
        if (HeapTable[i].Selector == 0) {
            row = &HeapTable[i];
            break;
        }
    }
    if (row == NULL) {
        if (HeapRowsInUse >= HEAP_TABLE_ROWS)
            return NULL;
        row = &HeapTable[HeapRowsInUse];
        newRow = TRUE;
    }

    hSeg = GlobalAlloc(GMEM_MOVEABLE, size);
    if (hSeg == 0)
        return NULL;
    base = (BYTE FAR*)GlobalLock(hSeg);
    selector = base != NULL ? SELECTOROF(base) : 0;
    if (selector == 0) {
        if (base != NULL)
            GlobalUnlock(hSeg);
        GlobalFree(hSeg);
        return NULL;
    }
    PutWord(base, (WORD)((size - 4) | HEAP_FREE_FLAG));
    PutWord(base + size - 2, 0);

    if (newRow)
        HeapRowsInUse++;
    row->Selector = selector;
    row->SegSize = (WORD)size;
    row->FreeBytes = (WORD)(size - 4);
    row->BlocksInUse = 0;
    return row;
}

static BOOL SetUpTable() {
    HGLOBAL hTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, HEAP_TABLE_BYTES);
    if (hTable == 0)
        return FALSE;
    HeapTable = (HEAPDESC FAR*)GlobalLock(hTable);
    if (HeapTable == NULL) {
        GlobalFree(hTable);
        return FALSE;
    }
    HeapRowsInUse = 0;
    HeapCurrentRow = NULL;
    return TRUE;
}

LPVOID FarHeapAlloc(WORD n) {
    HEAPDESC FAR* row;
    LPVOID p;
    INT16 i;

    if (n > HEAP_BLOCK_MAX)
        return NULL;
    if (HeapTable == NULL) {
        if (!SetUpTable())
            return NULL;
        // Without its first segment the heap still works: the first request that finds
        // no room creates one.
        if (CreateSegment(HEAP_SEGMENT_MIN) == NULL)
            return NULL;
    }
    if (HeapCurrentRow == NULL)
        HeapCurrentRow = &HeapTable[0];

    p = AllocInRow(HeapCurrentRow, n);
    if (p != NULL)
        return p;

    for (i = 0; i < HeapRowsInUse; i++) {
        row = &HeapTable[i];
        if (row == HeapCurrentRow)
            continue;
        p = AllocInRow(row, n);
        if (p != NULL) {
            HeapCurrentRow = row;
            return p;
        }
    }

    row = CreateSegment((DWORD)n + 4 > HEAP_SEGMENT_MIN ? (DWORD)n + 4 : HEAP_SEGMENT_MIN);
    HeapCurrentRow = row;
    if (row == NULL)
        return NULL;
    return AllocInRow(row, n);
}

BOOL FarHeapFree(LPVOID p) {
    HEAPDESC FAR* row;
    BYTE FAR* header;
    WORD off;
    WORD h;

    row = RowOfPointer(p);
    if (row == NULL)
        return 0;

    // Only the start of a block handed out and not yet given back is released: a second
    // release of the same block would otherwise count it twice and could give back a
    // segment whose other blocks are still in use.
    off = OFFSETOF(p);
    if (row->BlocksInUse == 0)
        return 0;
    header = (BYTE FAR*)p - 2;
    h = GetWord(header);
    if ((h & HEAP_FREE_FLAG) != 0 || (DWORD)off + h + 2 > row->SegSize)
        return 0;

    row->BlocksInUse--;
    row->FreeBytes = (WORD)(row->FreeBytes + h);
    PutWord(header, (WORD)(h | HEAP_FREE_FLAG));

    if (row->BlocksInUse == 0) {
        HGLOBAL hSeg = LOWORD(GlobalHandle(row->Selector));
        GlobalUnlock(hSeg);
        GlobalFree(hSeg);
        row->Selector = 0;  // the row stays counted and takes the next new segment
    }
    return 1;
}

BOOL IsHeapPointer(const void* p) {
    return RowOfPointer(p) != NULL ? 1 : 0;
}

WORD FarHeapBlockHeader(const void* p) {
    if (!IsHeapPointer(p))
        return 0;
    return GetWord((const BYTE FAR*)p - 2);
}

LPVOID MemAlloc(WORD len) {
    BYTE FAR* p;
    WORD m;

    if (len == 0 || len > MEM_ALLOC_MAX)
        return NULL;
    p = (BYTE FAR*)FarHeapAlloc((WORD)(len + 2));
    if (p == NULL)
        return NULL;
    memset(p, 0, len);
    m = FarHeapBlockHeader(p);
    PutWord(p + m - 2, MEM_GUARD);
    return p;
}

static INT16 RejectRelease() {
    SpeakerTone(2000, 100);
    return MEMFREE_REJECTED;
}

INT16 MemFree(LPVOID p) {
    const HEAPDESC FAR* row;
    BYTE FAR* guard;
    DWORD guardOff;

    if (!IsHeapPointer(p))
        return RejectRelease();
    row = FindLiveRow(SELECTOROF(p));
    guardOff = (DWORD)OFFSETOF(p) + FarHeapBlockHeader(p) - 2;
    // The guard is located from a header that may be garbage; it is read only where the
    // whole word lies inside the segment.
    if (guardOff + 2 > row->SegSize)
        return RejectRelease();
    guard = (BYTE FAR*)MAKELP(row->Selector, (WORD)guardOff);
    if (!IsHeapPointer(guard) || GetWord(guard) != MEM_GUARD)
        return RejectRelease();
    PutWord(guard, MEM_GUARD_FREED);
    FarHeapFree(p);
    return 0;
}

const HEAPDESC* FarHeapTable() {
    return HeapTable;
}

INT16 FarHeapRowsInUse() {
    return HeapRowsInUse;
}

const HEAPDESC* FarHeapRow(INT16 i) {
    if (HeapTable == NULL || i < 0 || i >= HeapRowsInUse)
        return NULL;
    return &HeapTable[i];
}

INT16 FarHeapCurrentRow() {
    if (HeapCurrentRow == NULL)
        return -1;
    return (INT16)(HeapCurrentRow - HeapTable);
}

void FarHeapReset() {
    HeapTable = NULL;
    HeapRowsInUse = 0;
    HeapCurrentRow = NULL;
}
