// Makes the main window, or says why the program cannot go on without one.
#pragma once

#include "ui/main_window.h"

#include <windows.h>

// The main window, hidden, from the module's IDD_MAIN. When it cannot be made, a message box
// tells the user so, with the platform's error, and the result is null.
HWND makeMainWindow(HINSTANCE instance, MainWindowParams& params);
