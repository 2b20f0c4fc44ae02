// Style bits that the resource script spells by name. Only the resource compiler sees
// them: the program takes its constants from the platform's own headers.
#pragma once

#ifdef RC_INVOKED

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define DS_MODALFRAME 0x0080L

#define SS_BLACKFRAME 0x0007L

#define ES_AUTOHSCROLL 0x0080L

#define IDOK 1
#define IDCANCEL 2

#endif
