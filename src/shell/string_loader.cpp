#include "src/shell/string_loader.h"

#include <cstdio>

#include "platform/win16.h"
#include "src/shell/main_window.h"

char ResStrBuf[RESSTR_SIZE];
char ResStrBuf2[RESSTR_SIZE];
char ResStrMsgBuf[RESSTR_SIZE];
char NoStrText[REPORT_TEXT_SIZE];
char LongStrText[REPORT_TEXT_SIZE];

static void ReportString(LPCSTR reportText, UINT id) {
    std::snprintf(ResStrMsgBuf, sizeof ResStrMsgBuf, "%s %d", reportText, (int)id);
    MessageBox(0, ResStrMsgBuf, MsgCaption, MB_OK | MB_ICONEXCLAMATION);
}

void LoadResStr(UINT id, LPSTR buffer, INT16 size) {
    buffer[0] = 0;
    INT16 n = LoadString(hInstApp, id, buffer, size);
    if (n == 0) {
        ReportString(NoStrText, id);
        return;
    }
    // A text that filled the buffer may have been cut; a complete one of exactly
    // size - 1 characters is reported too, since the two cannot be told apart.
    if (n >= size - 1) {
        ReportString(LongStrText, id);
    }
}

LPSTR GetResStr(UINT id) {
    LoadResStr(id, ResStrBuf, RESSTR_SIZE);
    return ResStrBuf;
}

LPSTR GetResStr2(UINT id) {
    LoadResStr(id, ResStrBuf2, RESSTR_SIZE);
    return ResStrBuf2;
}
