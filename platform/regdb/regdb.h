// SHELL: the Windows 3.1 registration database, kept in the machine directory's reg.dat.
#pragma once

#include "platform/win16/types.h"

LONG RegOpenKey(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult);
// Stores the text of lpSubKey (below hKey) with its terminator in at most *lpcb bytes
// and sets *lpcb to the bytes stored; a longer text is cut.
LONG RegQueryValue(HKEY hKey, LPCSTR lpSubKey, LPSTR lpValue, LONG* lpcb);
LONG RegCloseKey(HKEY hKey);
