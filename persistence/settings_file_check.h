// The settings file's values: every key known and every value of its type and within what the
// dialogs would take, checked before anything is taken.
#pragma once

#include "persistence/settings_file.h"

#include <nlohmann/json.hpp>

// True, with the file's values in `file`, when the document holds only what a save writes;
// otherwise false, with the first problem in the order the format lists its keys.
bool checkSettingsValues(const nlohmann::json& document, SettingsFile& file, FileProblem& problem);
