// The import preview: what a file that was taken would do, before it does anything.
#pragma once

#include "persistence/import_plan.h"

#include <windows.h>

#include <string>

// What the import would do, line by line: the mappings it adds, those it passes over, what
// "Replace my list" does instead, and the settings it sets, each that would change.
std::wstring importPreviewText(HINSTANCE module, const ImportCheck& check);

// Runs the IDD_IMPORT dialog on a check whose file was taken, modally. Ends with
// IDC_IMPORT_ADD, IDC_IMPORT_REPLACE or IDCANCEL (also Esc and the close box). An add that the
// list has no room for cannot be chosen, nor a replace with a file that holds no list.
INT_PTR runImportPreview(HINSTANCE module, HWND owner, const ImportCheck& check);

// Parameter: the ImportCheck.
INT_PTR CALLBACK importPreviewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
