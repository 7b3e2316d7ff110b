// Opens the main window where the user left it, on a monitor that is still there.
#include "ui/main_window_placement.h"

#include "ui/dialogs.h"
#include "ui/main_window_layout.h"

#include <algorithm>

namespace {

// The placement keeps workspace coordinates, which start at the primary monitor's work area.
bool onSomeMonitor(const WINDOWPLACEMENT& placement)
{
    RECT place = placement.rcNormalPosition;
    RECT work;
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
        OffsetRect(&place, work.left, work.top);
    return MonitorFromRect(&place, MONITOR_DEFAULTTONULL) != nullptr;
}

void resize(HWND window, int width, int height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void keepToSmallest(HWND window)
{
    SIZE smallest = smallestMainWindow(window);
    RECT frame;
    GetWindowRect(window, &frame);
    if (frame.right - frame.left < smallest.cx || frame.bottom - frame.top < smallest.cy)
        resize(window, std::max(smallest.cx, frame.right - frame.left),
               std::max(smallest.cy, frame.bottom - frame.top));
}

// centreWindow measures the whole screen the same way.
bool screenHasRoom(HWND window, const RECT& place)
{
    HDC screen = GetDC(window);
    bool room = place.right - place.left <= GetDeviceCaps(screen, HORZRES)
                && place.bottom - place.top <= GetDeviceCaps(screen, VERTRES);
    ReleaseDC(window, screen);
    return room;
}

}  // namespace

void placeMainWindow(HWND window, const std::optional<WINDOWPLACEMENT>& placement)
{
    OwnLayoutChange own;
    if (placement && onSomeMonitor(*placement)) {
        WINDOWPLACEMENT hidden = *placement;
        hidden.length = sizeof hidden;
        hidden.flags = 0;
        // The program starts with its window hidden, whatever it showed when it was left.
        hidden.showCmd = SW_HIDE;
        SetWindowPlacement(window, &hidden);
        keepToSmallest(window);
        return;
    }
    if (placement && screenHasRoom(window, placement->rcNormalPosition)) {
        const RECT& place = placement->rcNormalPosition;
        resize(window, place.right - place.left, place.bottom - place.top);
    }
    keepToSmallest(window);
    centreWindow(window);
}
