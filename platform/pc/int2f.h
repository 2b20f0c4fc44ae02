// The DOS multiplex interrupt 2Fh as a register call, answered by an emulated SMARTDrive
// whose state comes from machine.ini's [smartdrv] and lasts for the run.
#pragma once

#include "platform/win16/types.h"

namespace platform::machine {
enum class Caching;  // machine.h
}

// The processor's registers as a program loads them before an interrupt and reads them
// after it. Flags are kept as a word; the interrupt does not touch them.
typedef struct tagREGS16 {
    WORD ax, bx, cx, dx, si, di, bp, ds, es, flags;
} REGS16;

// Issues interrupt 2Fh with the registers in *r and leaves the results there. Nobody
// answers a function other than SMARTDrive's 4A10h, nor 4A10h while SMARTDrive is not
// loaded: the registers come back unchanged. SMARTDrive answers:
//   BX = 0 (installation check): AX = BABEh, BP = its version, 0500h;
//   BX = 3, DL = 0, BP = drive (0 = A): DL = the drive's status byte, AX = BABEh;
//   BX = 3, DL = 1, BP = drive: turns read caching on, then as DL = 0.
// A status byte has bit 7 set while read caching is off; a drive set to `ff` and a drive
// number past Z: report FFh. Every call is recorded as an "int2f" event.
void Int2F(REGS16* r);

namespace platform::pc {

// A drive's read caching as the run has left it (0 = A); drives past Z: read as ff.
machine::Caching smartdrv_caching(BYTE drive);

// Sets SMARTDrive back to the running machine's [smartdrv]; part of reset().
void reset_multiplex();

}  // namespace platform::pc
