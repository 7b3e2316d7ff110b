// SOCKS5 (RFC 1928) messages as the client builds and parses them; plain bytes, no sockets.
#pragma once

#include <array>
#include <cstdint>

namespace socks5 {

constexpr std::uint8_t version = 5;
constexpr std::uint8_t methodNoAuthentication = 0;
constexpr std::uint8_t commandConnect = 1;
constexpr std::uint8_t replySucceeded = 0;

enum AddressType : std::uint8_t { ipv4 = 1, domainName = 3, ipv6 = 4 };

//  +-----+----------+----------+
//  | VER | NMETHODS | METHODS  |
//  +-----+----------+----------+
//  |  5  |    1     |    0     |
//  +-----+----------+----------+
constexpr std::array<std::uint8_t, 3> greeting = {version, 1, methodNoAuthentication};

//  +-----+--------+
//  | VER | METHOD |    METHOD must be 0; VER is not examined
//  +-----+--------+
constexpr int methodReplySize = 2;

//  +-----+-----+-------+------+----------+----------+
//  | VER | CMD |  RSV  | ATYP | DST.ADDR | DST.PORT |
//  +-----+-----+-------+------+----------+----------+
//  |  5  |  1  |   0   |  1   |    4     |    2     |
//  +-----+-----+-------+------+----------+----------+
// remoteIp is in network order as the resolver gave it; remotePort in host order.
std::array<std::uint8_t, 10> connectRequest(const std::array<std::uint8_t, 4>& remoteIp,
                                            std::uint16_t remotePort);

//  +-----+-----+-------+------+----------+----------+
//  | VER | REP |  RSV  | ATYP | BND.ADDR | BND.PORT |
//  +-----+-----+-------+------+----------+----------+
//  |  1  |  1  |   1   |  1   | variable |    2     |
//  +-----+-----+-------+------+----------+----------+
// BND.ADDR is 4 bytes (IPv4), 16 (IPv6), or a length byte and that many bytes (domain name).
constexpr int connectReplyHeadSize = 4;
constexpr int connectReplyMaxSize = 4 + 1 + 255 + 2;

// The length of the reply whose first `have` bytes are given: 0 while they cannot tell it yet
// (the head, and for a domain name its length byte, not all in), -1 for an unknown ATYP.
int connectReplySize(const std::uint8_t* reply, int have);

}  // namespace socks5
