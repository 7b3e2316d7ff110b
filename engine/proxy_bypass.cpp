// Whether Windows' proxy bypass list sends a connection to a remote past the static proxy.
#include "engine/proxy_bypass.h"

#include "engine/host_and_port.h"

#include <string>

namespace {

bool isSeparator(char c)
{
    return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// `*` stands for any run of characters, none included; the rest is matched without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::size_t starAt = std::string_view::npos, textAtStar = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            textAtStar = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++textAtStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool isIpAddress(std::string_view host)
{
    if (host.find(':') != std::string_view::npos)
        return true;
    for (char c : host)
        if ((c < '0' || c > '9') && c != '.')
            return false;
    return !host.empty();
}

bool entryMatches(std::string_view entry, std::string_view host, std::uint16_t port)
{
    if (equalIgnoringCase(entry, "<local>"))
        return host.find('.') == std::string_view::npos && !isIpAddress(host);
    std::size_t schemeEnd = entry.find("://");
    if (schemeEnd != std::string_view::npos) {
        std::string_view scheme = entry.substr(0, schemeEnd);
        if (!equalIgnoringCase(scheme, "http") && !equalIgnoringCase(scheme, "https"))
            return false;
        entry = entry.substr(schemeEnd + 3);
    }
    HostAndPort pattern = readHostAndPort(entry);
    if (!pattern.readable)
        return false;
    if (pattern.hasPort && pattern.port != port)
        return false;
    return wildcardMatch(pattern.host, host);
}

}  // namespace

bool bypassesProxy(std::string_view bypassList, std::string_view host, std::uint16_t port)
{
    std::size_t at = 0;
    while (at < bypassList.size()) {
        while (at < bypassList.size() && isSeparator(bypassList[at]))
            ++at;
        std::size_t end = at;
        while (end < bypassList.size() && !isSeparator(bypassList[end]))
            ++end;
        std::string_view entry = bypassList.substr(at, end - at);
        at = end;
        if (!entry.empty() && entryMatches(entry, host, port))
            return true;
    }
    return false;
}
