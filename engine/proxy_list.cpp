// The proxies a WinHTTP proxy string names for a tunnel to any port, in the order they are tried.
#include "engine/proxy_list.h"

#include "engine/host_and_port.h"

#include <algorithm>
#include <string>

namespace {

bool isSeparator(char c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Which list an entry goes to, by the scheme before its `=`.
enum class Group { https, http, every, socks, none };

Group groupOf(std::string_view scheme)
{
    std::string name = lower(scheme);
    if (name == "https")
        return Group::https;
    if (name == "http")
        return Group::http;
    if (name == "socks")
        return Group::socks;
    return Group::none;
}

// The proxy's own kind, from a `scheme://` before its host where there is one; false where
// Quillor does not speak to such a proxy (TLS to the proxy itself, for one).
bool kindOf(std::string_view prefix, ServerKind fallback, ServerKind& kind)
{
    if (prefix.empty()) {
        kind = fallback;
        return true;
    }
    std::string name = lower(prefix);
    if (name == "http")
        kind = ServerKind::http;
    else if (name == "socks" || name == "socks5")
        kind = ServerKind::socks5;
    else if (name == "socks4" || name == "socks4a")
        kind = ServerKind::socks4a;
    else
        return false;
    return true;
}

}  // namespace

std::vector<ProxyCandidate> candidatesFromProxyString(std::string_view text)
{
    std::vector<ProxyCandidate> groups[4];
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        std::string_view entry = text.substr(at, end - at);
        at = end;
        if (entry.empty())
            continue;

        Group group = Group::every;
        std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos) {
            group = groupOf(entry.substr(0, equals));
            entry = entry.substr(equals + 1);
        }
        if (group == Group::none)
            continue;
        std::string_view prefix;
        std::size_t schemeEnd = entry.find("://");
        if (schemeEnd != std::string_view::npos) {
            prefix = entry.substr(0, schemeEnd);
            entry = entry.substr(schemeEnd + 3);
        }
        if (!entry.empty() && entry.back() == '/')
            entry.remove_suffix(1);
        ServerKind kind;
        if (!kindOf(prefix, group == Group::socks ? ServerKind::socks5 : ServerKind::http, kind))
            continue;
        HostAndPort where = readHostAndPort(entry);
        if (!where.readable)
            continue;
        std::uint16_t port = where.hasPort ? where.port : (kind == ServerKind::http ? 80 : 1080);
        groups[static_cast<int>(group)].push_back({kind, std::string(where.host), port});
    }

    std::vector<ProxyCandidate> out;
    for (const auto& group : groups)
        for (const ProxyCandidate& candidate : group)
            if (std::find(out.begin(), out.end(), candidate) == out.end())
                out.push_back(candidate);
    return out;
}
