// Where the main window opens: where the user left it, or in the middle of the screen.
#pragma once

#include <windows.h>

#include <optional>

// Gives the hidden window the place and size it had when the user left it. It is centred on the
// primary monitor when the user never moved it, or when its caption would not be on a monitor's
// work area now by its height and a third of its width, with the size the user gave it where the
// screen has room for that. It is never smaller than it can be made, and stays
// hidden.
// A window the user never sized opens wide enough to show every column of its list, as far as
// the screen allows. The size kept is in dialog units (below), so that it opens the same at any DPI.
void placeMainWindow(HWND window, const std::optional<WINDOWPLACEMENT>& placement);

// The window's placement as it is kept: its size in pixels of the template's font at 96 DPI, that
// is in its dialog units at 96 DPI, whatever the window's DPI now; its place as it is.
WINDOWPLACEMENT placementToKeep(HWND window, const WINDOWPLACEMENT& placement);
