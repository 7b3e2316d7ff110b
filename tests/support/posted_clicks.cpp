// Mouse clicks posted to a window as a user's would come, with the pointer where they are.
#include "tests/support/posted_clicks.h"

#include "tests/support/wait.h"

namespace {

bool putPointer(HWND window, POINT at)
{
    POINT onScreen = at;
    ClientToScreen(window, &onScreen);
    SetCursorPos(onScreen.x, onScreen.y);
    return waitUntil([&] {
        POINT now;
        return GetCursorPos(&now) && now.x == onScreen.x && now.y == onScreen.y;
    }, 5000);
}

}  // namespace

bool postClick(HWND window, POINT at, MouseButton button)
{
    if (!putPointer(window, at))
        return false;
    const LPARAM point = MAKELPARAM(at.x, at.y);
    if (button == MouseButton::left) {
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageW(window, WM_LBUTTONUP, 0, point);
    } else {
        PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, point);
        PostMessageW(window, WM_RBUTTONUP, 0, point);
    }
    return true;
}

bool postDoubleClick(HWND window, POINT at)
{
    if (!putPointer(window, at))
        return false;
    PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    return true;
}
