// What start says of a registry value it could not read: kept aside under another name, or left
// as it is where even that could not be done.
#pragma once

#include <windows.h>

#include <string>

// The value's and the copy's names are the registry's; failure is ERROR_SUCCESS where the copy
// was made, or else why it was not.
std::wstring keptValueText(HINSTANCE module, const char* value, const char* copy, LSTATUS failure);
