// What a save could not do, said in the string table's words.
#pragma once

#include "persistence/settings_store.h"

#include <string>

// One paragraph per thing the save could not do; empty when it did everything.
std::string saveProblems(const SaveReport& report);
