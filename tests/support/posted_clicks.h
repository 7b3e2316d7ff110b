// Mouse clicks posted to a window as a user's would come, with the pointer where they are.
#pragma once

#include <windows.h>

enum class MouseButton { left, right };

// Puts the pointer at the point of the window's client area, then posts the button's down and up
// there. Controls that follow the mouse between the two (a list view telling a click from a drag,
// an edit field stretching its selection) read mouse moves, which carry the pointer's real place:
// with the pointer elsewhere, a move that a window shown or hidden under it sets off meanwhile
// turns the click into a drag. False when the pointer could not be put there.
bool postClick(HWND window, POINT at, MouseButton button = MouseButton::left);
// The same for the second click of a double click, which the list view takes on its own.
bool postDoubleClick(HWND window, POINT at);
