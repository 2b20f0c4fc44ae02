// The install itself: the toolkit reads the INF file, the destination is made and tested,
// every section row goes into the toolkit's copy list, the space is checked and the toolkit
// copies. The outcome is a CopyResult.
#pragma once

#include "platform/win16/types.h"
#include "src/setup/toolkit.h"

#define CR_OK 0
#define CR_INF_OPEN (-1)
#define CR_MAKE_DIR (-2)
#define CR_NOT_WRITABLE (-3)
#define CR_BAD_SECTION (-4)
#define CR_INCOMPLETE (-6)
#define CR_COPY_FAILED (-7)
#define CR_NO_SPACE (-13)

// None of the three texts is changed.
INT16 CopyInstallFiles(LPCSTR infName, LPCSTR sourceDir, LPCSTR destDir);

// The three areas handed to the cost query, in this order. Zero until the toolkit writes
// them; the program never reads them.
extern COSTAREA CostArea1;
extern COSTAREA CostArea2;
extern COSTAREA CostArea3;
