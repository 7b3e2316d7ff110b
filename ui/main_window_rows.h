// What the main window does to the mappings' rows, whether the user asked through a button, a
// key, a click or a menu.
#pragma once

#include "ui/main_window_params.h"
#include "ui/window_instance.h"

#include <windows.h>

HWND listViewOf(HWND window);
// -1 when no row is selected.
int firstSelectedRow(HWND window);

// "Connection settings" on a blank mapping that forwards; only an OK that is taken makes one.
void addNewMapping(HWND window, MainWindowParams& params);
// "Connection settings" on the row's mapping; afterwards the row is selected and the list has
// the focus, so the user sees which one it was. False when the row shows no mapping.
bool modifyMappingAt(HWND window, MainWindowParams& params, int row);
// Takes the row and its mapping away at once, with no question; a save that fails is said in a box.
bool deleteMappingAt(HWND window, MainWindowParams& params, int row);
// Switches the row's mapping on or off, from its check box or the tray menu; a refusal, or a
// save that fails, is said in a box. The row shows what holds afterwards.
void switchMappingAt(HWND window, MainWindowParams& params, int row, bool on);
// The connections window of the row's mapping. False when the row shows no mapping.
bool showConnectionsAt(HWND window, MainWindowParams& params, int row);

// "Modify..", "Delete" and "Connections.." are greyed while no row is selected; the focus leaves
// a button that goes grey.
void showSelectionInButtons(HWND window);

// The list's notifications (WM_NOTIFY): Enter and a double-click on a row ask for Modify on it (a
// double-click on its Conn. cell for its connections window), the Delete key for Delete as the
// button does, a right-click for the row menu, or on empty
// space the "Add.." menu, and a check box the user ticked or cleared (with the mouse or Space)
// for switching its mapping; each is posted to the window (window_messages.h). A change of
// selection greys or enables the buttons, and a row whose box is clear is drawn grey. What a
// dialog procedure gives back for it.
INT_PTR listNotification(HWND window, const MappingRows& rows, NMHDR& notification);
// WM_CONTEXTMENU from the list: from the keyboard (Shift+F10, the menu key; the point is -1, -1)
// the menu of the selected row, beside it; from the mouse that of the row under the point.
void listContextMenu(HWND window, LPARAM point);
// What the notifications posted: Modify, Delete, a switch or the connections window of a row, or
// the menu of a row ("Modify..", "Delete", "Connections..") or, for row -1, of the empty space
// ("Add..") at a point on the screen, whose choice then happens to that row.
void answerRowRequest(HWND window, MainWindowParams& params, UINT message, WPARAM row, LPARAM point);
