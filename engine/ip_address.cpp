// An IPv4 or IPv6 address: read from the text a user typed, and made into a socket address.
#include "engine/ip_address.h"

#include <cstring>

namespace {

// Longer than any IPv6 address in text, brackets and scope aside.
constexpr std::size_t longestIpv6Text = 63;

// The text without one pair of brackets around it, if it has them; false where what is left is
// too long to be an address, or a bracket stands anywhere else.
bool withoutBrackets(const char* text, std::size_t length, char (&out)[longestIpv6Text + 1])
{
    if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
        ++text;
        length -= 2;
    }
    if (length > longestIpv6Text || std::memchr(text, '[', length) != nullptr || std::memchr(text, ']', length) != nullptr)
        return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

bool isIpv6(const char* text, std::size_t length, in6_addr& address)
{
    char bare[longestIpv6Text + 1];
    // inet_pton would refuse a scope too; refused here, it is refused the same way everywhere.
    return withoutBrackets(text, length, bare) && std::strchr(bare, '%') == nullptr
           && inet_pton(AF_INET6, bare, &address) == 1;
}

}  // namespace

bool parseIpAddress(const char* text, IpAddress& address)
{
    in_addr ipv4;
    if (inet_pton(AF_INET, text, &ipv4) == 1) {
        address = {};
        std::memcpy(address.bytes.data(), &ipv4, sizeof ipv4);
        return true;
    }
    in6_addr ipv6;
    if (!isIpv6(text, std::strlen(text), ipv6))
        return false;
    address.family = AF_INET6;
    std::memcpy(address.bytes.data(), &ipv6, sizeof ipv6);
    return true;
}

bool isScopedIpv6(const char* text)
{
    std::size_t length = std::strlen(text);
    bool bracketed = length >= 2 && text[0] == '[' && text[length - 1] == ']';
    const char* scope = std::strchr(text, '%');
    if (scope == nullptr || scope[1] == '\0' || scope[1] == ']')
        return false;
    // The brackets go round address and scope together.
    in6_addr address;
    std::size_t before = static_cast<std::size_t>(scope - text);
    return bracketed ? before > 1 && isIpv6(text + 1, before - 1, address) : isIpv6(text, before, address);
}

bool isBareIpv6(const char* text)
{
    in6_addr address;
    return text[0] != '[' && isIpv6(text, std::strlen(text), address);
}

int socketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& out)
{
    std::memset(&out, 0, sizeof out);
    if (address.family == AF_INET6) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(out);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        std::memcpy(&ipv6.sin6_addr, address.bytes.data(), sizeof ipv6.sin6_addr);
        return static_cast<int>(sizeof ipv6);
    }
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(out);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(port);
    std::memcpy(&ipv4.sin_addr, address.bytes.data(), sizeof ipv4.sin_addr);
    return static_cast<int>(sizeof ipv4);
}
