// The one global install record, the installation title and the product variant.
#pragma once

#include "platform/win16/types.h"

#define PATH_SIZE 78    // 77 characters and the terminator
#define NAME83_SIZE 13  // a bare 8.3 file name
#define TITLE_SIZE 48

#define VARIANT_CLIPART 15
// The variant taken when string 64 holds no decimal number at all: one that installs
// nothing, so a damaged string table never starts a copy.
#define VARIANT_NONE 0

typedef struct tagINSTALLSTATE {
    INT16 ProductVariant;
    char InfName[NAME83_SIZE];
    char SourceDir[PATH_SIZE];
    char DestDir[PATH_SIZE];
    char InfPattern[NAME83_SIZE];
    INT16 WinVerMajor;
    INT16 WinVerMinor;
} INSTALLSTATE;

extern INSTALLSTATE InstallState;
extern char TitleText[TITLE_SIZE];

void InitInstallState();
INT16 ReadProductVariant();

// String ids of the string table.
#define IDS_REGISTER_FAILED 1
#define IDS_CREATE_FAILED 2
#define IDS_NO_STRING 22
#define IDS_LONG_STRING 23
#define IDS_TITLE 24
#define IDS_NOT_COMPLETE 28
#define IDS_INSTALL_ERROR 30
#define IDS_MAKE_DIR 31
#define IDS_NOT_WRITABLE 32
#define IDS_BAD_SECTION 34
#define IDS_NO_SPACE 35
#define IDS_COPY_FAILED 36
#define IDS_DIR_EXISTS 37
#define IDS_DEFAULT_DEST 42
#define IDS_VARIANT 64
#define IDS_FALLBACK_INF 68
#define IDS_CONFIRM_CANCEL 74
#define IDS_BROWSER_FILE 86
#define IDS_INF_300 252
#define IDS_INF_200 253
#define IDS_INF_500 254
#define IDS_REG_SUBKEY 255
#define IDS_DEST_SUBDIR 256
#define IDS_REG_KEY 258
#define IDS_COMPLETE 262
#define IDS_BROWSER_FAILED 263
#define IDS_SMARTDRV_1 265
#define IDS_SMARTDRV_2 266
#define IDS_SMARTDRV_3 267
