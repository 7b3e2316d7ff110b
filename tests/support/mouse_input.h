// The mouse as a test works it: clicks posted to a window with the pointer where they are, and
// the system's own mouse input.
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

// Clicks with the system's own mouse input at the point of the window's client area, as a hand
// on the mouse would: the pointer moves there, and the button goes down and up there, for
// whatever window is on top at that point. For controls that track the mouse themselves, which
// read the real input between the button's messages.
void clickWithTheMouse(HWND window, POINT at, MouseButton button);
// Moves the pointer to a point on the screen, presses the left button, drags to the other point
// in four steps and lets go there.
void dragWithTheMouse(POINT from, POINT to);
