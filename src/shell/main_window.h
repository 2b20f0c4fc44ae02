// The program's entry point, its hidden main window and the message loop.
#pragma once

#include "platform/win16/types.h"

#define MAIN_CLASS_NAME "_QTV_STF_Class"
#define MAIN_ICON_NAME "_QTV_STF"
#define MAIN_WINDOW_TITLE "Ondrix Installation"

// Exit code of a failed class registration (a failed window creation gives 2).
#define EXIT_REGISTER_FAILED 1
#define EXIT_CREATE_FAILED 2

extern HINSTANCE hInstApp;
extern HWND hwndMain;
extern LPCSTR MsgCaption;
extern HICON hClassIcon;

INT16 WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, INT16 nCmdShow);
INT16 CreateMainWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                       INT16 nCmdShow);
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
