// DOS file names: a path cut into directory, name and extension, a directory resolved
// against a drive's current directory, and the wildcard matches of one directory.
#pragma once

#include "platform/dos/dos.h"
#include "platform/win16/types.h"

#define DIR_PART_MAX 65    // characters of a directory part
#define NAME_PART_SIZE 9   // 8 characters and the terminator
#define EXT_PART_SIZE 4    // 3 characters and the terminator
#define FULL_PATH_SIZE 78  // what PathMakeFull and DirSearchNext write into, terminator included

#define DIRSEARCH_DIR_SIZE 65
#define DIRSEARCH_PATTERN_SIZE 13

#define CURDIR_BAD_BUFFER (-701)
#define CURDIR_BAD_DRIVE (-703)
#define CURDIR_UNREADABLE (-700)

// One search: the record DOS continues from, and what the search was asked for.
typedef struct tagDIRSEARCH {
    DOSFINDREC Find;
    char Dir[DIRSEARCH_DIR_SIZE];
    char Pattern[DIRSEARCH_PATTERN_SIZE];
    WORD AttrMask;
    WORD FirstCall;
} DIRSEARCH;

// out holds max + 1 bytes.
INT16 PathDirPart(LPCSTR path, LPSTR out, INT16 max);
// size is out's size, terminator included.
WORD PathNamePart(LPCSTR path, LPSTR out, WORD size);
WORD PathExtPart(LPCSTR path, LPSTR out, WORD size);
// dir holds DIR_PART_MAX + 1 bytes or more, name NAME_PART_SIZE, ext EXT_PART_SIZE.
INT16 PathSplit(LPCSTR path, LPSTR dir, LPSTR name, LPSTR ext);

DIRSEARCH FAR* DirSearchOpen(LPCSTR dir, LPCSTR pattern, WORD attrMask);
// out holds FULL_PATH_SIZE bytes; returns out with the next match's full path, or NULL.
LPSTR DirSearchNext(DIRSEARCH FAR* search, LPSTR out);
void DirSearchClose(DIRSEARCH FAR* search);

// out holds FULL_PATH_SIZE bytes; a longer result is cut to fit.
LPSTR PathMakeFull(LPSTR out, LPCSTR dir, LPCSTR name);
INT16 DirGetCurrent(LPSTR buf, WORD size);
INT16 DriveCheckCurrent();
