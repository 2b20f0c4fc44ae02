#include "src/config/install_state.h"

#include <climits>
#include <cstring>

#include "platform/win16.h"
#include "src/config/destination.h"
#include "src/config/sections.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"
#include "src/support/strbuf.h"

INSTALLSTATE InstallState;
char TitleText[TITLE_SIZE];

// Reads a number the way "%d" does: leading white space, an optional sign, decimal digits,
// stopping at the first other character. Without any digit the text holds no number and
// VARIANT_NONE is taken. A number outside the 16-bit range saturates rather than wraps, so
// that no overlong text can come out as 15.
INT16 ReadProductVariant() {
    LPCSTR p = GetResStr(IDS_VARIANT);
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
        p++;
    }
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = (*p == '-') ? -1 : 1;
        p++;
    }
    if (*p < '0' || *p > '9') {
        return VARIANT_NONE;
    }
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value <= 100000L) {
            value = value * 10 + (*p - '0');
        }
        p++;
    }
    value *= sign;
    if (value > SHRT_MAX) {
        value = SHRT_MAX;
    }
    if (value < SHRT_MIN) {
        value = SHRT_MIN;
    }
    return (INT16)value;
}

void InitInstallState() {
    // The report texts come first, before any string goes through the loader; these three
    // loads report nothing themselves.
    NoStrText[0] = 0;
    LongStrText[0] = 0;
    TitleText[0] = 0;
    LoadString(hInstApp, IDS_NO_STRING, NoStrText, REPORT_TEXT_SIZE);
    LoadString(hInstApp, IDS_LONG_STRING, LongStrText, REPORT_TEXT_SIZE);
    LoadString(hInstApp, IDS_TITLE, TitleText, TITLE_SIZE);

    InstallState.ProductVariant = ReadProductVariant();
    InstallState.InfName[0] = 0;
    std::strcpy(InstallState.InfPattern, "*.inf");
    StrCopyBounded(InstallState.DestDir, GetResStr(IDS_DEFAULT_DEST), PATH_SIZE);

    DWORD version = GetVersion();
    InstallState.WinVerMajor = LOBYTE(LOWORD(version));
    InstallState.WinVerMinor = HIBYTE(LOWORD(version));

    BuildSectionTable();
    // Last: it needs the variant and the Windows version, and overrides the default above.
    SetDefaultDestination();
}
