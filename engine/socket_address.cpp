// A socket's address as people read it, for either family.
#include "engine/socket_address.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

namespace {

// Appends, cutting what has no room; the text stays terminated.
template <typename... Arguments>
void append(SocketAddressText& out, const char* format, Arguments... arguments)
{
    std::size_t used = std::strlen(out);
    std::snprintf(out + used, sizeof out - used, format, arguments...);
}

void formatIpv6(const in6_addr& address, SocketAddressText& out)
{
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<unsigned>(address.s6_addr[2 * i] << 8 | address.s6_addr[2 * i + 1]);
    // An IPv4-mapped address keeps its IPv4 tail dotted.
    bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0
                  && groups[5] == 0xFFFF;
    int written = mapped ? 6 : 8;
    // The longest run of zero groups, the first of equals, and only one of two or more.
    int runStart = -1, runLength = 0;
    for (int i = 0; i < written;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < written && groups[end] == 0)
            ++end;
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end;
    }
    if (runLength < 2)
        runStart = -1;
    for (int i = 0; i < written; ++i) {
        if (i == runStart) {
            append(out, "::");
            i += runLength - 1;
            continue;
        }
        if (i > 0 && i != runStart + runLength)
            append(out, ":");
        append(out, "%x", groups[i]);
    }
    if (mapped) {
        if (runStart + runLength != written)
            append(out, ":");
        append(out, "%u.%u.%u.%u", address.s6_addr[12], address.s6_addr[13], address.s6_addr[14], address.s6_addr[15]);
    }
}

}  // namespace

void formatSocketAddress(const sockaddr* address, SocketAddressText& out)
{
    out[0] = '\0';
    if (address != nullptr && address->sa_family == AF_INET) {
        const auto& ipv4 = *reinterpret_cast<const sockaddr_in*>(address);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&ipv4.sin_addr);
        append(out, "%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3], ntohs(ipv4.sin_port));
    } else if (address != nullptr && address->sa_family == AF_INET6) {
        const auto& ipv6 = *reinterpret_cast<const sockaddr_in6*>(address);
        append(out, "[");
        formatIpv6(ipv6.sin6_addr, out);
        if (ipv6.sin6_scope_id != 0)
            append(out, "%%%lu", static_cast<unsigned long>(ipv6.sin6_scope_id));
        append(out, "]:%u", ntohs(ipv6.sin6_port));
    } else {
        append(out, "?");
    }
}
