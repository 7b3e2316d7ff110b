// The "Recent events" window: what happened to the mappings lately, newest first, to read and copy.
#pragma once

#include <windows.h>

// Shows the window, or makes it first: one at a time, modeless, owned by owner. Copy puts every
// line on the clipboard as "time<TAB>event" lines; Ctrl+C the selected ones; Close and Esc close it.
HWND showEventsWindow(HINSTANCE instance, HWND owner);
// The window while it is open, for the message loop's dialog keys; null otherwise.
HWND eventsWindow();

INT_PTR CALLBACK eventsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
