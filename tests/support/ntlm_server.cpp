// The tests' own server side of NTLM, with MD4 and HMAC-MD5 from CryptoAPI.
#include "tests/support/ntlm_server.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace ntlm {

namespace {

constexpr char signature[] = "NTLMSSP";  // and its terminator: eight bytes

constexpr std::uint32_t negotiateUnicode = 0x00000001;
constexpr std::uint32_t requestTarget = 0x00000004;
constexpr std::uint32_t negotiateNtlm = 0x00000200;
constexpr std::uint32_t alwaysSign = 0x00008000;
constexpr std::uint32_t targetTypeDomain = 0x00010000;
constexpr std::uint32_t extendedSessionSecurity = 0x00080000;
constexpr std::uint32_t negotiateTargetInfo = 0x00800000;
constexpr std::uint32_t negotiateVersion = 0x02000000;
constexpr std::uint32_t negotiate128 = 0x20000000;
constexpr std::uint32_t negotiate56 = 0x80000000;

// The target information's pairs.
constexpr std::uint16_t avEnd = 0;
constexpr std::uint16_t avNbComputerName = 1;
constexpr std::uint16_t avNbDomainName = 2;

class Provider {
public:
    Provider()
    {
        if (!CryptAcquireContextW(&handle, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
            handle = 0;
    }
    ~Provider()
    {
        if (handle != 0)
            CryptReleaseContext(handle, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    HCRYPTPROV get() const { return handle; }

private:
    HCRYPTPROV handle = 0;
};

class Hash {
public:
    Hash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key)
    {
        if (provider == 0 || !CryptCreateHash(provider, algorithm, key, 0, &handle))
            handle = 0;
    }
    ~Hash()
    {
        if (handle != 0)
            CryptDestroyHash(handle);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    HCRYPTHASH get() const { return handle; }

    // The hash of the bytes; empty where CryptoAPI refused.
    std::string of(const std::string& bytes)
    {
        if (handle == 0
            || !CryptHashData(handle, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0))
            return {};
        BYTE value[64];
        DWORD size = sizeof value;
        if (!CryptGetHashParam(handle, HP_HASHVAL, value, &size, 0))
            return {};
        return std::string(reinterpret_cast<const char*>(value), size);
    }

private:
    HCRYPTHASH handle = 0;
};

class Key {
public:
    // A key for CALG_HMAC: plain bytes, as CryptImportKey takes them for HMAC.
    Key(HCRYPTPROV provider, const std::string& bytes)
    {
        std::vector<BYTE> blob(sizeof(BLOBHEADER) + sizeof(DWORD) + bytes.size());
        BLOBHEADER header{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RC2};
        DWORD size = static_cast<DWORD>(bytes.size());
        std::memcpy(blob.data(), &header, sizeof header);
        std::memcpy(blob.data() + sizeof header, &size, sizeof size);
        std::memcpy(blob.data() + sizeof header + sizeof size, bytes.data(), bytes.size());
        if (provider == 0
            || !CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, CRYPT_IPSEC_HMAC_KEY, &handle))
            handle = 0;
    }
    ~Key()
    {
        if (handle != 0)
            CryptDestroyKey(handle);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HCRYPTKEY get() const { return handle; }

private:
    HCRYPTKEY handle = 0;
};

std::string hmacMd5(const std::string& key, const std::string& bytes)
{
    Provider provider;
    Key imported(provider.get(), key);
    if (imported.get() == 0)
        return {};
    Hash hmac(provider.get(), CALG_HMAC, imported.get());
    HMAC_INFO info{};
    info.HashAlgid = CALG_MD5;
    if (hmac.get() == 0 || !CryptSetHashParam(hmac.get(), HP_HMAC_INFO, reinterpret_cast<const BYTE*>(&info), 0))
        return {};
    return hmac.of(bytes);
}

std::string utf16(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

void put16(std::string& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get(const std::string& in, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return value;
}

void appendPair(std::string& info, std::uint16_t id, const std::string& value)
{
    std::string pair(4, '\0');
    put16(pair, 0, id);
    put16(pair, 2, static_cast<std::uint16_t>(value.size()));
    info += pair + value;
}

// The bytes a field (length, room, offset) points at; false where it points outside the message.
bool field(const std::string& message, std::size_t at, std::string& out)
{
    std::size_t length = get(message, at, 2);
    std::size_t offset = get(message, at + 4, 4);
    if (offset > message.size() || length > message.size() - offset)
        return false;
    out = message.substr(offset, length);
    return true;
}

std::wstring names(const std::string& bytes, bool unicode)
{
    if (!unicode)
        return std::wstring(bytes.begin(), bytes.end());
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace

std::uint32_t messageType(const std::string& message)
{
    if (message.size() < 12 || std::memcmp(message.data(), signature, sizeof signature) != 0)
        return 0;
    return get(message, 8, 4);
}

std::string challengeMessage(const std::array<unsigned char, 8>& serverChallenge, const std::wstring& domain,
                             const std::wstring& server)
{
    constexpr std::size_t header = 56;
    std::string targetName = utf16(domain);
    std::string targetInfo;
    appendPair(targetInfo, avNbDomainName, utf16(domain));
    appendPair(targetInfo, avNbComputerName, utf16(server));
    appendPair(targetInfo, avEnd, "");

    std::string message(header, '\0');
    std::memcpy(message.data(), signature, sizeof signature);
    put32(message, 8, 2);
    put16(message, 12, static_cast<std::uint16_t>(targetName.size()));
    put16(message, 14, static_cast<std::uint16_t>(targetName.size()));
    put32(message, 16, header);
    put32(message, 20,
          negotiateUnicode | requestTarget | negotiateNtlm | alwaysSign | targetTypeDomain | extendedSessionSecurity
              | negotiateTargetInfo | negotiateVersion | negotiate128 | negotiate56);
    std::memcpy(message.data() + 24, serverChallenge.data(), serverChallenge.size());
    put16(message, 40, static_cast<std::uint16_t>(targetInfo.size()));
    put16(message, 42, static_cast<std::uint16_t>(targetInfo.size()));
    put32(message, 44, static_cast<std::uint32_t>(header + targetName.size()));
    // Version: 6.1, build 7601, NTLM revision 15.
    message[48] = 6;
    message[49] = 1;
    put16(message, 50, 7601);
    message[55] = 15;
    return message + targetName + targetInfo;
}

bool readAnswer(const std::string& message, Answer& out)
{
    if (messageType(message) != 3 || message.size() < 64)
        return false;
    bool unicode = (get(message, 60, 4) & negotiateUnicode) != 0;
    std::string domain, user, workstation;
    if (!field(message, 20, out.ntResponse) || !field(message, 28, domain) || !field(message, 36, user)
        || !field(message, 44, workstation))
        return false;
    out.domain = names(domain, unicode);
    out.user = names(user, unicode);
    out.workstation = names(workstation, unicode);
    return true;
}

bool provesPassword(const Answer& answer, const std::array<unsigned char, 8>& serverChallenge,
                    const std::wstring& password)
{
    // An NTLMv1 answer is 24 bytes; NTLMv2's blob starts with its two version bytes, 1 and 1.
    if (answer.ntResponse.size() < 16 + 28 || answer.ntResponse[16] != 1 || answer.ntResponse[17] != 1)
        return false;
    std::wstring upperUser = answer.user;
    CharUpperBuffW(upperUser.data(), static_cast<DWORD>(upperUser.size()));
    std::string ntHash = md4(utf16(password));
    std::string v2Hash = hmacMd5(ntHash, utf16(upperUser + answer.domain));
    std::string blob = answer.ntResponse.substr(16);
    std::string challenge(reinterpret_cast<const char*>(serverChallenge.data()), serverChallenge.size());
    std::string proof = hmacMd5(v2Hash, challenge + blob);
    return proof.size() == 16 && proof == answer.ntResponse.substr(0, 16);
}

std::string md4(const std::string& bytes)
{
    Provider provider;
    Hash hash(provider.get(), CALG_MD4, 0);
    return hash.of(bytes);
}

}  // namespace ntlm
