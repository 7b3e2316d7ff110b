// The messages that Quillor's own code sends to its windows.
#pragma once

#include <windows.h>

// All in the application's own range: WM_USER's numbers are also the dialog manager's (DM_*).
enum WindowMessage : UINT {
    // Posted by the list's notifications, so that no dialog or menu runs, and no row goes, while
    // the list is still handling the key or click that asked for it. wParam is the row, -1 for none.
    modifyRowMessage = WM_APP,
    deleteRowMessage,
    // lParam is the point on the screen where the menu opens.
    listMenuMessage,
    // lParam is whether the mapping is to forward.
    switchRowMessage,
    // The connections window of the row's mapping.
    connectionsRowMessage,
    // The tray icon's mouse events; lParam is the mouse message.
    trayCallbackMessage = WM_APP + 0x10,
    // Posted when the user changes a column's width: the list view has it by the time this comes.
    columnsSizedMessage = WM_APP + 0x20,
    // Posted after a change of DPI, once the dialog manager has scaled the font: lays the window
    // out again in the new dialog units; wParam is the DPI.
    dpiSettledMessage = WM_APP + 0x21,
    // Posted to "Server settings" or "Servers" when its test of a server is done; wParam is the test's
    // number, whose answer the tester keeps.
    serverTestDoneMessage = WM_APP + 0x22,
    // Posted by the watch on the computer's addresses when they change.
    addressesChangedMessage = WM_APP + 0x23,
};
