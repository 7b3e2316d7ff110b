// A secret kept in the registry or a file as Windows seals it for the current user, never in clear text.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <string>

// A blob that CryptProtectData or CryptUnprotectData made, wiped and freed as they ask.
class SealedBlob {
public:
    SealedBlob() = default;
    ~SealedBlob();
    SealedBlob(const SealedBlob&) = delete;
    SealedBlob& operator=(const SealedBlob&) = delete;

    DATA_BLOB blob = {0, nullptr};
};

// Seals the text's bytes, without a terminator; false, with nothing made, when Windows could not.
bool seal(const char* secret, SealedBlob& sealed);

enum class SealedRead {
    missing,
    read,
    // Not REG_BINARY, larger than any sealed secret of ours, sealed for another user or machine,
    // or a secret that is longer than size - 1 bytes or holds a zero byte.
    unreadable,
};

// Reads such a value back into secret, at most size - 1 bytes and a terminator; secret is empty
// unless the value was read.
SealedRead loadSealed(HKEY key, const char* name, char* secret, std::size_t size);

// The secret sealed as seal() does, as one line of base64, for a file; false, with the text
// empty, when Windows could not seal it.
bool sealAsText(const char* secret, std::string& text);
// Reads such a text back as loadSealed reads a value; one that is not base64 is unreadable too.
SealedRead unsealText(const std::string& text, char* secret, std::size_t size);
