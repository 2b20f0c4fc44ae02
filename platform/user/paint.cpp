// BeginPaint and EndPaint: USER's side of painting, which lends a window one of GDI's
// device contexts for its client area.
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
    if (lpPaint == nullptr) {
        return 0;
    }
    *lpPaint = PAINTSTRUCT{};
    HDC hdc = IsWindow(hWnd) ? platform::gdi::get_context(hWnd) : 0;
    if (hdc == 0) {
        return 0;
    }
    lpPaint->hdc = hdc;
    GetClientRect(hWnd, &lpPaint->rcPaint);
    return hdc;
}

void EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (lpPaint != nullptr) {
        platform::gdi::release_context(lpPaint->hdc, hWnd);
    }
}
