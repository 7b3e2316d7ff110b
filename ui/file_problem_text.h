// A settings file's first problem, said in the string table's words with where it stands.
#pragma once

#include "persistence/settings_file.h"

#include <windows.h>

#include <cstddef>
#include <string>

// One sentence, such as "Mapping 7: the remote port 70000 is not from 1 to 65535."
std::wstring fileProblemText(HINSTANCE module, const FileProblem& problem);

// An import refused for the file's first problem, said whole: which file, what, and that nothing
// has changed.
std::wstring importRefusalText(HINSTANCE module, const std::wstring& path, const FileProblem& problem);
// An add refused because the list would then hold more than mostMappings: `wouldHold` of them.
std::wstring noRoomText(HINSTANCE module, const std::wstring& path, std::size_t wouldHold);
