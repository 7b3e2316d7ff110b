// Turns mappings, as values, into saved records and back.
#pragma once

#include "persistence/byte_buffer.h"
#include "persistence/settings_value.h"

#include <vector>

// Writes one record per mapping from the cursor on. A mapping with an empty address is left
// out, and the first record that would not fit in savedListSize bytes ends the list, so what
// is written always loads back in full. Gives how many mappings were left out for lack of room.
int saveMappings(ByteBuffer& buffer, const std::vector<MappingValue>& mappings);

// One value per record, from the cursor up to the first record that readSavedRecord refuses.
std::vector<MappingValue> loadMappings(ByteBuffer& buffer);
