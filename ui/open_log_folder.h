// "Open log folder" in the "Settings" dialog.
#pragma once

#include <windows.h>

// Opens the log's folder in Explorer, making it first where it is missing; what stands in the way
// is said in a box owned by the window.
void openLogFolder(HWND owner);
