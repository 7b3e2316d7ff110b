// The main window: the mapping list with live figures, its buttons, and the tray icon's commands.
#pragma once

#include "ui/main_window_params.h"

#include <windows.h>

// The dialog procedure of IDD_MAIN, created modeless and hidden with a MainWindowParams.
INT_PTR CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// For the program's message loop, before it translates and dispatches a message: the dialog
// keyboard of the main window (Tab and the arrow keys between its controls, Alt with a letter,
// Enter on a button). True when the message was taken so; the loop then leaves it. Esc and Enter
// in the list are the list's own, and Esc never closes the window.
bool takeMainWindowKey(HWND window, MSG& message);
