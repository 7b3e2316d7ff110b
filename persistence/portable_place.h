// Whether this run of Quillor is portable: its settings in Quillor.json beside Quillor.exe, the
// registry left alone.
#pragma once

#include <optional>
#include <string>

// The portable settings file's full path when this run is portable, none when it keeps its
// settings in the registry. A run is portable when a file of that name stood beside the program
// as it started: the first call looks, at start-up, and every later one gives the same answer.
// Whatever else goes beside a portable Quillor goes in that file's folder.
const std::optional<std::wstring>& portableSettingsFile();
