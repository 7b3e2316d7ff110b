// The addresses whose clients a mapping's listener takes from other computers.
#include "engine/allowed_clients.h"

#include "engine/ip_address.h"

#include <ws2tcpip.h>

#include <cstring>

namespace {

constexpr std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool separator(char c)
{
    return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An IPv4-mapped IPv6 address as the IPv4 address it maps; prefix counts the bits that match.
void unmap(int& family, std::array<std::uint8_t, 16>& bytes, int& prefix)
{
    if (family != AF_INET6 || std::memcmp(bytes.data(), mappedPrefix, sizeof mappedPrefix) != 0 || prefix < 96)
        return;
    family = AF_INET;
    std::memmove(bytes.data(), bytes.data() + 12, 4);
    std::memset(bytes.data() + 4, 0, 12);
    prefix -= 96;
}

bool readEntry(std::string_view entry, AllowedRange& range)
{
    std::size_t slash = entry.find('/');
    std::string address(entry.substr(0, slash));
    IpAddress parsed;
    if (!parseIpAddress(address.c_str(), parsed))
        return false;
    const int most = parsed.family == AF_INET ? 32 : 128;
    int prefix = most;
    if (slash != std::string_view::npos) {
        std::string_view digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 3)
            return false;
        prefix = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            prefix = prefix * 10 + (c - '0');
        }
        if (prefix > most)
            return false;
    }
    range.family = parsed.family;
    range.bytes = parsed.bytes;
    range.prefix = prefix;
    unmap(range.family, range.bytes, range.prefix);
    return true;
}

bool matches(const AllowedRange& range, int family, const std::array<std::uint8_t, 16>& bytes)
{
    if (range.family != family)
        return false;
    int whole = range.prefix / 8, rest = range.prefix % 8;
    if (std::memcmp(range.bytes.data(), bytes.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    if (rest == 0)
        return true;
    auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (range.bytes[whole] & mask) == (bytes[whole] & mask);
}

// The address of a socket address, IPv4-mapped IPv6 as IPv4; false for another family.
bool addressOf(const sockaddr* address, int& family, std::array<std::uint8_t, 16>& bytes)
{
    if (address == nullptr)
        return false;
    bytes = {};
    int prefix = 128;
    if (address->sa_family == AF_INET) {
        family = AF_INET;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return true;
    }
    if (address->sa_family != AF_INET6)
        return false;
    family = AF_INET6;
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    unmap(family, bytes, prefix);
    return true;
}

// 127.0.0.1 or ::1: a program of this computer's, which a client from another one cannot be.
bool loopback(int family, const std::array<std::uint8_t, 16>& bytes)
{
    static const std::array<std::uint8_t, 16> ipv4Loopback = {127, 0, 0, 1};
    static const std::array<std::uint8_t, 16> ipv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return bytes == (family == AF_INET ? ipv4Loopback : ipv6Loopback);
}

}  // namespace

bool AllowedClients::parse(std::string_view text, AllowedClients& out, std::string& bad)
{
    AllowedClients read;
    std::size_t at = 0;
    while (at < text.size()) {
        if (separator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !separator(text[end]))
            ++end;
        std::string_view entry = text.substr(at, end - at);
        AllowedRange range;
        if (!readEntry(entry, range)) {
            bad = std::string(entry);
            return false;
        }
        read.ranges.push_back(range);
        at = end;
    }
    out = std::move(read);
    return true;
}

bool AllowedClients::allows(const sockaddr* client, const sockaddr* local) const
{
    if (ranges.empty())
        return true;
    int family = AF_INET;
    std::array<std::uint8_t, 16> bytes{};
    if (!addressOf(client, family, bytes))
        return false;
    if (loopback(family, bytes))
        return true;
    int localFamily = AF_INET;
    std::array<std::uint8_t, 16> localBytes{};
    if (addressOf(local, localFamily, localBytes) && localFamily == family && localBytes == bytes)
        return true;
    for (const AllowedRange& range : ranges)
        if (matches(range, family, bytes))
            return true;
    return false;
}

std::string clientAddressText(const sockaddr* client)
{
    int family = AF_INET;
    std::array<std::uint8_t, 16> bytes{};
    char text[INET6_ADDRSTRLEN] = "";
    if (!addressOf(client, family, bytes) || inet_ntop(family, bytes.data(), text, sizeof text) == nullptr)
        return "";
    return text;
}
