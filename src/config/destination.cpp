#include "src/config/destination.h"

#include <cstring>

#include "platform/win16.h"
#include "src/config/install_state.h"
#include "src/probes/registry_lookup.h"
#include "src/shell/string_loader.h"
#include "src/support/paths.h"

char PathJoinBuf[PATHJOIN_SIZE];

// Copies src into dest of size bytes, cut to fit and always terminated.
static void CopyBounded(LPSTR dest, LPCSTR src, size_t size) {
    size_t len = strlen(src);
    if (len > size - 1)
        len = size - 1;
    memcpy(dest, src, len);
    dest[len] = '\0';
}

static void AppendBounded(LPSTR dest, LPCSTR src, size_t size) {
    size_t used = strlen(dest);
    CopyBounded(dest + used, src, size - used);
}

// A result longer than 77 characters is cut to 77: every caller hands the result to
// DOS, which then finds no such file, rather than a write past the shared buffer.
LPSTR PathJoin(LPCSTR dir, LPCSTR name) {
    size_t len;

    CopyBounded(PathJoinBuf, dir != NULL ? dir : "", PATHJOIN_SIZE);
    len = strlen(PathJoinBuf);
    if (len == 0 || PathJoinBuf[len - 1] != '\\')
        AppendBounded(PathJoinBuf, "\\", PATHJOIN_SIZE);
    AppendBounded(PathJoinBuf, name != NULL ? name : "", PATHJOIN_SIZE);
    return PathJoinBuf;
}

// The main product's registered program file. The key is loaded before the sub-key, so a
// missing string is reported in that order.
static INT16 ReadRegistered(LPSTR dest, WORD destSize) {
    LPCSTR keyPath = GetResStr(IDS_REG_KEY);
    LPCSTR subKey = GetResStr2(IDS_REG_SUBKEY);
    return ReadRegString(keyPath, subKey, dest, destSize);
}

BOOL FileExists(LPCSTR path) {
    WORD handle = 0;
    if (path == NULL)
        return FALSE;
    if (DosOpen(path, DOS_OPEN_READ, &handle) != 0 || handle == 0)
        return FALSE;
    DosClose(handle);
    return TRUE;
}

void SetDefaultDestination() {
    char value[PATH_SIZE];
    char dir[PATH_SIZE];
    char name[NAME_PART_SIZE];
    char ext[EXT_PART_SIZE];

    if (InstallState.ProductVariant != VARIANT_CLIPART)
        return;
    if (ReadRegistered(value, sizeof value) != 0)
        return;
    if (!FileExists(value))
        return;
    PathSplit(value, dir, name, ext);
    AppendBounded(dir, GetResStr(IDS_DEST_SUBDIR), sizeof dir);
    CopyBounded(InstallState.DestDir, dir, sizeof InstallState.DestDir);
}

void FindBrowser(LPSTR out) {
    char browser[PATH_SIZE];
    char work[128];
    char value[RESSTR_SIZE];
    char name[NAME_PART_SIZE];
    char ext[EXT_PART_SIZE];

    // One load serves every candidate: the registry lookup reuses the loader's buffers.
    CopyBounded(browser, GetResStr(IDS_BROWSER_FILE), sizeof browser);

    CopyBounded(work, PathJoin(InstallState.DestDir, browser), sizeof work);
    if (FileExists(work)) {
        CopyBounded(out, work, PATH_SIZE);
        return;
    }

    PathSplit(InstallState.DestDir, work, name, ext);
    if (FileExists(PathJoin(work, browser))) {
        CopyBounded(out, PathJoinBuf, PATH_SIZE);
        return;
    }

    if (ReadRegistered(value, sizeof value) == 0) {
        PathSplit(value, work, name, ext);
        if (FileExists(PathJoin(work, browser))) {
            CopyBounded(out, PathJoinBuf, PATH_SIZE);
            return;
        }
    }

    CopyBounded(out, browser, PATH_SIZE);
}
