// The notification-area icon that stands for the program while its window is hidden, and its menu.
#pragma once

#include "ui/mapping_rows.h"
#include "ui/tray_servers_menu.h"

#include <windows.h>
#include <shellapi.h>

// The first layout of the record, which every shell version accepts; cbSize is its 88 bytes.
NOTIFYICONDATAA trayIconRecord(HWND window, HICON icon);

void addTrayIcon(HWND window, HICON icon);
// The tip of the plain icon: "Quillor", and for a portable copy where its settings file is.
void showPlainTip(HWND window);
void removeTrayIcon(HWND window, HICON icon);
// Pops up one popup of the tray menu, loaded from the owner's module, with its top left corner at
// x, y, "Show window" as its default item, the mappings in its "Mappings" and the servers in its
// "Servers"; commands go to owner.
void showTrayMenu(HWND owner, int x, int y, int position, const MappingRows& rows,
                  const ServerChoice& servers = {});
