// The default destination from a registered main product, where the browser program is,
// and the two small path helpers the later steps share.
#pragma once

#include "platform/win16/types.h"

#define PATHJOIN_SIZE 78

// The one result buffer of PathJoin: each call overwrites it.
extern char PathJoinBuf[PATHJOIN_SIZE];

LPSTR PathJoin(LPCSTR dir, LPCSTR name);
BOOL FileExists(LPCSTR path);

void SetDefaultDestination();
// out holds at least 78 bytes: the browser's path, or its bare file name.
void FindBrowser(LPSTR out);
