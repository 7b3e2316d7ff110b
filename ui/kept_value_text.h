// What start says of a registry value, or of the portable settings file, it could not read: kept
// aside under another name, or left as it is where even that could not be done.
#pragma once

#include <windows.h>

#include <string>

// Stands for the portable settings file where a registry value's name would: its copy is the
// name of the file moved aside beside it.
constexpr char keptFileValue[] = "Quillor.json";

// The value's and the copy's names are the registry's, or keptFileValue and the file's; failure is
// ERROR_SUCCESS where the copy was made, or else why it was not.
std::wstring keptValueText(HINSTANCE module, const char* value, const char* copy, LSTATUS failure);
