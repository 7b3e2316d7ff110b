// The "Allowed addresses" field: the list of addresses other computers may connect from.
#include "ui/allowed_clients_field.h"

#include "engine/allowed_clients.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/field_entries.h"
#include "ui/string_table.h"

// The checks run in order, ASCII, then length, then the parser, and the first one that fails is
// refused at the field. `list` is written only after all three pass, so a refusal leaves the
// caller's value as it was.
Verdict readAllowedClients(HWND dialog, int id, std::string& list)
{
    std::wstring typed = fieldText(dialog, id);
    const std::size_t first = typed.find_first_not_of(L" \t");
    typed = first == std::wstring::npos ? std::wstring() : typed.substr(first, typed.find_last_not_of(L" \t") - first + 1);
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    std::string text;
    for (wchar_t c : typed) {
        // No address has a letter beyond ASCII; the entry that holds one is the one said.
        if (c >= 0x80) {
            std::wstring entry = typed.substr(0, typed.find_first_of(L" ,;\t", &c - typed.data()));
            entry = entry.substr(entry.find_last_of(L" ,;\t") == std::wstring::npos ? 0 : entry.find_last_of(L" ,;\t") + 1);
            return refusal(id, stringTableText(instance, IDS_ALLOWED_CLIENTS, entry.c_str()));
        }
        text += static_cast<char>(c);
    }
    AllowedClients parsed;
    std::string bad;
    if (text.size() > static_cast<std::size_t>(maxAllowedClientsLength))
        return refusal(id, stringTableText(instance, IDS_ALLOWED_CLIENTS_TOO_LONG,
                                           static_cast<unsigned>(maxAllowedClientsLength)));
    // The parser is called for its verdict: `parsed` is dropped and the caller gets the text
    // itself, while `bad` brings back the entry that the refusal names.
    if (!AllowedClients::parse(text, parsed, bad))
        return refusal(id, stringTableText(instance, IDS_ALLOWED_CLIENTS, fromUtf8(bad.c_str()).c_str()));
    list = text;
    return {};
}
