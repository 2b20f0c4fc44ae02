#include "src/setup/copy.h"

#include <cstring>

#include "src/config/destination.h"
#include "src/config/install_state.h"
#include "src/config/sections.h"
#include "src/setup/toolkit.h"
#include "src/support/far_heap.h"
#include "src/support/strbuf.h"

// The toolkit fills these during the cost query; the program only hands them over. They
// stay for the whole run because the toolkit may keep referring to them until it copies.
COSTAREA CostArea1;
COSTAREA CostArea2;
COSTAREA CostArea3;

// PathJoin cuts a path that does not fit. For the copy a cut path is worse than none: it
// names another folder (".\gen03" and ".\gen04" could both come out as ".\gen0"), which the
// toolkit would create and fill. So a join that does not fit is refused here instead.
static BOOL JoinFits(LPCSTR dir, LPCSTR name) {
    size_t dirLen = strlen(dir);
    size_t need = dirLen + strlen(name);
    if (dirLen == 0 || dir[dirLen - 1] != '\\')
        need++;
    return need <= PATH_SIZE - 1 ? TRUE : FALSE;
}

// The copy list is built section by section; the destination of a section (and its
// folder) is settled before its source path is built, and every PathJoin result is copied
// out before the next join overwrites the shared buffer.
static INT16 AddSections(LPCSTR sourceDir, LPCSTR destDir, LPSTR sourcePath, LPSTR destPath) {
    INT16 i;
    INT16 last = LastSectionIndex();

    for (i = FirstSectionIndex(); i <= last; i++) {
        LPCSTR name = GetSectionName(i);
        LPCSTR sub;
        if (name == NULL)
            continue;

        sub = SectionDestSubdir(i, name);
        if (sub != NULL) {
            if (!JoinFits(destDir, sub))
                return CR_MAKE_DIR;
            StrCopyBounded(destPath, PathJoin(destDir, sub), PATH_SIZE);
            if (StfCreateDir(destPath, 1) == 0)
                return CR_MAKE_DIR;
        } else {
            StrCopyBounded(destPath, destDir, PATH_SIZE);
        }

        sub = SectionSourceSubdir(i, name);
        if (sub != NULL) {
            if (!JoinFits(sourceDir, sub))
                return CR_BAD_SECTION;
            StrCopyBounded(sourcePath, PathJoin(sourceDir, sub), PATH_SIZE);
        } else {
            StrCopyBounded(sourcePath, sourceDir, PATH_SIZE);
        }

        if (StfAddSection(name, sourcePath, destPath) == 0)
            return CR_BAD_SECTION;
    }
    return CR_OK;
}

static INT16 RunCopy(LPCSTR infName, LPCSTR sourceDir, LPCSTR destDir, LPSTR sourcePath,
                     LPSTR destPath) {
    INT16 result;
    INT16 copied;

    // An INF path that does not fit could only name some other file.
    if (!JoinFits(sourceDir, infName))
        return CR_INF_OPEN;
    if (StfReadInf(PathJoin(sourceDir, infName), 1, 0) == 0)
        return CR_INF_OPEN;
    if (StfCreateDir(destDir, 1) == 0)
        return CR_MAKE_DIR;
    if (StfDirWritable(destDir) == 0)
        return CR_NOT_WRITABLE;

    result = AddSections(sourceDir, destDir, sourcePath, destPath);
    if (result != CR_OK)
        return result;

    // Only "more than there is" stops the copy; a negative cost is the toolkit's own.
    if (QueryCopyCost(&CostArea1, &CostArea2, &CostArea3) > 0)
        return CR_NO_SPACE;

    copied = StfCopyFiles(StfToolkitHandle());
    if (copied == 48)
        return CR_INCOMPLETE;
    if (copied > 0)
        return CR_COPY_FAILED;
    return CR_OK;
}

// Without its two work buffers nothing is started, and the result must still end in an
// error message: CR_INF_OPEN gives the general "error in the installation" report, which
// is true (nothing was installed) where "Files Not Properly Installed!" would mislead.
// Both buffers go back to the far heap on every return.
INT16 CopyInstallFiles(LPCSTR infName, LPCSTR sourceDir, LPCSTR destDir) {
    LPSTR sourcePath = (LPSTR)MemAlloc(PATH_SIZE);
    LPSTR destPath = (LPSTR)MemAlloc(PATH_SIZE);
    INT16 result = CR_INF_OPEN;

    if (sourcePath != NULL && destPath != NULL)
        result = RunCopy(infName, sourceDir, destDir, sourcePath, destPath);

    if (destPath != NULL)
        MemFree(destPath);
    if (sourcePath != NULL)
        MemFree(sourcePath);
    return result;
}
