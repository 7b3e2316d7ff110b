// Reads "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address, as proxy settings write them.
#pragma once

#include <cstdint>
#include <string_view>

struct HostAndPort {
    bool readable = false;
    std::string_view host;   // without brackets
    bool hasPort = false;
    std::uint16_t port = 0;  // 1 to 65535 where hasPort
};

inline HostAndPort readHostAndPort(std::string_view text)
{
    HostAndPort out;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return out;
        out.host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return out;
            out.hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        std::size_t colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
            out.host = text.substr(0, colon);
            out.hasPort = true;
            portText = text.substr(colon + 1);
        } else {
            out.host = text;  // a name, or an IPv6 address that has no port without brackets
        }
    }
    if (out.host.empty())
        return out;
    if (out.hasPort) {
        if (portText.empty() || portText.size() > 5)
            return out;
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return out;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return out;
        out.port = static_cast<std::uint16_t>(value);
    }
    out.readable = true;
    return out;
}
