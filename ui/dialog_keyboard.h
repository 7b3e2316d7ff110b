// Where the keyboard focus starts in Quillor's dialogs.
#pragma once

#include <windows.h>

// Gives the focus to the control as Tab would, an edit's text selected. In WM_INITDIALOG, which
// must then return FALSE so that the dialog manager does not move it on. Tab then follows the
// template's order round: the fields top to bottom, then OK and Cancel, which come first.
void focusControl(HWND dialog, int id);
