// Opens the main window where the user left it, where its caption can still be grabbed.
#include "ui/main_window_placement.h"

#include "ui/dialogs.h"
#include "ui/main_window_layout.h"
#include "ui/window_dpi.h"

#include <algorithm>

namespace {

struct CaptionStrip {
    long long left, right, top, bottom;
    bool grabbable = false;
};

BOOL CALLBACK findRoomForCaption(HMONITOR monitor, HDC, LPRECT, LPARAM found)
{
    auto& strip = *reinterpret_cast<CaptionStrip*>(found);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        return TRUE;
    const RECT& work = info.rcWork;
    const long long shown = std::min<long long>(strip.right, work.right) - std::max<long long>(strip.left, work.left);
    // A third of the width is enough to find it and drag it back; its whole height, to grab it.
    strip.grabbable = shown * 3 >= strip.right - strip.left && strip.top >= work.top && strip.bottom <= work.bottom;
    return strip.grabbable ? FALSE : TRUE;
}

// Whether the caption of the window at that place would be on some monitor's work area by at
// least its height and a third of its width: a window left on a monitor that is gone, or mostly
// off the edge, could not be found or dragged back. The placement keeps workspace coordinates,
// which start at the primary monitor's work area.
bool captionCanBeGrabbed(HWND window, const WINDOWPLACEMENT& placement)
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT& place = placement.rcNormalPosition;
    const int dpi = windowDpi(window);
    const int frame = systemMetricForDpi(SM_CYSIZEFRAME, dpi) + systemMetricForDpi(SM_CXPADDEDBORDER, dpi);
    CaptionStrip strip;
    // In 64 bits: a value that no save wrote may sit at the ends of the range.
    strip.left = static_cast<long long>(place.left) + work.left;
    strip.right = static_cast<long long>(place.right) + work.left;
    strip.top = static_cast<long long>(place.top) + work.top + frame;
    strip.bottom = strip.top + systemMetricForDpi(SM_CYCAPTION, dpi);
    EnumDisplayMonitors(nullptr, nullptr, findRoomForCaption, reinterpret_cast<LPARAM>(&strip));
    return strip.grabbable;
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
    bool room = static_cast<long long>(place.right) - place.left <= GetDeviceCaps(screen, HORZRES)
                && static_cast<long long>(place.bottom) - place.top <= GetDeviceCaps(screen, VERTRES);
    ReleaseDC(window, screen);
    return room;
}

}  // namespace

void placeMainWindow(HWND window, const std::optional<WINDOWPLACEMENT>& placement)
{
    OwnLayoutChange own;
    if (placement && captionCanBeGrabbed(window, *placement)) {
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
