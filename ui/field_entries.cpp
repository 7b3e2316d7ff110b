// What the user typed into a dialog's fields, read as Unicode and checked before anything takes it.
#include "ui/field_entries.h"

#include "engine/ip_address.h"
#include "persistence/mapping_rules.h"
#include "persistence/settings_value.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

Verdict refusal(HWND dialog, int id, UINT text)
{
    return ::refusal(id, stringTableText(instanceOf(dialog), text));
}

bool blank(wchar_t c)
{
    return c <= L' ' || c == 0x7F;
}

// A name as a resolver takes one: labels of letters, digits, hyphens and underscores, parted by
// dots, with at most one dot at the end. Its last label is not all digits, so that numbers and
// dots are an IPv4 address or nothing. How long a name or its labels may be is the resolver's to
// say, and so is an empty label between two dots: the resolver refuses such a name before it asks
// any server, and the mapping says that the name was not found.
bool isHostName(const std::string& text)
{
    std::string name = !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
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
        } else if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '-' && name[i] != '_') {
            return false;
        }
    }
    return !allDigits;
}

}  // namespace

std::wstring fieldText(HWND dialog, int id)
{
    HWND field = GetDlgItem(dialog, id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    int length = GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

Verdict readPort(HWND dialog, int id, std::uint16_t& port)
{
    std::wstring text = fieldText(dialog, id);
    // A number pasted from elsewhere often comes with spaces around it.
    const std::size_t first = text.find_first_not_of(L' ');
    text = first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L' ') - first + 1);
    unsigned value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return refusal(dialog, id, IDS_PORT_NUMBER);
        value = value * 10 + static_cast<unsigned>(c - L'0');
        // Past this no digit can bring it back into range, and the number cannot overflow.
        if (value > 65535)
            return refusal(dialog, id, IDS_PORT_NUMBER);
    }
    if (value < 1)
        return refusal(dialog, id, IDS_PORT_NUMBER);
    port = static_cast<std::uint16_t>(value);
    return {};
}

Verdict readName(HWND dialog, int id, char* name, std::size_t size)
{
    std::wstring text = fieldText(dialog, id);
    if (std::all_of(text.begin(), text.end(), blank))
        return refusal(dialog, id, IDS_NAME_OR_ADDRESS);
    if (std::any_of(text.begin(), text.end(), [](wchar_t c) { return c > 0x7F; }))
        return refusal(dialog, id, IDS_NAME_NOT_ASCII);
    if (std::any_of(text.begin(), text.end(), blank))
        return refusal(dialog, id, IDS_NAME_OR_ADDRESS);
    // Cut, it would be another host.
    if (text.size() > size - 1)
        return refusal(id, stringTableText(instanceOf(dialog), IDS_TEXT_TOO_LONG, static_cast<unsigned>(size - 1),
                                           static_cast<unsigned>(text.size())));
    for (std::size_t i = 0; i < text.size(); ++i)
        name[i] = static_cast<char>(text[i]);
    name[text.size()] = '\0';
    return {};
}

Verdict readMappingName(HWND dialog, int id, std::string& name)
{
    std::wstring text = fieldText(dialog, id);
    std::string utf8;
    if (!toUtf8(text, utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    int characters = utf8Characters(utf8);
    if (characters > maxMappingNameLength)
        return refusal(id, stringTableText(instanceOf(dialog), IDS_NAME_TOO_LONG,
                                           static_cast<unsigned>(maxMappingNameLength), static_cast<unsigned>(characters)));
    if (!isMappingName(utf8))
        return refusal(dialog, id, IDS_NAME_CONTROL);
    name = utf8;
    return {};
}

Verdict readAddress(HWND dialog, int id, char* address, std::size_t size)
{
    std::string typed(size, '\0');
    Verdict verdict = readName(dialog, id, typed.data(), size);
    if (!verdict.taken)
        return verdict;
    typed.resize(std::strlen(typed.c_str()));
    IpAddress parsed;
    if (!parseIpAddress(typed.c_str(), parsed) && !isHostName(typed))
        return refusal(dialog, id, isScopedIpv6(typed.c_str()) ? IDS_ADDRESS_WITH_SCOPE : IDS_NAME_OR_ADDRESS);
    std::memcpy(address, typed.c_str(), typed.size() + 1);
    return verdict;
}

Verdict readLogin(const std::wstring& text, HWND dialog, int id, char* login, std::size_t size)
{
    std::string utf8;
    if (!toUtf8(text, utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    if (utf8.size() > size - 1)
        return refusal(id, stringTableText(instanceOf(dialog), IDS_LOGIN_TOO_LONG, static_cast<unsigned>(utf8.size())));
    std::memcpy(login, utf8.data(), utf8.size());
    login[utf8.size()] = '\0';
    // It may be a password.
    SecureZeroMemory(utf8.data(), utf8.size());
    return {};
}
