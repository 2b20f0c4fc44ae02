/*
 * Gives the rest of the program plain functions over routines that live in separate libraries.
 * Each wrapper asks ToolkitProc for the routine's address, casts it to the matching pointer type
 * and calls it, keeping no address between calls. When the lookup fails, the wrappers that return
 * a value answer 0, except QueryCopyCost and StfCopyFiles, which answer 1; the void ones do
 * nothing.
 */
#include "src/setup/toolkit.h"

#include "platform/win16.h"

// The casts to these types are unchecked, so a parameter list that differs from the routine behind
// the ordinal would still compile and then pass wrong arguments.
typedef INT16 (*PFN_TEXT)(LPCSTR);
typedef WORD (*PFN_WORD)();
typedef void (*PFN_VOID)();
typedef HWND (*PFN_HWND)();
typedef INT16 (*PFN_WORD_HWND)(WORD, HWND);
typedef INT16 (*PFN_TEXT_INT_INT)(LPCSTR, INT16, INT16);
typedef INT16 (*PFN_TEXT_INT)(LPCSTR, INT16);
typedef INT16 (*PFN_TEXT3)(LPCSTR, LPCSTR, LPCSTR);
typedef LONG (*PFN_COST)(COSTAREA*, COSTAREA*, COSTAREA*);
typedef INT16 (*PFN_HANDLE)(WORD);

// Resolved at every call: the module table is the one authority on what is loaded.
static FARPROC ToolkitProc(LPCSTR lib, WORD ordinal) {
    // GetModuleHandle finds a library only if it is already loaded and does not load it, so a
    // wrapper called too early gets its fallback answer.
    HMODULE module = GetModuleHandle(lib);
    if (module == 0) {
        return NULL;
    }
    // MAKEINTRESOURCE leaves the high word zero, which is how GetProcAddress tells an ordinal from
    // a pointer to a name.
    return GetProcAddress(module, MAKEINTRESOURCE(ordinal));
}

INT16 StfStartFrame(LPCSTR text) {
    PFN_TEXT fn = (PFN_TEXT)ToolkitProc(LIB_SHELL, 6);
    return fn ? fn(text) : 0;
}

WORD StfToolkitHandle() {
    PFN_WORD fn = (PFN_WORD)ToolkitProc(LIB_SHELL, 7);
    return fn ? fn() : 0;
}

void StfEndShell() {
    PFN_VOID fn = (PFN_VOID)ToolkitProc(LIB_SHELL, 9);
    if (fn) {
        fn();
    }
}

HWND StfFrameWindow() {
    PFN_HWND fn = (PFN_HWND)ToolkitProc(LIB_SHELL, 11);
    return fn ? fn() : 0;
}

INT16 StfStartInstall(WORD toolkit, HWND frame) {
    PFN_WORD_HWND fn = (PFN_WORD_HWND)ToolkitProc(LIB_INSTALL, 67);
    return fn ? fn(toolkit, frame) : 0;
}

void StfEndInstall() {
    PFN_VOID fn = (PFN_VOID)ToolkitProc(LIB_INSTALL, 10);
    if (fn) {
        fn();
    }
}

INT16 StfReadInf(LPCSTR infPath, INT16 a, INT16 b) {
    PFN_TEXT_INT_INT fn = (PFN_TEXT_INT_INT)ToolkitProc(LIB_COMMON, 133);
    return fn ? fn(infPath, a, b) : 0;
}

INT16 StfCreateDir(LPCSTR dir, INT16 flag) {
    PFN_TEXT_INT fn = (PFN_TEXT_INT)ToolkitProc(LIB_INSTALL, 8);
    return fn ? fn(dir, flag) : 0;
}

INT16 StfDirWritable(LPCSTR dir) {
    PFN_TEXT fn = (PFN_TEXT)ToolkitProc(LIB_INSTALL, 59);
    return fn ? fn(dir) : 0;
}

INT16 StfAddSection(LPCSTR section, LPCSTR source, LPCSTR dest) {
    PFN_TEXT3 fn = (PFN_TEXT3)ToolkitProc(LIB_COMMON, 140);
    return fn ? fn(section, source, dest) : 0;
}

LONG QueryCopyCost(COSTAREA* a, COSTAREA* b, COSTAREA* c) {
    PFN_COST fn = (PFN_COST)ToolkitProc(LIB_INSTALL, 49);
    // An unresolved cost query must not pass for "enough space".
    return fn ? fn(a, b, c) : 1;
}

INT16 StfCopyFiles(WORD toolkit) {
    PFN_HANDLE fn = (PFN_HANDLE)ToolkitProc(LIB_INSTALL, 35);
    // Without the copier nothing was copied: report a failed copy, not a finished one.
    return fn ? fn(toolkit) : 1;
}

// An unresolved routine reads as "no such directory", and the path dialog then accepts the path
// without asking.
BOOL DirExists(LPCSTR dir) {
    PFN_TEXT fn = (PFN_TEXT)ToolkitProc(LIB_DETECT, 6);
    return (fn && fn(dir) != 0) ? TRUE : FALSE;
}
