// Reaches the per-monitor DPI calls where the Windows version has them.
#include "ui/window_dpi.h"

namespace {

template <typename Function>
Function user32Function(const char* name)
{
    return reinterpret_cast<Function>(GetProcAddress(GetModuleHandleA("user32.dll"), name));
}

int systemDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

}  // namespace

// GetDpiForWindow and GetSystemMetricsForDpi exist from Windows 10 1607 on; before it a window
// has the system's DPI.
int windowDpi(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow)
        return static_cast<int>(getDpiForWindow(window));
    return systemDpi();
}

int systemMetricForDpi(int index, int dpi)
{
    using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
    static const auto getSystemMetricsForDpi = user32Function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (getSystemMetricsForDpi)
        return getSystemMetricsForDpi(index, static_cast<UINT>(dpi));
    return MulDiv(GetSystemMetrics(index), dpi, systemDpi());
}
