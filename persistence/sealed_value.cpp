// A secret kept in the registry or a file as Windows seals it for the current user, never in clear text.
#include "persistence/sealed_value.h"

#include <cstring>
#include <vector>

namespace {

// Far more than a sealed password of 255 bytes takes; a larger value is none of ours.
constexpr DWORD mostSealedBytes = 4096;

// The secret that Windows unseals from the bytes, as loadSealed gives it.
SealedRead unseal(BYTE* bytes, DWORD count, char* secret, std::size_t size)
{
    DATA_BLOB sealed = {count, bytes};
    SealedBlob plain;
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob)
        || plain.blob.cbData >= size || std::memchr(plain.blob.pbData, 0, plain.blob.cbData) != nullptr)
        return SealedRead::unreadable;
    std::memcpy(secret, plain.blob.pbData, plain.blob.cbData);
    secret[plain.blob.cbData] = '\0';
    return SealedRead::read;
}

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
    return unseal(stored, storedSize, secret, size);
}

bool sealAsText(const char* secret, std::string& text)
{
    text.clear();
    SealedBlob sealed;
    DWORD length = 0;
    constexpr DWORD oneLine = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!seal(secret, sealed)
        || !CryptBinaryToStringA(sealed.blob.pbData, sealed.blob.cbData, oneLine, nullptr, &length) || length == 0)
        return false;
    std::vector<char> base64(length);
    if (!CryptBinaryToStringA(sealed.blob.pbData, sealed.blob.cbData, oneLine, base64.data(), &length))
        return false;
    text.assign(base64.data(), length);
    return true;
}

SealedRead unsealText(const std::string& text, char* secret, std::size_t size)
{
    secret[0] = '\0';
    std::vector<BYTE> sealed(mostSealedBytes);
    auto sealedSize = static_cast<DWORD>(sealed.size());
    // Base64 takes four characters for every three bytes, so a longer text is none of ours.
    if (text.empty() || text.size() > mostSealedBytes / 3 * 4 + 4
        || !CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, sealed.data(),
                                 &sealedSize, nullptr, nullptr))
        return SealedRead::unreadable;
    return unseal(sealed.data(), sealedSize, secret, size);
}
