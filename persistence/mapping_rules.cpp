// What each field of a mapping and of the SOCKS server may hold, wherever its value comes from.
#include "persistence/mapping_rules.h"

#include "engine/ip_address.h"
#include "engine/mapping_limits.h"
#include "engine/proxy_settings.h"
#include "persistence/settings_value.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr CodeRange formatRanges[] = {
#include "persistence/format_characters.inc"
};

// The text as UTF-16; none when it is not UTF-8 (MB_ERR_INVALID_CHARS: half a pair included).
std::optional<std::wstring> wideOf(std::string_view utf8)
{
    if (utf8.empty())
        return std::wstring();
    auto size = static_cast<int>(utf8.size());
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), units);
    return wide;
}

// The first character of the text that is of Cc, Cf, Zl or Zp.
FieldCheck firstRefused(const std::wstring& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        // Whole UTF-8 holds surrogates only in pairs.
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size())
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
        if (isControlCharacter(code))
            return {FieldFault::textControl, code};
        if (isFormatCharacter(code))
            return {FieldFault::textFormat, code};
    }
    return {};
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
}

// A name as a resolver takes one: labels of letters, digits, hyphens and underscores, parted by
// dots, with at most one dot at the end. Its last label is not all digits, so that numbers and
// dots are an IPv4 address or nothing. How long a name or its labels may be is the resolver's to
// say, and so is an empty label between two dots: the resolver refuses such a name before it asks
// any server, and the mapping says that the name was not found.
bool isHostName(std::string_view text)
{
    std::string_view name = !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
    std::size_t start = 0;
    bool allDigits = true;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (i == start && (i == 0 || i == name.size()))
                return false;
            allDigits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start),
                                    name.begin() + static_cast<std::ptrdiff_t>(i),
                                    [](char c) { return c >= '0' && c <= '9'; });
            start = i + 1;
        } else if (!isNameCharacter(name[i])) {
            return false;
        }
    }
    return !allDigits;
}

}  // namespace

bool isControlCharacter(std::uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

bool isFormatCharacter(std::uint32_t code)
{
    const CodeRange* after = std::upper_bound(std::begin(formatRanges), std::end(formatRanges), code,
                                              [](std::uint32_t c, const CodeRange& range) { return c < range.first; });
    return after != std::begin(formatRanges) && code <= std::prev(after)->last;
}

FieldCheck checkPort(std::uint64_t port)
{
    return port >= 1 && port <= 65535 ? FieldCheck{} : FieldCheck{FieldFault::portRange};
}

FieldCheck checkLimit(std::uint64_t value, unsigned most)
{
    return value >= 1 && value <= most ? FieldCheck{} : FieldCheck{FieldFault::limitRange, 0, most};
}

bool isIdleMinutes(std::uint64_t minutes)
{
    return static_cast<bool>(checkLimit(minutes, maxIdleMinutes));
}

bool isMostClients(std::uint64_t clients)
{
    return static_cast<bool>(checkLimit(clients, maxClientsLimit));
}

FieldCheck checkAddress(std::string_view text, int maxLength)
{
    if (text.empty())
        return {FieldFault::addressEmpty};
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return {FieldFault::addressNotAscii};
    if (std::any_of(text.begin(), text.end(), isBlank))
        return {FieldFault::addressBlank};
    // Cut, it would name another host.
    if (text.size() > static_cast<std::size_t>(maxLength))
        return {FieldFault::addressTooLong, static_cast<std::uint32_t>(text.size()),
                static_cast<std::uint32_t>(maxLength)};
    const std::string whole(text);
    IpAddress parsed;
    if (parseIpAddress(whole.c_str(), parsed) || isHostName(text))
        return {};
    return {isScopedIpv6(whole.c_str()) ? FieldFault::addressWithScope : FieldFault::addressNotHost};
}

FieldCheck checkText(std::string_view utf8, TextRule rule)
{
    if (utf8.empty() && rule.least > 0)
        return {FieldFault::textEmpty};
    std::optional<std::wstring> wide = wideOf(utf8);
    if (!wide)
        return {FieldFault::textNotWhole};
    int characters = utf8Characters(utf8);
    if (characters > rule.most)
        return {FieldFault::textTooLong, static_cast<std::uint32_t>(characters), static_cast<std::uint32_t>(rule.most)};
    return firstRefused(*wide);
}

FieldCheck checkServerName(std::string_view utf8)
{
    return checkText(utf8, serverNameRule);
}

FieldCheck checkUser(std::string_view utf8)
{
    std::optional<std::wstring> wide = wideOf(utf8);
    if (!wide)
        return {FieldFault::textNotWhole};
    if (utf8.size() > static_cast<std::size_t>(ProxySettings::maxLoginLength))
        return {FieldFault::loginTooLong, static_cast<std::uint32_t>(utf8.size()),
                static_cast<std::uint32_t>(ProxySettings::maxLoginLength)};
    // The login is kept as a C text: a zero would cut it short into another user.
    if (utf8.find('\0') != std::string_view::npos)
        return {FieldFault::textZero};
    return firstRefused(*wide);
}

int utf8Characters(std::string_view utf8)
{
    std::optional<std::wstring> wide = wideOf(utf8);
    if (!wide)
        return -1;
    // A pair of surrogates is one character.
    return static_cast<int>(std::count_if(wide->begin(), wide->end(), [](wchar_t c) { return !IS_LOW_SURROGATE(c); }));
}
