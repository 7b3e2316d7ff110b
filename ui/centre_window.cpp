// Centres a window on the whole screen, taskbar included.
#include "ui/dialogs.h"

// Leaves half of the spare space on each side: a window 400 wide on a screen 1920 wide gets its
// left edge at 760.
void centreWindow(HWND window)
{
    HDC screen = GetDC(window);
    int screenWidth = GetDeviceCaps(screen, HORZRES);
    int screenHeight = GetDeviceCaps(screen, VERTRES);
    RECT frame;
    GetWindowRect(window, &frame);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    MoveWindow(window, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height, TRUE);
    ReleaseDC(window, screen);
}
