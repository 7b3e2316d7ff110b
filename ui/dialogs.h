// The modal dialogs that the main window opens, and the centring they share with it.
#pragma once

#include <windows.h>

// Moves a top-level window to the centre of the whole screen, keeping its size.
void centreWindow(HWND window);

// WM_COMMAND in both settings dialogs: OK applies the fields and ends with 1, Cancel (also Esc
// and the close box) ends with 0 and reads nothing. Notifications, such as the edit fields'
// change messages, are left to the platform.
INT_PTR settingsDialogCommand(HWND dialog, WPARAM wParam, void (*apply)(HWND dialog));

// Parameter: the PortMapping to edit. Ends with 1 after OK (mapping updated), 0 after Cancel.
INT_PTR CALLBACK connectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Edits the process-wide proxy settings. Ends with 1 after OK, 0 after Cancel.
INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Everything it shows comes from its template; only OK or Enter close it.
INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
