/*
 * Decides which INF sections are copied and which folders they use. BuildSectionTable must run
 * first, since a row counts only once Enabled is 1. A caller then walks from FirstSectionIndex to
 * LastSectionIndex, skips rows whose GetSectionName is NULL, and asks for the sub-directories of
 * the rest.
 */
#include "src/config/sections.h"

#include <cstring>

#include "src/config/install_state.h"
#include "src/shell/string_loader.h"

SECTIONENTRY SectionTable[SECTION_ROWS + 1];
char SubdirBuf[SUBDIR_SIZE];

// Row 1 stays empty; "bus09" was added after the others and so follows "gen05".
static const char* const SectionNames[SECTION_ROWS + 1] = {
    NULL,    NULL,    "bus01", "bus02", "bus03", "bus04",   "bus05", "bus06", "bus07",
    "bus08", "gov01", "map01", "gen01", "gen02", "clipart", "bus10", "bus11", "bus12",
    "bus13", "gov02", "gov03", "map02", "gen03", "gen04",   "gen05", "bus09", "clipart",
};

static char FoldUpper(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

BOOL NamesEqual(LPCSTR a, LPCSTR b) {
    if (a == NULL || b == NULL)
        return FALSE;
    while (*a != '\0' && FoldUpper(*a) == FoldUpper(*b)) {
        a++;
        b++;
    }
    // If one name is a prefix of the other, this last comparison fails: "bus" against "bus01"
    // compares '\0' with '0'.
    return FoldUpper(*a) == FoldUpper(*b);
}

static BOOL InfIs(UINT id) {
    return NamesEqual(InstallState.InfName, GetResStr(id));
}

void BuildSectionTable() {
    INT16 i;
    // Starts at 2 because row 1 has a NULL name, which strncpy must not read.
    for (i = 2; i <= SECTION_ROWS; i++) {
        strncpy(SectionTable[i].Name, SectionNames[i], SECTION_NAME_SIZE - 1);
        SectionTable[i].Name[SECTION_NAME_SIZE - 1] = '\0';
        SectionTable[i].Enabled = 1;
    }
}

INT16 FirstSectionIndex() {
    if (InfIs(IDS_INF_300))
        return 2;
    if (InfIs(IDS_INF_200))
        return 15;
    if (InfIs(IDS_INF_500))
        return 2;
    return 1;
}

INT16 LastSectionIndex() {
    // Also 26 for the IDS_INF_300 file, whose rows end at 14: GetSectionName returns NULL for 15
    // to 26.
    return SECTION_ROWS;
}

// The bounds are tested before the row is read, so no index reaches outside the table.
LPSTR GetSectionName(INT16 i) {
    if (InfIs(IDS_INF_300) && i >= 2 && i <= 14 && SectionTable[i].Enabled == 1)
        return SectionTable[i].Name;
    if (InfIs(IDS_INF_200) && i >= 15 && i <= 26 && SectionTable[i].Enabled == 1)
        return SectionTable[i].Name;
    if (InfIs(IDS_INF_500) && i >= 2 && i <= 26 && SectionTable[i].Enabled == 1)
        return SectionTable[i].Name;
    return NULL;
}

// The "clipart" rows hold the files that belong in the destination itself.
LPSTR SectionDestSubdir(INT16 i, LPCSTR name) {
    if (i == 14 || i == 26 || name == NULL)
        return NULL;
    strncpy(SubdirBuf, name, SUBDIR_SIZE - 1);
    SubdirBuf[SUBDIR_SIZE - 1] = '\0';
    return SubdirBuf;
}

// Row and name are ignored: every section is read from the same folder.
LPCSTR SectionSourceSubdir(INT16 i, LPCSTR name) {
    (void)i;
    (void)name;
    return "clipart";
}
