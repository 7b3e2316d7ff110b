// What the main window does to the mappings' rows, whether the user asked through a button, a
// key, a click or a menu.
#pragma once

#include "ui/main_window_actions.h"
#include "ui/window_instance.h"

#include <windows.h>

HWND listViewOf(HWND window);
// -1 when no row is selected.
int firstSelectedRow(HWND window);

// "Connection settings" on a blank mapping; only an OK that is taken makes one.
void addNewMapping(HWND window, MainWindowActions& actions);
// "Connection settings" on the row's mapping; afterwards the row is selected and the list has
// the focus, so the user sees which one it was. False when the row shows no mapping.
bool modifyMappingAt(HWND window, MainWindowActions& actions, int row);
// Takes the row and its mapping away at once, with no question; a save that fails is said in a box.
bool deleteMappingAt(HWND window, MainWindowActions& actions, int row);

// "Modify.." and "Delete" are greyed while no row is selected; the focus leaves a button that goes grey.
void showSelectionInButtons(HWND window);

// The list's notifications (WM_NOTIFY): Enter and a double-click on a row ask for Modify on it,
// the Delete key for Delete as the button does, a right-click for the row menu, or on empty
// space the "Add.." menu; each is posted to the window (window_messages.h). A change of
// selection greys or enables the buttons. What a dialog procedure gives back for it.
INT_PTR listNotification(HWND window, const NMHDR& notification);
// WM_CONTEXTMENU from the list: from the keyboard (Shift+F10, the menu key; the point is -1, -1)
// the menu of the selected row, beside it; from the mouse that of the row under the point.
void listContextMenu(HWND window, LPARAM point);
// What the notifications posted: Modify or Delete on a row, or the menu of a row ("Modify..",
// "Delete") or, for row -1, of the empty space ("Add..") at a point on the screen, whose choice
// then happens to that row.
void answerRowRequest(HWND window, MainWindowActions& actions, UINT message, WPARAM row, LPARAM point);
