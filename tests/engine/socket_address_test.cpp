// How a client's address is written for people, for either family.
#include "engine/socket_address.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace {

// Builds an IPv6 address from groups in reading order. Each is split high byte first, so 0x2001 is
// stored as 0x20, 0x01. Nothing checks the count: at most eight groups fit, and fewer would leave
// the rest zero.
sockaddr_in6 ipv6(std::initializer_list<unsigned> groups, unsigned port, unsigned long scope = 0)
{
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<u_short>(port));
    address.sin6_scope_id = scope;
    int i = 0;
    for (unsigned group : groups) {
        address.sin6_addr.s6_addr[2 * i] = static_cast<unsigned char>(group >> 8);
        address.sin6_addr.s6_addr[2 * i + 1] = static_cast<unsigned char>(group);
        ++i;
    }
    return address;
}

std::string text(const sockaddr* address)
{
    SocketAddressText out;
    formatSocketAddress(address, out);
    return out;
}

TEST(SocketAddress, IsDottedForIpv4AndTheShortestFormInBracketsForIpv6)
{
    sockaddr_in ipv4 = {};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(5000);
    ipv4.sin_addr.s_addr = htonl(0x7F000001);
    EXPECT_EQ(text(reinterpret_cast<const sockaddr*>(&ipv4)), "127.0.0.1:5000");

    // The cases fix how zeros are shortened. With two runs of equal length the first becomes "::",
    // as in 2001:db8::1:0:0:1, and a single zero group is written out, as in 2001:db8:0:1:1:1:1:1.
    // A scope other than zero stands inside the brackets, and 0xC000, 0x0201 after ::ffff is shown
    // as 192.0.2.1.
    const struct {
        sockaddr_in6 address;
        const char* shown;
    } cases[] = {
        {ipv6({0, 0, 0, 0, 0, 0, 0, 1}, 5000), "[::1]:5000"},
        {ipv6({0, 0, 0, 0, 0, 0, 0, 0}, 80), "[::]:80"},
        {ipv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x1}, 443), "[2001:db8::1]:443"},
        {ipv6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, 1), "[2001:db8::1:0:0:1]:1"},
        {ipv6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, 65535), "[2001:db8:0:1:1:1:1:1]:65535"},
        {ipv6({0xfe80, 0, 0, 0, 0xABCD, 0, 0, 0}, 22, 4), "[fe80::abcd:0:0:0%4]:22"},
        {ipv6({1, 0, 0, 0, 0, 0, 0, 0}, 9), "[1::]:9"},
        {ipv6({0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x0201}, 8080), "[::ffff:192.0.2.1]:8080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(reinterpret_cast<const sockaddr*>(&c.address)), c.shown);

    // A family that is neither IPv4 nor IPv6 and a null pointer give the same placeholder, without
    // a port.
    sockaddr unknown = {};
    unknown.sa_family = AF_UNSPEC;
    EXPECT_EQ(text(&unknown), "?");
    EXPECT_EQ(text(nullptr), "?");
}

}  // namespace
