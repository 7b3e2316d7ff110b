// Adds and removes the tray icon and shows its menu.
#include "ui/tray_icon.h"

#include "persistence/portable_place.h"
#include "resources/resource.h"
#include "ui/copy_title.h"
#include "ui/string_table.h"
#include "ui/tray_mappings_menu.h"
#include "ui/window_instance.h"
#include "ui/window_messages.h"

#include <cstring>

static_assert(NOTIFYICONDATAA_V1_SIZE == 88, "the first layout of NOTIFYICONDATAA is 88 bytes");

NOTIFYICONDATAA trayIconRecord(HWND window, HICON icon)
{
    NOTIFYICONDATAA record;
    std::memset(&record, 0, sizeof record);
    record.cbSize = NOTIFYICONDATAA_V1_SIZE;
    record.hWnd = window;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = trayCallbackMessage;
    record.hIcon = icon;
    if (LoadStringA(instanceOf(window), IDS_APP_NAME, record.szTip, sizeof record.szTip) == 0)
        record.szTip[0] = '\0';
    return record;
}

void addTrayIcon(HWND window, HICON icon)
{
    NOTIFYICONDATAA record = trayIconRecord(window, icon);
    Shell_NotifyIconA(NIM_ADD, &record);
    showPlainTip(window);
}

void showPlainTip(HWND window)
{
    // A portable copy's tip says where its file is, in any letters: the wide record, once added.
    if (!portableSettingsFile())
        return;
    NOTIFYICONDATAW record;
    std::memset(&record, 0, sizeof record);
    record.cbSize = NOTIFYICONDATAW_V2_SIZE;
    record.hWnd = window;
    record.uFlags = NIF_TIP;
    trayTip(instanceOf(window), stringTableText(instanceOf(window), IDS_APP_NAME), record.szTip);
    Shell_NotifyIconW(NIM_MODIFY, &record);
}

void removeTrayIcon(HWND window, HICON icon)
{
    NOTIFYICONDATAA record = trayIconRecord(window, icon);
    Shell_NotifyIconA(NIM_DELETE, &record);
}

void showTrayMenu(HWND owner, int x, int y, int position, const MappingRows& rows, const ServerChoice& servers)
{
    HMENU menu = LoadMenuA(instanceOf(owner), MAKEINTRESOURCEA(IDR_TRAY_MENU));
    HMENU popup = GetSubMenu(menu, position);
    if (popup != nullptr) {
        fillMappingsMenu(popup, instanceOf(owner), rows);
        fillServersMenu(popup, instanceOf(owner), servers);
    }
    // Drawn bold: what a click on the icon does.
    SetMenuDefaultItem(popup, IDM_SHOW_WINDOW, FALSE);
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    TrackPopupMenu(popup, 0, x, y, 0, owner, nullptr);
    if (menu)
        DestroyMenu(menu);
}
