// The windows' places, sizes and column widths in the current user's registry.
#pragma once

#include "persistence/settings_store.h"
#include "persistence/settings_value.h"

#include <windows.h>

// Reads "window_placement", "column_widths" and "events_window_size" under HKCU\Software\Quillor,
// without creating the key. A value that is missing, or that is not what a save writes, leaves its
// part unset; the widths of the first builds' five columns leave the later ones unsized.
WindowLayout loadWindowLayout();

// Writes each part that is set into the key, which must be open for setting values: the
// placement as its WINDOWPLACEMENT bytes, the widths as little-endian 32-bit numbers, one for each
// column, the events window's size as two (width, height), all REG_BINARY. The value of a part
// that is not set stays as it is, also one that could not be read.
void saveWindowLayout(HKEY key, const WindowLayout& layout, SaveReport& report);
