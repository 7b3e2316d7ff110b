// Where "Replace my list" keeps the settings it replaces, so that importing that file undoes it:
// before-import-YYYYMMDD-HHMMSS.json in %LOCALAPPDATA%\Quillor, or beside a portable Quillor's file.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// A name for a copy made now, one that no file has yet; empty when Windows names no folder for it.
std::wstring importBackupPath();

// Writes the copy whole, making its folder where it is missing; ERROR_SUCCESS once it is there,
// otherwise why not. A file that appeared at the path meanwhile is left alone: the copy then goes
// to a name of its own, given back in path.
DWORD writeImportBackup(std::wstring& path, std::string_view text);
