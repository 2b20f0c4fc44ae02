// The program's own list of INF sections, and which rows of it the INF file in use
// lets the copy procedure install.
#pragma once

#include "platform/win16/types.h"

#define SECTION_ROWS 26
#define SECTION_NAME_SIZE 14
#define SUBDIR_SIZE 13

typedef struct tagSECTIONENTRY {
    WORD Enabled;  // the row may be copied only when this is exactly 1
    char Name[SECTION_NAME_SIZE];
} SECTIONENTRY;

// Rows 1 .. SECTION_ROWS; row 0 is never used.
extern SECTIONENTRY SectionTable[SECTION_ROWS + 1];
extern char SubdirBuf[SUBDIR_SIZE];

void BuildSectionTable();
INT16 FirstSectionIndex();
INT16 LastSectionIndex();
// Row i's name, or NULL when the row is not valid for InstallState.InfName.
LPSTR GetSectionName(INT16 i);
// The sub-directory of DestDir that row i's files go into (in SubdirBuf), or NULL for
// the rows whose files go into DestDir itself.
LPSTR SectionDestSubdir(INT16 i, LPCSTR name);
LPCSTR SectionSourceSubdir(INT16 i, LPCSTR name);

// Equality of two names, folding only the letters A to Z.
BOOL NamesEqual(LPCSTR a, LPCSTR b);
