// Why Windows refused something, in words: a text of Quillor's own for the failures a user meets
// with files, otherwise what FormatMessageW gives.
#pragma once

#include "persistence/settings_file_io.h"

#include <windows.h>

#include <string>

// One or more sentences; never a bare number.
std::wstring windowsErrorText(HINSTANCE module, DWORD error);

// Why a file could not be opened or read, such as "There is no file of that name."
std::wstring fileReadFailureText(HINSTANCE module, DWORD error);

// Why the whole file at `path` could not be written (writeWholeFile), from the step that failed:
// the file marked read-only, its folder that cannot be written, a new file's name that is taken,
// a full disk, and the rest.
std::wstring fileWriteFailureText(HINSTANCE module, const std::wstring& path, const FileWriteFailure& failure);

// An export that could not be written, said whole: which file, why, and that nothing was made.
std::wstring exportFailureText(HINSTANCE module, const std::wstring& path, const FileWriteFailure& failure);
