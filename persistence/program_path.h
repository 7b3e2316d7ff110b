// The running program's own full path, as Windows gives it.
#pragma once

#include <string>

// The longest path the wide calls take, with its terminator.
inline constexpr unsigned long longestPath = 32768;

// Wide, so that a folder with any letters in its name comes out as it is; empty when the path
// would not fit whole, since one cut short would name another file.
std::wstring programPath();
