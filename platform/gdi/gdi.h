// GDI: the device contexts USER hands out for painting, and the little state the program
// sets in them.
#pragma once

#include "platform/win16/types.h"

INT16 SetBkMode(HDC hdc, INT16 nBkMode);

namespace platform::gdi {
// One of the system's common device contexts for painting a window, or 0 when every one
// is taken (BeginPaint, in USER, asks for it).
HDC get_context(HWND hwnd);
// Gives back a context got for that window; any other pair is left alone.
void release_context(HDC hdc, HWND hwnd);
// Forgets every device context (USER's reset calls it: painting belongs to its windows).
void reset();
}  // namespace platform::gdi
