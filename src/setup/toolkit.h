// The Setup Toolkit's routines, imported by library name and ordinal. Each wrapper calls
// one routine; a routine that cannot be resolved answers 0, the toolkit's failure.
#pragma once

#include "platform/win16/types.h"

#define LIB_SHELL "MSSHLSTF"
#define LIB_INSTALL "MSINSSTF"
#define LIB_COMMON "MSCOMSTF"
#define LIB_DETECT "MSDETSTF"

// A disk-cost record the toolkit fills; the program only hands it over.
#define COST_AREA_SIZE 32
typedef struct tagCOSTAREA {
    BYTE data[COST_AREA_SIZE];
} COSTAREA;

INT16 StfStartFrame(LPCSTR text);                                 // MSSHLSTF 6: 0 or -1 = failed
WORD StfToolkitHandle();                                          // MSSHLSTF 7
void StfEndShell();                                               // MSSHLSTF 9
HWND StfFrameWindow();                                            // MSSHLSTF 11
INT16 StfStartInstall(WORD toolkit, HWND frame);                  // MSINSSTF 67: 0 = failed
void StfEndInstall();                                             // MSINSSTF 10
INT16 StfReadInf(LPCSTR infPath, INT16 a, INT16 b);               // MSCOMSTF 133
INT16 StfCreateDir(LPCSTR dir, INT16 flag);                       // MSINSSTF 8
INT16 StfDirWritable(LPCSTR dir);                                 // MSINSSTF 59
INT16 StfAddSection(LPCSTR section, LPCSTR source, LPCSTR dest);  // MSCOMSTF 140
LONG QueryCopyCost(COSTAREA* a, COSTAREA* b, COSTAREA* c);        // MSINSSTF 49
INT16 StfCopyFiles(WORD toolkit);                                 // MSINSSTF 35
BOOL DirExists(LPCSTR dir);                                       // MSDETSTF 6
