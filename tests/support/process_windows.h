// A top-level window of one process, found by its class and caption: other programs on the same
// display may show a menu or a dialog of the same class at the same time.
#pragma once

#include <windows.h>

// The first one of the process with that class and, unless caption is null, that caption; null
// when there is none.
HWND findWindowOf(DWORD processId, const char* className, const char* caption, bool visibleOnly = true);
// The menu that the process shows now, if any.
HWND shownMenuOf(DWORD processId);
