// What a save could not do, said in the string table's words.
#pragma once

#include "persistence/settings_store.h"

#include <string>

// One paragraph per thing the save could not do; empty when it did everything.
std::wstring saveProblems(const SaveReport& report);

// Adds a paragraph to a text that may already hold some.
void addParagraph(std::wstring& text, const std::wstring& paragraph);
