#include "src/support/paths.h"

#include <cstring>

#include "platform/win16.h"
#include "src/support/far_heap.h"

// "C:\", the longest current directory DOS keeps (63 characters), and the terminator.
#define CURRENT_DIR_SIZE (3 + 63 + 1)

static BOOL IsSeparator(char c) {
    return c == '\\' || c == ':';
}

// Copies at most max characters of src and terminates; returns the count.
static WORD CopyCut(LPSTR out, LPCSTR src, size_t count, WORD max) {
    WORD n = count < max ? (WORD)count : max;
    memcpy(out, src, n);
    out[n] = '\0';
    return n;
}

INT16 PathDirPart(LPCSTR path, LPSTR out, INT16 max) {
    size_t len;
    size_t k;

    if (max < 0)
        return 0;
    if (path == NULL)
        path = "";
    len = strlen(path);
    // Position 0 is not looked at: a leading backslash on its own is handled below.
    for (k = len; k-- > 1;) {
        if (IsSeparator(path[k]))
            return (INT16)CopyCut(out, path, k + 1, (WORD)max);
    }
    if (strcmp(path, "..") == 0)
        return (INT16)CopyCut(out, path, 2, (WORD)max);
    if (strcmp(path, ".") == 0)
        return (INT16)CopyCut(out, path, 1, (WORD)max);
    if (path[0] == '\\')
        return (INT16)CopyCut(out, path, 1, (WORD)max);
    out[0] = '\0';
    return 0;
}

WORD PathNamePart(LPCSTR path, LPSTR out, WORD size) {
    size_t len;
    size_t start = 0;
    size_t k;
    size_t end;

    if (size == 0)
        return 0;
    if (path == NULL)
        path = "";
    len = strlen(path);
    for (k = len; k-- > 1;) {
        if (IsSeparator(path[k])) {
            start = k + 1;
            break;
        }
    }
    if (path[start] == '\\')
        start++;
    for (end = start; end < len && path[end] != '.'; end++) {
    }
    return CopyCut(out, path + start, end - start, (WORD)(size - 1));
}

WORD PathExtPart(LPCSTR path, LPSTR out, WORD size) {
    size_t len;
    size_t k;

    if (size == 0)
        return 0;
    out[0] = '\0';
    if (path == NULL)
        return 0;
    len = strlen(path);
    if (len < 2)
        return 0;
    // A drive's colon does not end the scan; a backslash does, since a dot before it
    // belongs to a directory, and a dot at position 0 starts a name, not an extension.
    for (k = len; k-- > 1;) {
        if (path[k] == '.')
            return CopyCut(out, path + k + 1, len - k - 1, (WORD)(size - 1));
        if (path[k] == '\\')
            return 0;
    }
    return 0;
}

INT16 PathSplit(LPCSTR path, LPSTR dir, LPSTR name, LPSTR ext) {
    PathDirPart(path, dir, DIR_PART_MAX);
    PathNamePart(path, name, NAME_PART_SIZE);
    PathExtPart(path, ext, EXT_PART_SIZE);
    return 0;
}

// Appends what fits of s to out (a buffer of FULL_PATH_SIZE bytes); FALSE if s was cut.
static BOOL AppendCut(LPSTR out, LPCSTR s) {
    size_t used = strlen(out);
    size_t room = FULL_PATH_SIZE - 1 - used;
    size_t len = strlen(s);
    CopyCut(out + used, s, len, (WORD)room);
    return len <= room;
}

static BOOL EndsInBackslash(LPCSTR s) {
    size_t len = strlen(s);
    return len > 0 && s[len - 1] == '\\';
}

// Builds drive, directory and name into out; FALSE when the result had to be cut, so a
// caller that would hand it to DOS can refuse a path that names something else.
static BOOL MakeFullPath(LPSTR out, LPCSTR dir, LPCSTR name) {
    BYTE saved;
    LPCSTR rest;
    char letter;
    BOOL fits = TRUE;

    if (dir == NULL)
        dir = "";
    if (name == NULL)
        name = "";
    out[0] = '\0';
    saved = DosGetCurrentDrive();

    if (dir[0] != '\0' && dir[1] == ':') {
        out[0] = dir[0];
        out[1] = ':';
        out[2] = '\0';
        rest = dir + 2;
    } else {
        out[0] = (char)('A' + saved);
        out[1] = ':';
        out[2] = '\0';
        rest = dir;
    }

    if (rest[0] != '\\') {
        letter = out[0];
        if (letter >= 'a' && letter <= 'z')
            letter = (char)(letter - 'a' + 'A');
        if (letter >= 'A' && letter <= 'Z') {
            BYTE drive = (BYTE)(letter - 'A');
            // Room for any current directory DOS can have: one that did not fit would be
            // read as unreadable, and the path built from the root instead.
            char current[CURRENT_DIR_SIZE];
            DosSelectDrive(drive);
            // DOS leaves the current drive alone when the letter is not a drive; reading
            // the current directory then would put another drive's path under this one.
            if (DosGetCurrentDrive() == drive && DirGetCurrent(current, sizeof current) == 0)
                CopyCut(out, current, strlen(current), FULL_PATH_SIZE - 1);
        }
        if (!EndsInBackslash(out))
            fits &= AppendCut(out, "\\");
    }

    fits &= AppendCut(out, rest);
    if (!EndsInBackslash(out))
        fits &= AppendCut(out, "\\");
    fits &= AppendCut(out, name);

    DosSelectDrive(saved);
    return fits;
}

LPSTR PathMakeFull(LPSTR out, LPCSTR dir, LPCSTR name) {
    MakeFullPath(out, dir, name);
    return out;
}

DIRSEARCH FAR* DirSearchOpen(LPCSTR dir, LPCSTR pattern, WORD attrMask) {
    DIRSEARCH FAR* search = (DIRSEARCH FAR*)MemAlloc(sizeof(DIRSEARCH));
    if (search == NULL)
        return NULL;
    if (dir == NULL)
        dir = "";
    if (pattern == NULL)
        pattern = "";
    CopyCut(search->Dir, dir, strlen(dir), DIRSEARCH_DIR_SIZE - 1);
    CopyCut(search->Pattern, pattern, strlen(pattern), DIRSEARCH_PATTERN_SIZE - 1);
    search->AttrMask = attrMask;
    search->FirstCall = 1;
    return search;
}

LPSTR DirSearchNext(DIRSEARCH FAR* search, LPSTR out) {
    DOSFINDREC FAR* previous;
    WORD err;

    if (search == NULL)
        return NULL;

    // A search path that does not fit would search some other directory once cut: the
    // search then finds nothing, and keeps its first-call state so it never continues.
    if (search->FirstCall && !MakeFullPath(out, search->Dir, search->Pattern))
        return NULL;

    previous = DosGetDTA();
    DosSetDTA(&search->Find);
    if (search->FirstCall) {
        err = DosFindFirst(out, search->AttrMask);
        search->FirstCall = 0;
    } else {
        err = DosFindNext();
    }
    DosSetDTA(previous);
    if (err != 0)
        return NULL;

    search->Find.name[sizeof search->Find.name - 1] = '\0';
    if (!MakeFullPath(out, search->Dir, search->Find.name))
        return NULL;
    return out;
}

void DirSearchClose(DIRSEARCH FAR* search) {
    if (search != NULL)
        MemFree(search);
}

INT16 DirGetCurrent(LPSTR buf, WORD size) {
    char dir[64 + 1];
    size_t len;

    if (buf == NULL || size == 0)
        return CURDIR_BAD_BUFFER;
    if (DriveCheckCurrent() != 0)
        return CURDIR_BAD_DRIVE;
    if (DosGetCurrentDir(0, dir) != 0)
        return CURDIR_UNREADABLE;
    dir[64] = '\0';
    len = strlen(dir);
    if (3 + len + 1 > size)
        return CURDIR_UNREADABLE;
    buf[0] = (char)('A' + DosGetCurrentDrive());
    buf[1] = ':';
    buf[2] = '\\';
    memcpy(buf + 3, dir, len + 1);
    return 0;
}

INT16 DriveCheckCurrent() {
    WORD bytesPerSector = 0;
    WORD clusters = 0;
    BYTE drive = DosGetCurrentDrive();
    if (DosGetDriveAllocInfo((BYTE)(drive + 1), &bytesPerSector, &clusters) == 0xFF)
        return CURDIR_BAD_DRIVE;
    return 0;
}
