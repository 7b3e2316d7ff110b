// A secret kept in the registry as Windows seals it for the current user, never in clear text.
#include "persistence/sealed_value.h"

#include <cstring>

namespace {

// Far more than a sealed password of 255 bytes takes; a larger value is none of ours.
constexpr DWORD mostSealedBytes = 4096;

}  // namespace

SealedBlob::~SealedBlob()
{
    if (blob.pbData != nullptr) {
        SecureZeroMemory(blob.pbData, blob.cbData);
        LocalFree(blob.pbData);
    }
}

bool seal(const char* secret, SealedBlob& sealed)
{
    DATA_BLOB plain = {static_cast<DWORD>(std::strlen(secret)), reinterpret_cast<BYTE*>(const_cast<char*>(secret))};
    return CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob)
           != FALSE;
}

SealedRead loadSealed(HKEY key, const char* name, char* secret, std::size_t size)
{
    secret[0] = '\0';
    BYTE stored[mostSealedBytes];
    DWORD storedSize = sizeof stored;
    DWORD type = REG_NONE;
    LSTATUS result = RegQueryValueExA(key, name, nullptr, &type, stored, &storedSize);
    if (result == ERROR_FILE_NOT_FOUND)
        return SealedRead::missing;
    if (result != ERROR_SUCCESS || type != REG_BINARY)
        return SealedRead::unreadable;
    DATA_BLOB sealed = {storedSize, stored};
    SealedBlob plain;
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob)
        || plain.blob.cbData >= size || std::memchr(plain.blob.pbData, 0, plain.blob.cbData) != nullptr)
        return SealedRead::unreadable;
    std::memcpy(secret, plain.blob.pbData, plain.blob.cbData);
    secret[plain.blob.cbData] = '\0';
    return SealedRead::read;
}
