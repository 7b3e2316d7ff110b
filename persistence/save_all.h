// The one save that both Exit and the end of a Windows session run.
#pragma once

#include "persistence/byte_buffer.h"

// Attaches a fresh block to the buffer, writes the mapping list into it and stores it with the
// proxy settings. Without memory for the block the proxy settings are still stored and
// "savedata" keeps what it held.
void saveAll(ByteBuffer& buffer);
