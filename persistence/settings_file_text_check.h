// The settings file's text as JSON: where it stops being JSON, and a key that one object holds
// twice, which the library's own parse does not give without exceptions.
#pragma once

#include "persistence/settings_file.h"

#include <string_view>

// True for a text that is JSON with no object's key twice; otherwise false, with the problem
// (notJson at its line and column, or keyTwice where the key stands).
bool checkSettingsText(std::string_view text, FileProblem& problem);
