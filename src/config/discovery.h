// Where the distribution files are and which INF file describes them, settled once at
// start-up into InstallState.SourceDir and InstallState.InfName.
#pragma once

#include "platform/win16/types.h"

// The first word of the command line, or the directory of the program's own file.
void SetSourceDir(LPCSTR lpCmdLine);
// The first INF file of SourceDir, or the fallback name of the string table.
void SetInfName();
