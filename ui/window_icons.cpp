// Loads the application icon at the sizes Windows draws a window's icons at.
#include "ui/window_icons.h"

#include "resources/resource.h"
#include "ui/window_dpi.h"

namespace {

struct IconKind {
    WPARAM which;
    int widthMetric;
    int heightMetric;
};

constexpr IconKind iconKinds[] = {
    {ICON_BIG, SM_CXICON, SM_CYICON},
    {ICON_SMALL, SM_CXSMICON, SM_CYSMICON},
};

void replaceIcon(HWND window, WPARAM which, HICON icon)
{
    auto previous = reinterpret_cast<HICON>(SendMessageA(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
    if (previous)
        DestroyIcon(previous);
}

}  // namespace

void setWindowIcons(HINSTANCE instance, HWND window, int dpi)
{
    for (const IconKind& kind : iconKinds) {
        // Loaded at the exact size, so that Windows picks that image of the icon and scales none.
        auto icon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                                  systemMetricForDpi(kind.widthMetric, dpi),
                                                  systemMetricForDpi(kind.heightMetric, dpi), LR_DEFAULTCOLOR));
        if (icon)
            replaceIcon(window, kind.which, icon);
    }
}

void destroyWindowIcons(HWND window)
{
    for (const IconKind& kind : iconKinds)
        replaceIcon(window, kind.which, nullptr);
}
