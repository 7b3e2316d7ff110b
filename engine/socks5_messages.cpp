// SOCKS5 (RFC 1928) messages as the client builds and parses them; plain bytes, no sockets.
#include "engine/socks5_messages.h"

namespace socks5 {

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
        return have > connectReplyHeadSize ? connectReplyHeadSize + 1 + reply[4] + 2 : 0;
    default:
        return -1;
    }
}

}  // namespace socks5
