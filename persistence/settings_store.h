// The proxy server and the saved mapping list in the current user's registry.
#pragma once

#include "persistence/byte_buffer.h"
#include "persistence/settings_value.h"

#include <windows.h>

// Where Quillor keeps its settings, under HKEY_CURRENT_USER.
inline constexpr char settingsKeyPath[] = "Software\\Quillor";

// Reads "socks_addr", "socks_port" and "savedata" under HKCU\Software\Quillor, creating the key
// when it is missing, and with them "lan_clients", "remote_dns", "socks_user" and
// "socks_password", and the list of servers of "socks_servers" (stored_servers.h); whether Windows starts Quillor at sign-in comes from the Run key. The buffer
// must have its savedListSize block attached; capacity becomes the size of "savedata". What
// cannot be read keeps the value a first start has, and the result's `unreadable` names it. A key
// that holds no value at all is a first start's: its listeners take this computer's clients alone.
SettingsValue loadSettings(ByteBuffer& buffer);

// What a save could not do, for the user to be told. Every value it wrote is whole, and every
// value it could not write or remove holds what the save before left there.
struct SaveReport {
    // The first registry call of the save that failed; ERROR_SUCCESS when none did.
    LSTATUS failure = ERROR_SUCCESS;
    // Windows could not seal the password: it was not stored, and the one stored before is gone.
    bool passwordNotSealed = false;
    // There was no memory for the list's block, so "savedata" holds the list saved before.
    bool listNotSaved = false;

    bool complete() const { return failure == ERROR_SUCCESS && !passwordNotSealed && !listNotSaved; }
};

// Writes the settings, all but start at sign-in, and the buffer's bytes from base up to the
// cursor into the key, which must be open for setting values; "savedata" is left as it is when
// the buffer has no block, and so is every value that `unreadable` names. A later setting at its default is removed rather than written, so that
// a registry which never saw it keeps exactly the three values above. Without a user there is
// no login, and no password is kept either. Every value is tried, whatever became of the ones
// before, except that user and password are kept as a pair: when the user cannot be written or
// removed, the password stored with the old one stays too.
SaveReport saveSettings(HKEY key, const SettingsValue& settings, const ByteBuffer& buffer);
// The same into HKCU\Software\Quillor, made when it is missing.
SaveReport saveSettings(const SettingsValue& settings, const ByteBuffer& buffer);
