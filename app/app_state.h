// Process-wide values that the program entry sets and the windows read, all on the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// The module that every dialog, menu, icon and bitmap is loaded from.
extern HINSTANCE appInstance;
// 1 while the message loop is to go on; the Exit command clears it.
extern std::int32_t appRunning;
// Loaded once at start-up and never destroyed; the tray icon shows it.
extern HICON appIcon;
