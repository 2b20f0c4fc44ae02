// The SMARTDrive probe: before the destination dialog, a source on a floppy drive should
// be read through SMARTDrive's read cache; where it is off, the probe turns it on.
#pragma once

#include "platform/pc/int2f.h"
#include "platform/win16/types.h"

// The processor's general registers between the program's own instructions: the probe's
// interrupt calls leave them as they found them.
extern REGS16 CpuRegs;

// TRUE when no warning is needed, FALSE when the sequencer should warn.
BOOL CheckSmartDrive();
