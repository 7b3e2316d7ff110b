// A secret kept in the registry as Windows seals it for the current user, never in clear text.
#pragma once

#include <windows.h>

#include <cstddef>

// Seals the text's bytes, without a terminator, and stores the blob as a REG_BINARY value;
// false, with the value left as it was, when it could not.
bool storeSealed(HKEY key, const char* name, const char* secret);

// Reads such a value back into secret, at most size - 1 bytes and a terminator; false, with
// secret empty, when the value is missing or does not unseal for this user.
bool loadSealed(HKEY key, const char* name, char* secret, std::size_t size);
