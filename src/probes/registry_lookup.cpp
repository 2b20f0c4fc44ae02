#include "src/probes/registry_lookup.h"

#include <cstring>

#include "platform/win16.h"
#include "src/config/install_state.h"

INT16 ReadRegString(LPCSTR keyPath, LPCSTR subKey, LPSTR dest, WORD destSize) {
    char value[REG_WORK_SIZE];
    LONG length;
    HKEY key = 0;
    size_t len;

    // The database arrived with Windows 3.1. The two parts are tested apart, as the
    // product always has, so a 4.00 would be refused too.
    if (InstallState.WinVerMajor < 3 || InstallState.WinVerMinor < 1)
        return 1;

    value[0] = '\0';
    length = REG_WORK_SIZE;
    if (RegOpenKey(HKEY_CLASSES_ROOT, keyPath, &key) != ERROR_SUCCESS)
        return 1;
    if (RegQueryValue(key, subKey, value, &length) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return 1;
    }
    value[REG_WORK_SIZE - 1] = '\0';
    len = strlen(value);

    // A value that does not fit dest with its terminator, or that filled the whole work
    // buffer and so may have been cut by the query, would name some other file once
    // shortened: it counts as not registered.
    if (dest == NULL || len >= destSize || len >= REG_WORK_SIZE - 1) {
        RegCloseKey(key);
        return 1;
    }
    memcpy(dest, value, len);
    memset(dest + len, 0, destSize - len);

    RegCloseKey(key);
    return 0;
}
