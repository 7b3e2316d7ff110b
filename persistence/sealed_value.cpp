// A secret kept in the registry as Windows seals it for the current user, never in clear text.
#include "persistence/sealed_value.h"

#include "engine/proxy_settings.h"

#include <wincrypt.h>

#include <cstring>

namespace {

// Far more than a sealed password of 255 bytes takes; a larger value is none of ours.
constexpr DWORD mostSealedBytes = 4096;

// The blob that CryptProtectData or CryptUnprotectData made, freed as they ask.
struct MadeBlob {
    DATA_BLOB blob = {0, nullptr};
    ~MadeBlob()
    {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

}  // namespace

bool storeSealed(HKEY key, const char* name, const char* secret)
{
    DATA_BLOB plain = {static_cast<DWORD>(std::strlen(secret)), reinterpret_cast<BYTE*>(const_cast<char*>(secret))};
    MadeBlob sealed;
    if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob))
        return false;
    return RegSetValueExA(key, name, 0, REG_BINARY, sealed.blob.pbData, sealed.blob.cbData) == ERROR_SUCCESS;
}

bool loadSealed(HKEY key, const char* name, char* secret, std::size_t size)
{
    secret[0] = '\0';
    BYTE stored[mostSealedBytes];
    DWORD storedSize = sizeof stored;
    if (RegQueryValueExA(key, name, nullptr, nullptr, stored, &storedSize) != ERROR_SUCCESS)
        return false;
    DATA_BLOB sealed = {storedSize, stored};
    MadeBlob plain;
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob)
        || plain.blob.cbData >= size)
        return false;
    std::memcpy(secret, plain.blob.pbData, plain.blob.cbData);
    secret[plain.blob.cbData] = '\0';
    return true;
}
