// The proxy server and the saved mapping list in the current user's registry.
#pragma once

#include "persistence/byte_buffer.h"

// Reads "socks_addr", "socks_port" and "savedata" under HKCU\Software\Quillor, creating the key
// when it is missing, and with them "lan_clients", "remote_dns", "socks_user" and
// "socks_password". The buffer must have its savedListSize block attached; capacity becomes the
// size of "savedata". What cannot be read leaves its setting as it was.
void loadSettings(ByteBuffer& buffer);

// Writes the proxy server and the buffer's bytes from base up to the cursor; "savedata" is left
// as it is when the buffer has no block. A later setting at its default is removed rather than
// written, so that a registry which never saw it keeps exactly the three values above.
void saveSettings(ByteBuffer& buffer);
