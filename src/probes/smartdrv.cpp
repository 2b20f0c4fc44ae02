#include "src/probes/smartdrv.h"

#include "platform/pc/int2f.h"
#include "src/config/install_state.h"

#define SMARTDRV_FUNCTION 0x4A10
#define SMARTDRV_INSTALL_CHECK 0x0000
#define SMARTDRV_DRIVE_STATUS 0x0003
#define SMARTDRV_GET_STATUS 0x00
#define SMARTDRV_READ_CACHE_ON 0x01
#define SMARTDRV_SIGNATURE 0xBABE
#define SMARTDRV_READ_CACHE_OFF 0x80
#define SMARTDRV_NO_STATUS 0xFF

REGS16 CpuRegs;

// One call of SMARTDrive's multiplex function. The cache answers in whatever registers
// it likes, BP included, so everything is saved around the interrupt and only AX and DL
// are taken from it.
static void CallSmartDrive(WORD function, BYTE subFunction, WORD drive, WORD* axOut, BYTE* dlOut) {
    REGS16 saved = CpuRegs;

    CpuRegs.ax = SMARTDRV_FUNCTION;
    CpuRegs.bx = function;
    if (function != SMARTDRV_INSTALL_CHECK) {
        CpuRegs.dx = (WORD)((CpuRegs.dx & 0xFF00) | subFunction);
        CpuRegs.bp = drive;
    }
    Int2F(&CpuRegs);
    *axOut = CpuRegs.ax;
    *dlOut = LOBYTE(CpuRegs.dx);

    CpuRegs = saved;
}

static BYTE DriveStatus(WORD drive) {
    WORD ax;
    BYTE status;

    CallSmartDrive(SMARTDRV_DRIVE_STATUS, SMARTDRV_GET_STATUS, drive, &ax, &status);
    return status;
}

BOOL CheckSmartDrive() {
    WORD drive;
    WORD ax;
    BYTE dl;
    BYTE status;

    // The first character alone decides: "bin" is probed as drive B: just as "B:\" is.
    switch (InstallState.SourceDir[0]) {
        case 'a':
        case 'A':
            drive = 0;
            break;
        case 'b':
        case 'B':
            drive = 1;
            break;
        default:
            return TRUE;
    }

    CallSmartDrive(SMARTDRV_INSTALL_CHECK, 0, 0, &ax, &dl);
    if (ax != SMARTDRV_SIGNATURE)
        return FALSE;

    status = DriveStatus(drive);
    if (status == SMARTDRV_NO_STATUS)
        return TRUE;
    if ((status & SMARTDRV_READ_CACHE_OFF) == 0)
        return TRUE;

    CallSmartDrive(SMARTDRV_DRIVE_STATUS, SMARTDRV_READ_CACHE_ON, drive, &ax, &dl);
    status = DriveStatus(drive);
    return (status & SMARTDRV_READ_CACHE_OFF) ? FALSE : TRUE;
}
