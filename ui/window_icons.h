// The icons a window shows in its caption, in the taskbar and in Alt+Tab.
#pragma once

#include <windows.h>

// Gives the window the application icon at the big and small icon sizes for the DPI, and
// destroys the ones it had from here before.
void setWindowIcons(HINSTANCE instance, HWND window, int dpi);
// Takes the icons back from a window that is being destroyed: a window never destroys the icons
// it was given.
void destroyWindowIcons(HWND window);
