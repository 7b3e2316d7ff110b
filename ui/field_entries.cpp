// What the user typed into a dialog's fields, read as Unicode and checked before anything takes it.
#include "ui/field_entries.h"

#include "persistence/mapping_rules.h"
#include "persistence/settings_value.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"

#include <algorithm>
#include <cstring>

namespace {

Verdict refusal(HWND dialog, int id, UINT text)
{
    return ::refusal(id, stringTableText(instanceOf(dialog), text));
}

// The code point as the Unicode charts name it.
std::wstring codePointText(std::uint32_t code)
{
    wchar_t text[16];
    wsprintfW(text, L"U+%04X", static_cast<unsigned>(code));
    return text;
}

// The rule's fault in the dialog's words; maxLength is what an address field takes.
Verdict fieldRefusal(HWND dialog, int id, const FieldCheck& check, int maxLength = 0)
{
    HINSTANCE module = instanceOf(dialog);
    const auto found = static_cast<unsigned>(check.found);
    switch (check.fault) {
    case FieldFault::none:
        return {};
    case FieldFault::portRange:
        return refusal(dialog, id, IDS_PORT_NUMBER);
    case FieldFault::addressNotAscii:
        return refusal(dialog, id, IDS_NAME_NOT_ASCII);
    case FieldFault::addressTooLong:
        return ::refusal(id, stringTableText(module, IDS_TEXT_TOO_LONG, static_cast<unsigned>(maxLength), found));
    case FieldFault::addressWithScope:
        return refusal(dialog, id, IDS_ADDRESS_WITH_SCOPE);
    case FieldFault::addressEmpty:
    case FieldFault::addressBlank:
    case FieldFault::addressNotHost:
        return refusal(dialog, id, IDS_NAME_OR_ADDRESS);
    case FieldFault::notWhole:
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    case FieldFault::nameTooLong:
        return ::refusal(id, stringTableText(module, IDS_NAME_TOO_LONG, static_cast<unsigned>(maxMappingNameLength), found));
    case FieldFault::nameControl:
        return refusal(dialog, id, IDS_NAME_CONTROL);
    case FieldFault::nameEmpty:
        return refusal(dialog, id, IDS_SERVER_NAME_EMPTY);
    case FieldFault::nameFormat:
        return ::refusal(id, stringTableText(module, IDS_NAME_FORMAT, codePointText(check.found).c_str()));
    case FieldFault::userTooLong:
        return ::refusal(id, stringTableText(module, IDS_LOGIN_TOO_LONG, found));
    case FieldFault::userZero:
    case FieldFault::userControl:
        return refusal(dialog, id, IDS_USER_CONTROL);
    case FieldFault::userFormat:
        return ::refusal(id, stringTableText(module, IDS_USER_FORMAT, codePointText(check.found).c_str()));
    }
    return refusal(dialog, id, IDS_NAME_OR_ADDRESS);
}

}  // namespace

std::wstring fieldText(HWND dialog, int id)
{
    HWND field = GetDlgItem(dialog, id);
    // GetWindowTextW counts the terminator in the size it is given, hence the 1; the resize below
    // drops it again.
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
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return refusal(dialog, id, IDS_PORT_NUMBER);
        // Past this no digit can bring it back into range, and the number cannot overflow.
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - L'0'), 65536);
    }
    if (Verdict verdict = fieldRefusal(dialog, id, checkPort(value)); !verdict.taken)
        return verdict;
    port = static_cast<std::uint16_t>(value);
    return {};
}

Verdict readMappingName(HWND dialog, int id, std::string& name)
{
    std::string utf8;
    if (!toUtf8(fieldText(dialog, id), utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    if (Verdict verdict = fieldRefusal(dialog, id, checkMappingName(utf8)); !verdict.taken)
        return verdict;
    name = utf8;
    return {};
}

Verdict readServerName(HWND dialog, int id, std::string& name)
{
    static_assert(maxServerNameLength == maxMappingNameLength, "a name too long is said with the one most");
    std::string utf8;
    if (!toUtf8(fieldText(dialog, id), utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    if (Verdict verdict = fieldRefusal(dialog, id, checkServerName(utf8)); !verdict.taken)
        return verdict;
    name = utf8;
    return {};
}

Verdict readAddress(HWND dialog, int id, char* address, std::size_t size)
{
    std::string typed;
    // Half a pair is no ASCII either.
    if (!toUtf8(fieldText(dialog, id), typed))
        return refusal(dialog, id, IDS_NAME_NOT_ASCII);
    const int maxLength = static_cast<int>(size - 1);
    if (Verdict verdict = fieldRefusal(dialog, id, checkAddress(typed, maxLength), maxLength); !verdict.taken)
        return verdict;
    std::memcpy(address, typed.c_str(), typed.size() + 1);
    return {};
}

Verdict readLogin(const std::wstring& text, HWND dialog, int id, char* login, std::size_t size)
{
    std::string utf8;
    if (!toUtf8(text, utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    if (utf8.size() > size - 1) {
        SecureZeroMemory(utf8.data(), utf8.size());
        return refusal(id, stringTableText(instanceOf(dialog), IDS_LOGIN_TOO_LONG, static_cast<unsigned>(utf8.size())));
    }
    std::memcpy(login, utf8.data(), utf8.size());
    login[utf8.size()] = '\0';
    // It may be a password.
    SecureZeroMemory(utf8.data(), utf8.size());
    return {};
}

Verdict readUser(HWND dialog, int id, char* user, std::size_t size)
{
    std::string utf8;
    if (!toUtf8(fieldText(dialog, id), utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    if (Verdict verdict = fieldRefusal(dialog, id, checkUser(utf8)); !verdict.taken)
        return verdict;
    return readLogin(fromUtf8(utf8), dialog, id, user, size);
}
