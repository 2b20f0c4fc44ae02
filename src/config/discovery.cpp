/*
 * Fills two fields of InstallState in a fixed order. SetSourceDir must run first, because
 * SetInfName searches the directory it stored. The search pattern comes from InitInstallState,
 * which also empties InfName, so that call has to precede SetInfName.
 */
#include "src/config/discovery.h"

#include <cstring>

#include "platform/win16.h"
#include "src/config/install_state.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"
#include "src/support/paths.h"
#include "src/support/strbuf.h"

// A first word longer than 77 characters is cut to its first 77: the field holds no
// more, and a cut directory simply holds no INF file, which the copy then reports.
void SetSourceDir(LPCSTR lpCmdLine) {
    char* blank;

    StrCopyBounded(InstallState.SourceDir, lpCmdLine != NULL ? lpCmdLine : "",
                   sizeof InstallState.SourceDir);
    blank = strchr(InstallState.SourceDir, ' ');
    // A command line that starts with a blank becomes empty here, so the program's own directory
    // is taken below.
    if (blank != NULL)
        *blank = '\0';

    if (InstallState.SourceDir[0] == '\0') {
        char module[PATH_SIZE];
        char dir[PATH_SIZE];
        char name[14];
        char ext[14];

        module[0] = '\0';
        GetModuleFileName(hInstApp, module, sizeof module);
        module[sizeof module - 1] = '\0';
        PathSplit(module, dir, name, ext);
        StrCopyBounded(InstallState.SourceDir, dir, sizeof InstallState.SourceDir);
    }
}

void SetInfName() {
    char match[FULL_PATH_SIZE];
    char dir[PATH_SIZE];
    char name[14];
    char ext[14];
    DIRSEARCH FAR* search;
    LPSTR found;

    search = DirSearchOpen(InstallState.SourceDir, InstallState.InfPattern, DOSATTR_READONLY);
    found = DirSearchNext(search, match);
    DirSearchClose(search);

    if (found != NULL) {
        PathSplit(found, dir, name, ext);
        StrCopyBounded(InstallState.InfName, name, sizeof InstallState.InfName);
        // The field has 13 bytes: after an 8-character name, 13 - 1 - 8 = 4 leaves exactly the
        // room ".INF" needs, with the terminator.
        strncat(InstallState.InfName, ".INF",
                sizeof InstallState.InfName - 1 - strlen(InstallState.InfName));
    } else {
        StrCopyBounded(InstallState.InfName, GetResStr(IDS_FALLBACK_INF),
                       sizeof InstallState.InfName);
    }
}
