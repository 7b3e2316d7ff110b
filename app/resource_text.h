// Texts that the program says to the user, from its string table.
#pragma once

#include <windows.h>

#include <string>

// The string table's text, from the program's module; empty when it has none by that id.
std::string resourceText(UINT id);
// The same with its %u fields filled in, in order, from the numbers.
std::string resourceText(UINT id, unsigned first, unsigned second = 0);
