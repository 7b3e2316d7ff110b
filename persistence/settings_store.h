// The proxy server and the saved mapping list in the current user's registry.
#pragma once

#include "persistence/byte_buffer.h"
#include "persistence/settings_value.h"

#include <windows.h>

// Reads "socks_addr", "socks_port" and "savedata" under HKCU\Software\Quillor, creating the key
// when it is missing, and with them "lan_clients", "remote_dns", "socks_user" and
// "socks_password"; whether Windows starts Quillor at sign-in comes from the Run key. The buffer
// must have its savedListSize block attached; capacity becomes the size of "savedata". What
// cannot be read keeps the value a first start has.
SettingsValue loadSettings(ByteBuffer& buffer);

// Writes the settings, all but start at sign-in, and the buffer's bytes from base up to the
// cursor into the key, which must be open for setting values; "savedata" is left as it is when
// the buffer has no block. A later setting at its default is removed rather than written, so that
// a registry which never saw it keeps exactly the three values above.
void saveSettings(HKEY key, const SettingsValue& settings, const ByteBuffer& buffer);
// The same into HKCU\Software\Quillor, made when it is missing.
void saveSettings(const SettingsValue& settings, const ByteBuffer& buffer);
