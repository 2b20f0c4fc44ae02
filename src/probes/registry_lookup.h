// The registered program file of the main product, read from the registration database.
#pragma once

#include "platform/win16/types.h"

#define REG_WORK_SIZE 128

// 0 when dest (destSize bytes) received the text of keyPath\subKey below
// HKEY_CLASSES_ROOT, zero-filled to destSize; 1 otherwise, dest untouched.
INT16 ReadRegString(LPCSTR keyPath, LPCSTR subKey, LPSTR dest, WORD destSize);
