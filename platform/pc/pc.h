// The PC's I/O ports as the program sees them: counter 2 of the interval timer (0x42,
// 0x43) and the speaker gate (0x61). A gate opened on a programmed divisor sounds a tone.
#pragma once

#include "platform/win16/types.h"

BYTE inp(WORD port);
void outp(WORD port, BYTE value);
