// Bounded copies into the program's fixed-size text buffers: cut to fit, always
// terminated.
#pragma once

#include <cstddef>

#include "platform/win16/types.h"

void StrCopyBounded(LPSTR dest, LPCSTR src, size_t size);
void StrAppendBounded(LPSTR dest, LPCSTR src, size_t size);
