// Opens the main window where the user left it, where its caption can still be grabbed.
#include "ui/main_window_placement.h"

#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/main_window_layout.h"
#include "ui/window_dpi.h"

#include <commctrl.h>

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

// The main window's template font, 8 point "MS Sans Serif", at 96 DPI: its dialog base units,
// measured as the dialog manager measures them.
SIZE baseUnitsAt96()
{
    constexpr int baseDpi = 96;
    HFONT font = CreateFontW(-MulDiv(8, baseDpi, 72), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                             PROOF_QUALITY, FF_DONTCARE, L"MS Sans Serif");
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = font ? SelectObject(screen, font) : nullptr;
    SIZE letters = {};
    TEXTMETRICW metrics = {};
    bool measured = font && GetTextExtentPoint32W(screen, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                                                  &letters)
                    && GetTextMetricsW(screen, &metrics);
    if (previous)
        SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    if (font)
        DeleteObject(font);
    if (!measured || letters.cx <= 0 || metrics.tmHeight <= 0)
        return {0, 0};
    return {(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

// The window's dialog base units now, at its DPI.
SIZE baseUnitsNow(HWND window)
{
    RECT units = {0, 0, 4, 8};
    MapDialogRect(window, &units);
    return {units.right, units.bottom};
}

// A size kept at 96 DPI as the window's pixels now, or the other way; unchanged when either
// font cannot be measured.
SIZE convertSize(SIZE size, SIZE from, SIZE to)
{
    if (from.cx <= 0 || from.cy <= 0 || to.cx <= 0 || to.cy <= 0)
        return size;
    return {MulDiv(size.cx, to.cx, from.cx), MulDiv(size.cy, to.cy, from.cy)};
}

WINDOWPLACEMENT withSize(WINDOWPLACEMENT placement, SIZE size)
{
    RECT& normal = placement.rcNormalPosition;
    normal.right = normal.left + size.cx;
    normal.bottom = normal.top + size.cy;
    return placement;
}

SIZE sizeOf(const RECT& place)
{
    return {place.right - place.left, place.bottom - place.top};
}

// Wide enough for every column of the list at its width now, and for a vertical scroll bar
// beside them, so that no horizontal one shows; no wider than the work area.
void fitColumns(HWND window)
{
    HWND list = GetDlgItem(window, IDC_MAPPING_LIST);
    HWND header = list ? reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)) : nullptr;
    if (header == nullptr)
        return;
    int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    int needed = systemMetricForDpi(SM_CXVSCROLL, windowDpi(window));
    for (int column = 0; column < columns; ++column)
        needed += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    RECT outer, inner;
    GetWindowRect(list, &outer);
    GetClientRect(list, &inner);
    int border = outer.right - outer.left - inner.right;
    if (GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL)
        border -= systemMetricForDpi(SM_CXVSCROLL, windowDpi(window));
    const int wider = needed + border - (outer.right - outer.left);
    if (wider <= 0)
        return;
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = std::min<int>(frame.right - frame.left + wider, work.right - work.left);
    if (width > frame.right - frame.left)
        resize(window, width, frame.bottom - frame.top);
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
    // Kept in dialog units at 96 DPI; shown in pixels at the window's DPI.
    std::optional<WINDOWPLACEMENT> atDpi;
    if (placement)
        atDpi = withSize(*placement, convertSize(sizeOf(placement->rcNormalPosition), baseUnitsAt96(),
                                                 baseUnitsNow(window)));
    if (atDpi && captionCanBeGrabbed(window, *atDpi)) {
        WINDOWPLACEMENT hidden = *atDpi;
        hidden.length = sizeof hidden;
        hidden.flags = 0;
        // The program starts with its window hidden, whatever it showed when it was left.
        hidden.showCmd = SW_HIDE;
        SetWindowPlacement(window, &hidden);
        keepToSmallest(window);
        return;
    }
    if (atDpi && screenHasRoom(window, atDpi->rcNormalPosition)) {
        const RECT& place = atDpi->rcNormalPosition;
        resize(window, place.right - place.left, place.bottom - place.top);
    }
    keepToSmallest(window);
    if (!placement)
        fitColumns(window);
    centreWindow(window);
}

WINDOWPLACEMENT placementToKeep(HWND window, const WINDOWPLACEMENT& placement)
{
    return withSize(placement,
                    convertSize(sizeOf(placement.rcNormalPosition), baseUnitsNow(window), baseUnitsAt96()));
}
