// Turns the process-wide mapping list into saved records and back.
#pragma once

#include "persistence/byte_buffer.h"

// Writes one record per mapping from the cursor on. A mapping with an empty address is left
// out, and the first record that would not fit in savedListSize bytes ends the list, so what
// is written always loads back in full.
void saveMappings(ByteBuffer& buffer);

// Creates and appends one listening PortMapping per record, from the cursor up to the first
// record that readSavedRecord refuses.
void loadMappings(ByteBuffer& buffer);
