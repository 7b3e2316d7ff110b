// What the notification-area icon tells beyond its name.
#include "ui/tray_status.h"

#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/copy_title.h"
#include "ui/string_table.h"
#include "ui/tray_icon.h"
#include "ui/window_dpi.h"
#include "ui/window_instance.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

namespace {

int shownFailing = 0;
std::wstring shownLine;
HICON failingIcon = nullptr;  // loaded once, at the size of the notification area's icons

// The layout that has the notice's fields and a 128-character tip, which every shell since
// Windows 2000 takes.
NOTIFYICONDATAW recordFor(HWND window, UINT flags)
{
    NOTIFYICONDATAW record;
    std::memset(&record, 0, sizeof record);
    // The size tells the shell which layout to read. The icon's id stays 0, as in trayIconRecord,
    // so that with the same window both records mean the same icon.
    record.cbSize = NOTIFYICONDATAW_V2_SIZE;
    record.hWnd = window;
    record.uFlags = flags;
    return record;
}

}  // namespace

void showFailingCount(HWND window, HINSTANCE instance, HICON plainIcon, int failing, const std::wstring& serverLine)
{
    if (failing == shownFailing && serverLine == shownLine)
        return;
    shownFailing = failing;
    shownLine = serverLine;
    if (failing == 0 && serverLine.empty()) {
        NOTIFYICONDATAA plain = trayIconRecord(window, plainIcon);
        Shell_NotifyIconA(NIM_MODIFY, &plain);
        showPlainTip(window);
        return;
    }
    if (failingIcon == nullptr && failing > 0) {
        int size = systemMetricForDpi(SM_CXSMICON, windowDpi(window));
        failingIcon = static_cast<HICON>(
            LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_FAILING), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    }
    NOTIFYICONDATAW record = recordFor(window, NIF_ICON | NIF_TIP);
    record.hIcon = failingIcon != nullptr && failing > 0 ? failingIcon : plainIcon;
    trayTipWith(instance, failing, serverLine, record.szTip);
    Shell_NotifyIconW(NIM_MODIFY, &record);
}

void trayTipWith(HINSTANCE instance, int failing, const std::wstring& serverLine, wchar_t (&tip)[128])
{
    wchar_t first[128];
    if (failing > 0)
        failingTip(instance, failing, first);
    else if (LoadStringW(instance, IDS_APP_NAME, first, 128) == 0)
        first[0] = L'\0';
    // Through the tip of a portable copy, which adds its file after these lines.
    trayTip(instance, serverLine.empty() ? std::wstring(first) : std::wstring(first) + L"\n" + serverLine, tip);
}

const std::wstring& shownServerLine()
{
    return shownLine;
}

std::wstring laterServerLine(HINSTANCE instance, const std::vector<ServerState>& servers, const std::string& pinned)
{
    if (servers.size() < 2 || !servers.front().down)
        return {};
    bool pinnedThere = std::any_of(servers.begin(), servers.end(),
                                   [&](const ServerState& server) { return !pinned.empty() && server.name == pinned; });
    auto inUse = std::find_if(servers.begin(), servers.end(), [](const ServerState& server) { return !server.down; });
    if (pinnedThere || inUse == servers.end())
        return {};
    // Two names of up to 64 characters would leave the failing count and a portable copy's file
    // no room in the tip's 127: each is cut to 30, which leaves them theirs.
    constexpr std::size_t mostNameShown = 30;
    auto shown = [](const std::string& name) {
        std::wstring text = fromUtf8(name);
        if (text.size() > mostNameShown) {
            std::size_t keep = mostNameShown - 1;
            // Never half of a surrogate pair.
            if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
                --keep;
            text = text.substr(0, keep) + L"\x2026";
        }
        return text;
    };
    return stringTableText(instance, IDS_TIP_LATER_SERVER, shown(inUse->name).c_str(),
                           shown(servers.front().name).c_str());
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
    shownLine.clear();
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
