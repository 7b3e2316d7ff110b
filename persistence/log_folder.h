// Where the log on disk is kept.
#pragma once

#include <windows.h>

#include <string>

// %LOCALAPPDATA%\Quillor, the user's own folder for what stays on this computer, or the
// program's own folder when this run is portable; empty when Windows names no such folder.
std::wstring logFolder();

// Makes the folder where it is missing; ERROR_SUCCESS once it is there, otherwise why not.
DWORD makeFolder(const std::wstring& folder);
