#include "src/shell/sequencer.h"

// The command handlers arrive step by step; until a command has its handler it is left to
// the main window's default handling.
BOOL HandleInstallCommand(HWND hwnd, WPARAM commandId) {
    (void)hwnd;
    (void)commandId;
    return FALSE;
}
