// The program's dynamic memory: small blocks carved out of a few locked global segments,
// and the guarded, zero-filled blocks that the rest of the program asks for.
#pragma once

#include "platform/win16/types.h"

#define HEAP_TABLE_BYTES 8192
#define HEAP_TABLE_ROWS 1024
#define HEAP_SEGMENT_MIN 4096
#define HEAP_BLOCK_MAX 65530u    // the largest block a segment below 64K can hold
#define MEM_ALLOC_MAX 65528u     // HEAP_BLOCK_MAX less the guard word
#define HEAP_FREE_FLAG 0x0001u   // bit 0 of a block header: the block is free
#define MEM_GUARD 0xCDABu        // ends every live MemAlloc block
#define MEM_GUARD_FREED 0x3254u  // what a released block's guard is overwritten with
#define MEMFREE_REJECTED (-106)

// One row of the descriptor table: a segment and its accounting.
typedef struct tagHEAPDESC {
    WORD Selector;     // 0: the row is empty
    WORD SegSize;      // bytes, even
    WORD FreeBytes;    // an upper bound on what the segment can still give
    WORD BlocksInUse;  // the segment goes back to KERNEL when this drops to 0
} HEAPDESC;

LPVOID FarHeapAlloc(WORD n);
BOOL FarHeapFree(LPVOID p);
BOOL IsHeapPointer(const void* p);
WORD FarHeapBlockHeader(const void* p);

LPVOID MemAlloc(WORD len);
INT16 MemFree(LPVOID p);

// Read-only views of the heap's state, for tests that check block layouts.
const HEAPDESC* FarHeapTable();
INT16 FarHeapRowsInUse();
const HEAPDESC* FarHeapRow(INT16 i);  // NULL outside 0 .. rows in use - 1
INT16 FarHeapCurrentRow();            // -1 while there is none

// Tests only: forgets the heap after platform::reset_system() has dropped every global
// block, so the next FarHeapAlloc builds a fresh table. The program never calls it.
void FarHeapReset();
