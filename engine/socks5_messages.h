// SOCKS5 (RFC 1928) and its user/password login (RFC 1929) as the client builds and parses
// them; plain bytes, no sockets.
#pragma once

#include <array>
#include <cstdint>

namespace socks5 {

constexpr std::uint8_t version = 5;
constexpr std::uint8_t methodNoAuthentication = 0;
constexpr std::uint8_t methodLogin = 2;
constexpr std::uint8_t methodNoneAcceptable = 0xFF;
constexpr std::uint8_t noAcceptableMethod = 0xFF;
constexpr std::uint8_t commandConnect = 1;
constexpr std::uint8_t replySucceeded = 0;
constexpr std::uint8_t loginVersion = 1;
constexpr std::uint8_t loginSucceeded = 0;

enum AddressType : std::uint8_t { ipv4 = 1, domainName = 3, ipv6 = 4 };

// A message of at most N bytes, of which `size` are used.
template <std::size_t N>
struct Message {
    std::array<std::uint8_t, N> bytes{};
    int size = 0;
    const std::uint8_t* data() const { return bytes.data(); }
};

//  +-----+----------+----------+
//  | VER | NMETHODS | METHODS  |
//  +-----+----------+----------+
//  |  5  |    1     |    0     |      without a login
//  |  5  |    2     |  0, 2    |      with one: no authentication, or user/password
//  +-----+----------+----------+
constexpr std::array<std::uint8_t, 3> greeting = {version, 1, methodNoAuthentication};
constexpr std::array<std::uint8_t, 4> greetingWithLogin = {version, 2, methodNoAuthentication, methodLogin};

//  +-----+--------+
//  | VER | METHOD |    METHOD is one the greeting offered; VER is not examined
//  +-----+--------+
constexpr int methodReplySize = 2;

//  +-----+------+----------+------+----------+
//  | VER | ULEN |  UNAME   | PLEN |  PASSWD  |
//  +-----+------+----------+------+----------+
//  |  1  |  1   | 0 to 255 |  1   | 0 to 255 |
//  +-----+------+----------+------+----------+
// Texts longer than 255 bytes are cut.
Message<3 + 255 + 255> loginRequest(const char* user, const char* password);

//  +-----+--------+
//  | VER | STATUS |    STATUS 0 is success; VER is not examined
//  +-----+--------+
constexpr int loginReplySize = 2;

//  +-----+-----+-------+------+----------+----------+
//  | VER | CMD |  RSV  | ATYP | DST.ADDR | DST.PORT |
//  +-----+-----+-------+------+----------+----------+
//  |  5  |  1  |   0   |  1   |    4     |    2     |
//  +-----+-----+-------+------+----------+----------+
// remoteIp is in network order as the resolver gave it; remotePort in host order.
std::array<std::uint8_t, 10> connectRequest(const std::array<std::uint8_t, 4>& remoteIp,
                                            std::uint16_t remotePort);

//  +-----+-----+-------+------+----------+----------+
//  | VER | CMD |  RSV  | ATYP | DST.ADDR | DST.PORT |
//  +-----+-----+-------+------+----------+----------+
//  |  5  |  1  |   0   |  4   |    16    |    2     |
//  +-----+-----+-------+------+----------+----------+
// remoteIp is in network order; remotePort in host order.
std::array<std::uint8_t, 22> connectRequestForIpv6(const std::array<std::uint8_t, 16>& remoteIp,
                                                   std::uint16_t remotePort);

//  +-----+-----+-------+------+-----+----------+----------+
//  | VER | CMD |  RSV  | ATYP | LEN |   NAME   | DST.PORT |
//  +-----+-----+-------+------+-----+----------+----------+
//  |  5  |  1  |   0   |  3   |  1  | 1 to 255 |    2     |
//  +-----+-----+-------+------+-----+----------+----------+
// For the server to resolve; a name longer than 255 bytes is cut.
Message<7 + 255> connectRequestForName(const char* remoteName, std::uint16_t remotePort);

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
