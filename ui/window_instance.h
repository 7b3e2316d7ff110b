// The module a window was made from, whose resources its dialogs, menus, images and texts are.
#pragma once

#include <windows.h>

inline HINSTANCE instanceOf(HWND window)
{
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}
