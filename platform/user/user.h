// USER: window classes, windows, the task's message queue, message boxes, dialogs,
// icons and cursors.
#pragma once

#include "platform/win16/types.h"

typedef struct tagWNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    INT16 cbClsExtra;
    INT16 cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASS;

typedef struct tagCREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    INT16 cy;
    INT16 cx;
    INT16 y;
    INT16 x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCT;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
} PAINTSTRUCT;

// Painting: a device context of GDI's for the window's client area, 0 when none is free.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
void EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// What USER passes by address in an lParam (the CREATESTRUCT of WM_CREATE) lies below
// 4 GiB, so that the 32-bit parameter carries the pointer whole, as a far pointer did.
inline LPVOID LParamPointer(LPARAM lParam) {
    return reinterpret_cast<LPVOID>(static_cast<uintptr_t>(static_cast<DWORD>(lParam)));
}

// Classes: a second registration of a name fails (returns 0).
ATOM RegisterClass(const WNDCLASS* lpWndClass);
BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance);

// Windows. CreateWindowEx sends WM_CREATE during creation and returns 0 when the class
// is unknown or the window procedure answers WM_CREATE with -1.
HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                    INT16 x, INT16 y, INT16 nWidth, INT16 nHeight, HWND hWndParent, HMENU hMenu,
                    HINSTANCE hInstance, LPVOID lpParam);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, INT16 nCmdShow);
BOOL IsWindowVisible(HWND hWnd);
void SetWindowText(HWND hWnd, LPCSTR lpString);
INT16 GetWindowText(HWND hWnd, LPSTR lpString, INT16 nMaxCount);
INT16 GetClassName(HWND hWnd, LPSTR lpClassName, INT16 nMaxCount);
void GetWindowRect(HWND hWnd, RECT* lpRect);
void GetClientRect(HWND hWnd, RECT* lpRect);
void ClientToScreen(HWND hWnd, POINT* lpPoint);
void MoveWindow(HWND hWnd, INT16 x, INT16 y, INT16 nWidth, INT16 nHeight, BOOL bRepaint);
HWND GetParent(HWND hWnd);
// A control's id (the hMenu it was created with); 0 for a top-level window.
INT16 GetDlgCtrlID(HWND hWnd);
// The emulated 640x480 screen and its frame metrics (SM_CXSCREEN ...); 0 for others.
INT16 GetSystemMetrics(INT16 nIndex);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The message queue of the task.
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(INT16 nExitCode);
BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL TranslateMessage(const MSG* lpMsg);
LONG DispatchMessage(const MSG* lpMsg);

// Message boxes and dialogs, shown by the display back end.
INT16 MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Builds the dialog from its template, runs it modally and returns what EndDialog gave;
// -1 when the template is missing or the dialog cannot be built.
INT16 DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc);
void EndDialog(HWND hDlg, INT16 nResult);
HWND GetDlgItem(HWND hDlg, INT16 nIDDlgItem);
void SetDlgItemText(HWND hDlg, INT16 nIDDlgItem, LPCSTR lpString);
// Copies at most nMaxCount - 1 characters and a terminating zero; returns the count.
INT16 GetDlgItemText(HWND hDlg, INT16 nIDDlgItem, LPSTR lpString, INT16 nMaxCount);
LRESULT SendDlgItemMessage(HWND hDlg, INT16 nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
// What a dialog's window procedure passes on for the messages its dialog procedure leaves.
LRESULT DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);

// Icons and cursors. LoadCursor(NULL, IDC_ARROW) gives the system arrow.
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);
BOOL DestroyIcon(HICON hIcon);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
