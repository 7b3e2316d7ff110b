// The "Recent events" window: what happened to the mappings lately, newest first, to read and copy.
#pragma once

#include "ui/main_window_actions.h"
#include "ui/recent_events.h"

#include <windows.h>

// Shows the window, or makes it first: one at a time, modeless, owned by owner, at the size the
// user last gave it (kept through actions). Copy puts the selected lines on the clipboard as
// "time<TAB>event" lines, or every line when none is selected; Ctrl+C the selected ones; Close
// and Esc close it. A refresh keeps the same events selected and in view as new ones come. The
// events are read from `events`, which outlives the window.
HWND showEventsWindow(HINSTANCE instance, HWND owner, MainWindowActions& actions, const RecentEvents& events);
// The window while it is open, for the message loop's dialog keys; null otherwise.
HWND eventsWindow();

INT_PTR CALLBACK eventsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
