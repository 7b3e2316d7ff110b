// The main window: the mapping list with live figures, its buttons, and the tray icon's commands.
#pragma once

#include <windows.h>

// The dialog procedure of IDD_MAIN, created modeless and hidden.
INT_PTR CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
