// Where the main window's controls go at any size: the list takes the room the buttons leave, and
// the buttons keep to the right edge.
#pragma once

#include <windows.h>

// Puts the list and the buttons where the window's client area has room for them. At the
// smallest size that is where the IDD_MAIN template has them.
void layOutMainWindow(HWND window);

// The smallest outer size the window can be made: the client area of its template, or taller
// where the column of buttons needs it.
SIZE smallestMainWindow(HWND window);

// While one lives, the main window's moves, sizes and column widths change at the program's
// own doing, not at the user's; on the UI thread.
class OwnLayoutChange {
public:
    OwnLayoutChange();
    ~OwnLayoutChange();
    OwnLayoutChange(const OwnLayoutChange&) = delete;
    OwnLayoutChange& operator=(const OwnLayoutChange&) = delete;

    static bool active();
};
