// SOCKS5 (RFC 1928) and its user/password login (RFC 1929) as the client builds and parses
// them; plain bytes, no sockets.
#include "engine/socks5_messages.h"

#include <cstring>

namespace socks5 {

namespace {

// Appends a length byte and then the text, cut to 255 bytes.
template <std::size_t N>
void appendCounted(Message<N>& message, const char* text)
{
    // The 255 bound keeps the length within its one byte. Nothing here checks N, so the message
    // must have room for up to 256 more bytes.
    std::size_t length = strnlen(text, 255);
    message.bytes[static_cast<std::size_t>(message.size++)] = static_cast<std::uint8_t>(length);
    std::memcpy(message.bytes.data() + message.size, text, length);
    message.size += static_cast<int>(length);
}

// Shifts put the high byte first whatever the host's byte order: port 1080 (0x0438) goes out as 04
// 38.
template <std::size_t N>
void appendPort(Message<N>& message, std::uint16_t port)
{
    message.bytes[static_cast<std::size_t>(message.size++)] = static_cast<std::uint8_t>(port >> 8);
    message.bytes[static_cast<std::size_t>(message.size++)] = static_cast<std::uint8_t>(port & 0xFF);
}

}  // namespace

Message<3 + 255 + 255> loginRequest(const char* user, const char* password)
{
    Message<3 + 255 + 255> request;
    request.bytes[0] = loginVersion;
    // The appends write at size, so it must already count the version byte.
    request.size = 1;
    appendCounted(request, user);
    appendCounted(request, password);
    return request;
}

std::array<std::uint8_t, 10> connectRequest(const std::array<std::uint8_t, 4>& remoteIp,
                                            std::uint16_t remotePort)
{
    return {version,
            commandConnect,
            0,
            AddressType::ipv4,
            remoteIp[0],
            remoteIp[1],
            remoteIp[2],
            remoteIp[3],
            static_cast<std::uint8_t>(remotePort >> 8),
            static_cast<std::uint8_t>(remotePort & 0xFF)};
}

std::array<std::uint8_t, 22> connectRequestForIpv6(const std::array<std::uint8_t, 16>& remoteIp,
                                                   std::uint16_t remotePort)
{
    std::array<std::uint8_t, 22> request = {version, commandConnect, 0, AddressType::ipv6};
    std::memcpy(request.data() + 4, remoteIp.data(), remoteIp.size());
    request[20] = static_cast<std::uint8_t>(remotePort >> 8);
    request[21] = static_cast<std::uint8_t>(remotePort & 0xFF);
    return request;
}

// The capacity fits the longest case: 4 head bytes, a length byte, 255 of name and 2 of port make
// 262.
Message<7 + 255> connectRequestForName(const char* remoteName, std::uint16_t remotePort)
{
    Message<7 + 255> request;
    request.bytes[0] = version;
    request.bytes[1] = commandConnect;
    request.bytes[2] = 0;
    request.bytes[3] = AddressType::domainName;
    request.size = 4;
    appendCounted(request, remoteName);
    appendPort(request, remotePort);
    return request;
}

int connectReplySize(const std::uint8_t* reply, int have)
{
    if (have < connectReplyHeadSize)
        return 0;
    switch (reply[3]) {
    case AddressType::ipv4:
        return connectReplyHeadSize + 4 + 2;
    case AddressType::ipv6:
        return connectReplyHeadSize + 16 + 2;
    case AddressType::domainName:
        // The length byte is the fifth, so exactly four bytes still give 0 and requestConnect
        // receives more; a length of 11 gives 4 + 1 + 11 + 2 = 18.
        return have > connectReplyHeadSize ? connectReplyHeadSize + 1 + reply[4] + 2 : 0;
    default:
        // Negative rather than 0, or requestConnect would keep receiving for a size that never
        // comes.
        return -1;
    }
}

}  // namespace socks5
