// GDI: the little painting the program does.
#pragma once

#include "platform/user/user.h"
#include "platform/win16/types.h"

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
void EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
INT16 SetBkMode(HDC hdc, INT16 nBkMode);

namespace platform::gdi {
// Forgets every device context (USER's reset calls it: painting belongs to its windows).
void reset();
}  // namespace platform::gdi
