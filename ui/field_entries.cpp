// What the user typed into a dialog's fields, read as Unicode and checked before anything takes it.
#include "ui/field_entries.h"

#include "persistence/mapping_rules.h"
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

// The rule's fault in the dialog's words; a text's calls the field by `word`.
Verdict fieldRefusal(HWND dialog, int id, const FieldCheck& check, UINT word = 0)
{
    HINSTANCE module = instanceOf(dialog);
    const auto found = static_cast<unsigned>(check.found);
    const auto most = static_cast<unsigned>(check.most);
    const std::wstring field = word != 0 ? stringTableText(module, word) : std::wstring();
    switch (check.fault) {
    case FieldFault::none:
        return {};
    case FieldFault::portRange:
        return refusal(dialog, id, IDS_PORT_NUMBER);
    case FieldFault::addressNotAscii:
        return refusal(dialog, id, IDS_NAME_NOT_ASCII);
    case FieldFault::addressTooLong:
        return ::refusal(id, stringTableText(module, IDS_TEXT_TOO_LONG, most, found));
    case FieldFault::addressWithScope:
        return refusal(dialog, id, IDS_ADDRESS_WITH_SCOPE);
    case FieldFault::addressEmpty:
    case FieldFault::addressBlank:
    case FieldFault::addressNotHost:
        return refusal(dialog, id, IDS_NAME_OR_ADDRESS);
    case FieldFault::textNotWhole:
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    case FieldFault::textTooLong:
        return ::refusal(id, stringTableText(module, IDS_FIELD_TOO_LONG, field.c_str(), most, found));
    case FieldFault::textZero:
    case FieldFault::textControl:
        return ::refusal(id, stringTableText(module, IDS_FIELD_CONTROL, field.c_str()));
    // Only a server's name needs one.
    case FieldFault::textEmpty:
        return refusal(dialog, id, IDS_SERVER_NAME_EMPTY);
    case FieldFault::textFormat: {
        const std::wstring code = codePointText(check.found);
        return ::refusal(id, stringTableText(module, IDS_FIELD_FORMAT, field.c_str(), code.c_str()));
    }
    case FieldFault::loginTooLong:
        return ::refusal(id, stringTableText(module, IDS_LOGIN_TOO_LONG, found));
    // The limits' fields say their own range (limit_fields.h).
    case FieldFault::limitRange:
        break;
    }
    return refusal(dialog, id, IDS_NAME_OR_ADDRESS);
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

Verdict readText(HWND dialog, int id, UINT word, TextRule rule, std::string& text)
{
    std::string utf8;
    if (!toUtf8(fieldText(dialog, id), utf8))
        return refusal(dialog, id, IDS_LOGIN_NOT_WHOLE);
    if (Verdict verdict = fieldRefusal(dialog, id, checkText(utf8, rule), word); !verdict.taken)
        return verdict;
    text = utf8;
    return {};
}

Verdict readAddress(HWND dialog, int id, char* address, std::size_t size)
{
    std::string typed;
    // Half a pair is no ASCII either.
    if (!toUtf8(fieldText(dialog, id), typed))
        return refusal(dialog, id, IDS_NAME_NOT_ASCII);
    const int maxLength = static_cast<int>(size - 1);
    if (Verdict verdict = fieldRefusal(dialog, id, checkAddress(typed, maxLength)); !verdict.taken)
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
    if (Verdict verdict = fieldRefusal(dialog, id, checkUser(utf8), IDS_WORD_USER_NAME); !verdict.taken)
        return verdict;
    return readLogin(fromUtf8(utf8), dialog, id, user, size);
}
