// The messages that Quillor's own code sends to its main window.
#pragma once

#include <windows.h>

enum WindowMessage : UINT {
    // The tray icon's mouse events; lParam is the mouse message.
    trayCallbackMessage = WM_USER,
};
