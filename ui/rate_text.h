// A rate as people read it: "512 B/s", "80 KB/s", "1.2 MB/s", where 1 KB is 1024 bytes.
#pragma once

#include <windows.h>

#include <string>

// One decimal below 10 of a unit, whole numbers above; the unit is the largest that leaves at
// least 1, up to MB. A rate above 0 shows as at least 1 B/s.
std::wstring rateText(HINSTANCE instance, double bytesPerSecond);

// Both ways as the list shows them: "1.2 MB/s/80 KB/s".
std::wstring ratesText(HINSTANCE instance, double out, double in);

// The widest that ratesText gives for any rate a mapping reaches, for a column's width.
std::wstring widestRatesText(HINSTANCE instance);
