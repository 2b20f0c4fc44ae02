#include "src/config/destination.h"

#include <cstring>

#include "platform/win16.h"
#include "src/config/install_state.h"
#include "src/probes/registry_lookup.h"
#include "src/shell/string_loader.h"
#include "src/support/paths.h"
#include "src/support/strbuf.h"

char PathJoinBuf[PATHJOIN_SIZE];

// A result longer than 77 characters is cut to 77: every caller hands the result to
// DOS, which then finds no such file, rather than a write past the shared buffer.
LPSTR PathJoin(LPCSTR dir, LPCSTR name) {
    size_t len;

    StrCopyBounded(PathJoinBuf, dir != NULL ? dir : "", PATHJOIN_SIZE);
    len = strlen(PathJoinBuf);
    if (len == 0 || PathJoinBuf[len - 1] != '\\')
        StrAppendBounded(PathJoinBuf, "\\", PATHJOIN_SIZE);
    StrAppendBounded(PathJoinBuf, name != NULL ? name : "", PATHJOIN_SIZE);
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
    // A folder deeper than a DOS directory is cut by the split; the collection would then
    // be proposed beside some other folder, under a name that is no DOS name.
    if (strpbrk(value + strlen(dir), "\\:") != NULL)
        return;
    StrAppendBounded(dir, GetResStr(IDS_DEST_SUBDIR), sizeof dir);
    StrCopyBounded(InstallState.DestDir, dir, sizeof InstallState.DestDir);
}

void FindBrowser(LPSTR out) {
    char browser[PATH_SIZE];
    char work[128];
    char value[RESSTR_SIZE];
    char name[NAME_PART_SIZE];
    char ext[EXT_PART_SIZE];

    // One load serves every candidate: the registry lookup reuses the loader's buffers.
    StrCopyBounded(browser, GetResStr(IDS_BROWSER_FILE), sizeof browser);

    StrCopyBounded(work, PathJoin(InstallState.DestDir, browser), sizeof work);
    if (FileExists(work)) {
        StrCopyBounded(out, work, PATH_SIZE);
        return;
    }

    PathSplit(InstallState.DestDir, work, name, ext);
    if (FileExists(PathJoin(work, browser))) {
        StrCopyBounded(out, PathJoinBuf, PATH_SIZE);
        return;
    }

    if (ReadRegistered(value, sizeof value) == 0) {
        PathSplit(value, work, name, ext);
        if (FileExists(PathJoin(work, browser))) {
            StrCopyBounded(out, PathJoinBuf, PATH_SIZE);
            return;
        }
    }

    StrCopyBounded(out, browser, PATH_SIZE);
}
