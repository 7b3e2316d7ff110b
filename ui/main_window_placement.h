// Where the main window opens: where the user left it, or in the middle of the screen.
#pragma once

#include <windows.h>

#include <optional>

// Gives the hidden window the place and size it had when the user left it. It is centred on the
// primary monitor when the user never moved it, or when its caption would not be on a monitor's
// work area now by its height and a third of its width, with the size the user gave it where the
// screen has room for that. It is never smaller than it can be made, and stays
// hidden.
void placeMainWindow(HWND window, const std::optional<WINDOWPLACEMENT>& placement);
