#include "platform/kernel/kernel.h"

#include "platform/host/machine.h"
#include "platform/host/process_exit.h"

DWORD GetVersion() {
    const auto& m = platform::machine::current();
    // DOS 5.00 in the high word, as the emulated PC boots it.
    return (static_cast<DWORD>(0x0500) << 16) | (static_cast<DWORD>(m.win_minor) << 8) |
           m.win_major;
}

void ExitProgram(INT16 status) {
    throw platform::ProcessExit{status};
}
