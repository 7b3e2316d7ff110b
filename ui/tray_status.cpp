// What the notification-area icon tells beyond its name.
#include "ui/tray_status.h"

#include "resources/resource.h"
#include "ui/copy_title.h"
#include "ui/tray_icon.h"
#include "ui/window_dpi.h"
#include "ui/window_instance.h"

#include <shellapi.h>

#include <cstring>

namespace {

int shownFailing = 0;
HICON failingIcon = nullptr;  // loaded once, at the size of the notification area's icons

// The layout that has the notice's fields and a 128-character tip, which every shell since
// Windows 2000 takes.
NOTIFYICONDATAW recordFor(HWND window, UINT flags)
{
    NOTIFYICONDATAW record;
    std::memset(&record, 0, sizeof record);
    record.cbSize = NOTIFYICONDATAW_V2_SIZE;
    record.hWnd = window;
    record.uFlags = flags;
    return record;
}

}  // namespace

void showFailingCount(HWND window, HINSTANCE instance, HICON plainIcon, int failing)
{
    if (failing == shownFailing)
        return;
    shownFailing = failing;
    if (failing == 0) {
        NOTIFYICONDATAA plain = trayIconRecord(window, plainIcon);
        Shell_NotifyIconA(NIM_MODIFY, &plain);
        showPlainTip(window);
        return;
    }
    if (failingIcon == nullptr) {
        int size = systemMetricForDpi(SM_CXSMICON, windowDpi(window));
        failingIcon = static_cast<HICON>(
            LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_FAILING), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    }
    NOTIFYICONDATAW record = recordFor(window, NIF_ICON | NIF_TIP);
    record.hIcon = failingIcon != nullptr ? failingIcon : plainIcon;
    failingTip(instance, failing, record.szTip);
    Shell_NotifyIconW(NIM_MODIFY, &record);
}

void failingTip(HINSTANCE instance, int failing, wchar_t (&tip)[128])
{
    wchar_t format[64];
    if (LoadStringW(instance, failing == 1 ? IDS_TIP_ONE_FAILING : IDS_TIP_FAILING, format, 64) == 0)
        format[0] = L'\0';
    wchar_t first[64];
    wsprintfW(first, format, failing);
    trayTip(instance, first, tip);
}

int shownFailingCount()
{
    return shownFailing;
}

void forgetShownFailingCount()
{
    shownFailing = 0;
}

namespace {

bool showNotice(HWND window, const wchar_t* text, DWORD image)
{
    NOTIFYICONDATAW record = recordFor(window, NIF_INFO);
    lstrcpynW(record.szInfo, text, ARRAYSIZE(record.szInfo));
    if (LoadStringW(instanceOf(window), IDS_APP_NAME, record.szInfoTitle, ARRAYSIZE(record.szInfoTitle)) == 0)
        record.szInfoTitle[0] = L'\0';
    record.dwInfoFlags = image;
    record.uTimeout = 10000;
    return Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

}  // namespace

void showFailureNotice(HWND window, const wchar_t* text)
{
    showNotice(window, text, NIIF_WARNING);
}

bool showDoneNotice(HWND window, const wchar_t* text)
{
    return showNotice(window, text, NIIF_INFO);
}
