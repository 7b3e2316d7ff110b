// The connections window of one mapping: a row per open connection, refreshed with the main
// window, a graph of the mapping's rate over the last two minutes, and Close connection.
#pragma once

#include "ui/mapping_traffic.h"

#include <windows.h>

#include <cstdint>

// Shows the window for the mapping with this id, or makes it first: one at a time, modeless,
// owned by owner; shown for another mapping, it shows that one from now on. The traffic must
// outlive the window. Close connection and the Delete key end the selected connections at once;
// Close and Esc close the window.
HWND showConnectionsWindow(HINSTANCE instance, HWND owner, MappingTraffic& traffic, std::uint32_t mappingId);
// The window while it is open, for the message loop's dialog keys; null otherwise.
HWND connectionsWindow();
// The rows, the graph and the title again, from the main window's refresh; the window closes
// once its mapping is gone.
void refreshConnectionsWindow();

INT_PTR CALLBACK connectionsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
