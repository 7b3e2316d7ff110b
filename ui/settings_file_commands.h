// What the main window does with settings files: Export.., Import.. with its preview, a later
// start's command line handed over, and what start-up found to say about them.
#pragma once

#include "ui/main_window_params.h"

#include <windows.h>

#include <string>

// A dialog of the window is open, and what it is about must not move under it: it comes to the
// front instead.
bool dialogIsOpen(HWND window);

// The Save dialog (*.json), then the export; a file that could not be written is said in a box.
void exportSettingsFile(HWND window, MainWindowParams& params);
// The Open dialog (*.json), then importSettingsFrom.
void importSettingsFile(HWND window, MainWindowParams& params);
// A refused file is said in a box with its first problem; a good one shows its preview, and
// "Add to my list" or "Replace my list" imports it, after which the settings dialog asks for the
// password where the file names a user with one. Cancel changes nothing.
void importSettingsFrom(HWND window, MainWindowParams& params, const std::wstring& path);

// IDM_START_NOTICES, posted once the program has started: a settings file that could not be read
// is said in a box, and a password that is to be typed again is asked for in the settings dialog.
void tellWhatStartFound(HWND window, MainWindowParams& params);

// WM_COPYDATA: a later start's task, done at once, and its exit code set as the answer; what a
// dialog procedure gives back for it. While a dialog of the window is open, an import is not
// done, since that dialog may be about a row it would move; an open menu is closed first, for the
// same reason.
INT_PTR answerCommandLine(HWND window, MainWindowParams& params, LPARAM data);
