// KERNEL: modules and their resources, imports by ordinal, global memory, the system
// version, the program's own file name and the end of the program.
#pragma once

#include "platform/win16/types.h"

// Modules. A library is found by its module name ("MSSHLSTF"); routines are resolved by
// ordinal with MAKEINTRESOURCE(n). LoadLibrary returns a handle of 32 or more, or an
// error code below 32 (2: no such library).
HINSTANCE LoadLibrary(LPCSTR lpLibFileName);
void FreeLibrary(HINSTANCE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HMODULE GetModuleHandle(LPCSTR lpModuleName);
// Copies the full DOS path of the module's file, at most nSize - 1 characters and a
// terminator; returns the number of characters copied, 0 on failure.
INT16 GetModuleFileName(HINSTANCE hModule, LPSTR lpFilename, INT16 nSize);

// Resources, read from the module's compiled resource file.
HRSRC FindResource(HINSTANCE hInstance, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HINSTANCE hInstance, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
BOOL FreeResource(HGLOBAL hResData);
DWORD SizeofResource(HINSTANCE hInstance, HRSRC hResInfo);
// Copies string uID into lpBuffer: at most nBufferMax - 1 characters and a terminator,
// in the program's code page (Windows-1252). Returns the number of characters copied;
// 0 when the string does not exist (an empty string counts as missing).
INT16 LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, INT16 nBufferMax);

// Global memory. Blocks never move: a moveable block keeps the address its first lock
// gave it. A selector is the 16-bit identity of a block; SELECTOROF and OFFSETOF take a
// pointer apart relative to the global block that contains it (selector 0 when none).
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);    // 0 on success, the handle on failure
DWORD GlobalHandle(WORD wSelector);  // low word: handle, high word: selector; 0 if none
DWORD GlobalSize(HGLOBAL hMem);
WORD SELECTOROF(const void* p);
WORD OFFSETOF(const void* p);
LPVOID MAKELP(WORD wSelector, WORD wOffset);

// Low byte of the low word: Windows major version; high byte: minor version (10 for
// 3.10). High word: the DOS version, major in the high byte.
DWORD GetVersion();

// Starts the program the command line names (searched for as Windows 3.x does) with the
// rest of the line as its arguments, and returns at once: a result above 31 means it
// started; else 2 (no such file), 3 (no such path), 11 (neither a host executable nor
// startable through machine.ini's runner) or another Windows error below 32.
UINT WinExec(LPCSTR lpCmdLine, UINT nCmdShow);

// The C run time's normal exit: ends the program with this status. Does not return.
[[noreturn]] void ExitProgram(INT16 status);
