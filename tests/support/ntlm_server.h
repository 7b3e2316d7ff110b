// The tests' own server side of NTLM: reads a client's negotiate message, makes the challenge a
// proxy would send, and checks the client's NTLMv2 answer against a known user and password.
// The hashes come from Windows' own CryptoAPI (MD4, HMAC-MD5), not from code of ours.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ntlm {

// The bytes of a message that starts "NTLMSSP\0" and the type after it (1, 2 or 3); 0 for bytes
// that are no NTLM message.
std::uint32_t messageType(const std::string& message);

// A challenge message (type 2) with this server challenge, the target name `domain` and target
// information naming the domain and the server.
std::string challengeMessage(const std::array<unsigned char, 8>& serverChallenge, const std::wstring& domain,
                             const std::wstring& server);

// What an authenticate message (type 3) carries: the names as the client sent them, and its NT
// answer (for NTLMv2 the 16-byte proof, then the client's blob).
struct Answer {
    std::wstring user;
    std::wstring domain;
    std::wstring workstation;
    std::string ntResponse;
};

// False for bytes that are no authenticate message, or whose fields point outside it.
bool readAnswer(const std::string& message, Answer& out);

// Whether the answer is an NTLMv2 one made from this password for the challenge: the proof is
// HMAC-MD5 of the challenge and the blob, keyed with the NTLMv2 hash of the user and the domain
// the answer names.
bool provesPassword(const Answer& answer, const std::array<unsigned char, 8>& serverChallenge,
                    const std::wstring& password);

// MD4 of the bytes, as the NT hash takes it (exposed to check the CryptoAPI path itself).
std::string md4(const std::string& bytes);

}  // namespace ntlm
