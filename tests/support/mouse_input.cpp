// The mouse as a test works it: posted clicks with the pointer where they are, and real input.
#include "tests/support/mouse_input.h"

#include "tests/support/wait.h"

#include <vector>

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

// One event of the system's mouse input at a point on the screen.
INPUT mouseAt(POINT point, DWORD flags)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(point.x, 65535, screenWidth - 1);
    input.mi.dy = MulDiv(point.y, 65535, screenHeight - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    return input;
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

void clickWithTheMouse(HWND window, POINT at, MouseButton button)
{
    POINT onScreen = at;
    ClientToScreen(window, &onScreen);
    const bool left = button == MouseButton::left;
    INPUT inputs[] = {mouseAt(onScreen, 0), mouseAt(onScreen, left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN),
                      mouseAt(onScreen, left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP)};
    SendInput(3, inputs, sizeof(INPUT));
}

void dragWithTheMouse(POINT from, POINT to)
{
    std::vector<INPUT> inputs = {mouseAt(from, 0), mouseAt(from, MOUSEEVENTF_LEFTDOWN)};
    for (int step = 1; step <= 4; ++step)
        inputs.push_back(mouseAt({from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4}, 0));
    inputs.push_back(mouseAt(to, MOUSEEVENTF_LEFTUP));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}
