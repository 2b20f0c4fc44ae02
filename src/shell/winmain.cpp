/*
 * Starts the program, owns its hidden main window and pumps messages until that window is
 * destroyed. WinMain prepares the install state, creates the window and opens the toolkit session
 * before entering the loop. The first install command is posted during window creation and waits
 * in the queue, so the session can be opened before the loop dispatches it. From then on
 * MainWndProc passes each command to the sequencer. A start-up failure returns its own exit code;
 * otherwise the code comes from RunExitCode.
 */
#include "platform/win16.h"
#include "src/config/discovery.h"
#include "src/config/install_state.h"
#include "src/setup/session.h"
#include "src/shell/main_window.h"
#include "src/shell/sequencer.h"

HINSTANCE hInstApp;
HWND hwndMain;
LPCSTR MsgCaption = "";
HICON hClassIcon;

// The two start-up failures are loaded without the string loader: its report texts may
// be what is missing.
static void ReportStartupFailure(UINT id) {
    char text[128];
    // If the string cannot be loaded, the box appears with no text and OutcomeText stays empty.
    text[0] = 0;
    LoadString(hInstApp, id, text, sizeof text);
    NoteOutcomeText(text);
    MessageBox(0, text, MsgCaption, MB_OK | MB_ICONEXCLAMATION);
}

INT16 CreateMainWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                       INT16 nCmdShow) {
    (void)lpCmdLine;
    (void)nCmdShow;
    // In Win16 a window class is shared by the instances of a program, so only the first instance
    // registers it; a second registration under the same name would fail.
    if (hPrevInstance == 0) {
        WNDCLASS wc;
        wc.style = 0;
        wc.lpfnWndProc = MainWndProc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = hInstance;
        hClassIcon = LoadIcon(hInstance, MAIN_ICON_NAME);
        wc.hIcon = hClassIcon;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.hbrBackground = 0;
        wc.lpszMenuName = NULL;
        wc.lpszClassName = MAIN_CLASS_NAME;
        if (!RegisterClass(&wc)) {
            ReportStartupFailure(IDS_REGISTER_FAILED);
            return EXIT_REGISTER_FAILED;
        }
    }
    // Created without WS_VISIBLE. The window serves as the target of the posted commands, the
    // owner of the boxes and the place by which the path dialog is centred.
    hwndMain = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TRANSPARENT, MAIN_CLASS_NAME, MAIN_WINDOW_TITLE,
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, hInstance, NULL);
    if (hwndMain == 0) {
        ReportStartupFailure(IDS_CREATE_FAILED);
        return EXIT_CREATE_FAILED;
    }
    return 0;
}

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // hwndMain is set only once creation returns.
            PostMessage(hwnd, WM_COMMAND, CMD_CHECK_CACHE, 0);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(RunExitCode());
            return 0;
        // Nothing is drawn, but BeginPaint and EndPaint must still run: they validate the update
        // region, without which Windows would keep sending WM_PAINT.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            SetBkMode(hdc, TRANSPARENT);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_COMMAND:
            if (HandleInstallCommand(hwnd, wParam)) {
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

INT16 WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, INT16 nCmdShow) {
    hInstApp = hInstance;
    // Must come before CreateMainWindow, whose failure report stores its text in OutcomeText.
    ResetOutcome();
    InitInstallState();
    SetSourceDir(lpCmdLine);
    MsgCaption = TitleText;
    SetInfName();

    INT16 result = CreateMainWindow(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    // The toolkit session is not open yet, so there is nothing to close on this path.
    if (result != 0) {
        return result;
    }
    // The result needs no test, since the call does not return when the session cannot be opened.
    OpenToolkitSession(lpCmdLine);
    SetFrameTitle(MsgCaption);
    ShowWindow(hwndMain, SW_HIDE);

    MSG msg;
    // GetMessage returns 0 on the quit message that WM_DESTROY posts, which ends the loop.
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }

    DestroyIcon(hClassIcon);
    hClassIcon = 0;
    UnregisterClass(MAIN_CLASS_NAME, hInstApp);
    // The quit message carries the outcome as it stood when the window went; a copy that
    // an End Task cut short settles it only afterwards, so the outcome is asked again.
    return RunExitCode();
}
