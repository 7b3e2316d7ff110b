// The DPI a window is shown at, and system sizes for a DPI, on every Windows version Quillor runs on.
#pragma once

#include <windows.h>

// Pixels per inch of the monitor the window is on, as Windows scales it.
int windowDpi(HWND window);
// GetSystemMetrics for that DPI: where Windows can answer only for the system's DPI, the size at
// 96 DPI scaled.
int systemMetricForDpi(int index, int dpi);
