// The one save that both Exit and the end of a Windows session run.
#pragma once

#include "persistence/byte_buffer.h"
#include "persistence/settings_store.h"
#include "persistence/settings_value.h"

#include <windows.h>

#include <vector>

// Attaches a fresh block to the buffer, writes the records of the mappings into it and stores it
// with the settings, the whole list with its names and switches ("mapping_details") and the parts
// of the window layout that are set in the key, which must be open for setting values. Without
// memory for the block the settings are still stored and the list keeps what it held. The report
// says what could not be done.
SaveReport saveAll(HKEY key, ByteBuffer& buffer, const SettingsValue& settings,
                   const std::vector<MappingValue>& mappings, const WindowLayout& layout = {});
// The same into HKCU\Software\Quillor, made when it is missing.
SaveReport saveAll(ByteBuffer& buffer, const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                   const WindowLayout& layout = {});
