// What tells this copy of Quillor from another in its title, tray tip and About box: a portable
// copy says "(portable)" and where its settings file is; an installed one is plain "Quillor".
#pragma once

#include <windows.h>

#include <string>

// "Quillor", or "Quillor (portable) – D:\Tools\Quillor.json".
std::wstring mainWindowTitle(HINSTANCE module);
// For a portable copy, the tip's lines: `first`, then "(portable)" and the file, its path cut at
// the front to fit. An installed copy's tip is `first` alone.
void trayTip(HINSTANCE module, const std::wstring& first, wchar_t (&tip)[128]);
// The About box's line on where the settings are kept.
std::wstring settingsPlaceText(HINSTANCE module);
