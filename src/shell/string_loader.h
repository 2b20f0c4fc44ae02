// Loading strings of the program's string table into two static buffers, with a message
// box that names any string that is missing or does not fit.
#pragma once

#include "platform/win16/types.h"

#define RESSTR_SIZE 400
#define REPORT_TEXT_SIZE 128

extern char ResStrBuf[RESSTR_SIZE];
extern char ResStrBuf2[RESSTR_SIZE];
extern char ResStrMsgBuf[RESSTR_SIZE];
extern char NoStrText[REPORT_TEXT_SIZE];    // string 22
extern char LongStrText[REPORT_TEXT_SIZE];  // string 23

// Fills buffer (size bytes) with string id; reports a missing or too long string.
void LoadResStr(UINT id, LPSTR buffer, INT16 size);
// String id in ResStrBuf / ResStrBuf2; each call overwrites its buffer.
LPSTR GetResStr(UINT id);
LPSTR GetResStr2(UINT id);
