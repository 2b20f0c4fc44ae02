// DOS services over the drives of machine.ini: current drive and per-drive current
// directories, drive information, file search and file open. Each routine is one DOS
// function; its number is given beside it. Errors are DOS error codes. On a
// write-protected drive every service that would write fails with DOSERR_WRITE_PROTECT,
// once the path it names has been found as far as reading the disk finds it.
#pragma once

#include "platform/win16/types.h"

#define DOSERR_FILE_NOT_FOUND 2
#define DOSERR_PATH_NOT_FOUND 3
#define DOSERR_TOO_MANY_OPEN 4
#define DOSERR_ACCESS_DENIED 5
#define DOSERR_INVALID_HANDLE 6
#define DOSERR_INVALID_ACCESS 12
#define DOSERR_INVALID_DATA 13
#define DOSERR_INVALID_DRIVE 15
#define DOSERR_CURRENT_DIRECTORY 16
#define DOSERR_NOT_SAME_DEVICE 17
#define DOSERR_NO_MORE_FILES 18
#define DOSERR_WRITE_PROTECT 19
#define DOSERR_READ_FAULT 30

#define DOSATTR_READONLY 0x01
#define DOSATTR_HIDDEN 0x02
#define DOSATTR_SYSTEM 0x04
#define DOSATTR_VOLUME 0x08
#define DOSATTR_DIRECTORY 0x10
#define DOSATTR_ARCHIVE 0x20

#define DOS_OPEN_READ 0x00
#define DOS_OPEN_WRITE 0x01
#define DOS_OPEN_READWRITE 0x02

#pragma pack(push, 1)
// The find-file record that find first fills and find next continues from.
typedef struct tagDOSFINDREC {
    BYTE reserved[21];  // the search state DOS keeps between calls
    BYTE attrib;
    WORD wr_time;
    WORD wr_date;
    DWORD size;
    char name[13];  // upper case, 8.3, NUL-terminated
} DOSFINDREC;
#pragma pack(pop)
static_assert(sizeof(DOSFINDREC) == 43, "find-file record is 43 bytes");

// 19h: the current drive, 0 = A.
BYTE DosGetCurrentDrive();
// 0Eh: makes drive (0 = A) current if it exists; returns the number of drive letters.
BYTE DosSelectDrive(BYTE drive);
// 47h: the current directory of drive (0 = current, 1 = A) without drive and leading
// backslash, in a 64-byte buffer ("" for the root). 0 or a DOS error.
WORD DosGetCurrentDir(BYTE drive, char* buf64);
// 3Bh: changes the current directory of the drive the path names. 0 or a DOS error.
WORD DosSetCurrentDir(LPCSTR path);
// 1Ch: allocation information of drive (0 = current, 1 = A): returns sectors per
// cluster, or 0xFF for an invalid drive; the other values through the pointers.
BYTE DosGetDriveAllocInfo(BYTE drive, WORD* bytesPerSector, WORD* clusters);
// 1Ah / 2Fh: the disk transfer area that find first and find next fill.
void DosSetDTA(DOSFINDREC* dta);
DOSFINDREC* DosGetDTA();
// 4Eh / 4Fh: 0 or a DOS error.
WORD DosFindFirst(LPCSTR pattern_path, WORD attrib);
WORD DosFindNext();
// 3Dh / 3Eh: 0 or a DOS error; handles are 5 and above.
WORD DosOpen(LPCSTR path, BYTE mode, WORD* handle);
WORD DosClose(WORD handle);
// 3Ch: creates a file, or empties an existing one, and opens it for reading and writing;
// attrib 01h makes the file read-only (its handle still writes).
WORD DosCreate(LPCSTR path, WORD attrib, WORD* handle);
// 3Fh / 40h: read or write count bytes at the handle's position; done is what moved.
WORD DosRead(WORD handle, void* buf, WORD count, WORD* done);
WORD DosWrite(WORD handle, const void* buf, WORD count, WORD* done);
// 39h / 3Ah: make or remove a directory.
WORD DosMkDir(LPCSTR path);
WORD DosRmDir(LPCSTR path);
// 41h: deletes a file.
WORD DosDelete(LPCSTR path);
// 56h: renames a file or directory; both paths on one drive, the new name free.
WORD DosRename(LPCSTR from, LPCSTR to);
