// What the user typed into a dialog's fields, read as Unicode and checked before anything takes it.
#include "ui/field_entries.h"

#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"

#include <algorithm>
#include <cstring>

namespace {

Verdict refusal(int id, std::wstring message)
{
    Verdict verdict;
    verdict.taken = false;
    verdict.field = id;
    verdict.message = std::move(message);
    return verdict;
}

Verdict refusal(HWND dialog, int id, UINT text)
{
    return refusal(id, stringTableText(instanceOf(dialog), text));
}

bool blank(wchar_t c)
{
    return c <= L' ' || c == 0x7F;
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
    std::size_t length = std::min(text.size(), size - 1);
    for (std::size_t i = 0; i < length; ++i)
        name[i] = static_cast<char>(text[i]);
    name[length] = '\0';
    return {};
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
