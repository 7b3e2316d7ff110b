// Turns mappings, as values, into saved records and back.
#pragma once

#include "persistence/byte_buffer.h"
#include "persistence/settings_value.h"

#include <vector>

// Writes one record per mapping that a record can carry, from the cursor on and in list order: one
// whose address fits a record, as long as the records so far and it fit in savedListSize bytes.
// Once one has no room, none after it goes in either, so the records are always the first
// mappings of the list, less those with longer addresses, and load back in full. Gives, for each
// mapping, whether it has a record.
std::vector<bool> saveMappings(ByteBuffer& buffer, const std::vector<MappingValue>& mappings);

// One value per record, from the cursor up to the first record that readSavedRecord refuses;
// each forwards and has no name, which records do not carry.
std::vector<MappingValue> loadMappings(ByteBuffer& buffer);
// The same, where the records are whole: they end at capacity or at a record with an empty
// address, and each holds ports and an address that the dialog takes. Otherwise none, and
// `unreadable` is set: a list is never used by half.
std::vector<MappingValue> loadMappings(ByteBuffer& buffer, bool& unreadable);
