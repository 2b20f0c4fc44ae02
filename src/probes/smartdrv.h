// The SMARTDrive probe: before the destination dialog, a source on a floppy drive should
// be read through SMARTDrive's read cache; where it is off, the probe turns it on.
#pragma once

#include "platform/win16/types.h"

// TRUE when no warning is needed, FALSE when the sequencer should warn.
BOOL CheckSmartDrive();
