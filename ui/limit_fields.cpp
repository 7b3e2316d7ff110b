// The fields of "Connection settings" that set a mapping's limits.
#include "ui/limit_fields.h"

#include "ui/field_entries.h"
#include "ui/string_table.h"

#include <string>

// Shows a mapping's limit in a dialog field and reads it back, an empty field standing for 0 both
// ways.
void showLimit(HWND dialog, int id, std::uint16_t limit)
{
    if (limit == 0)
        SetDlgItemTextW(dialog, id, L"");
    else
        SetDlgItemInt(dialog, id, limit, FALSE);
}

// Writes `limit` only when the entry is accepted; a refusal leaves it as it was.
Verdict readLimit(HWND dialog, int id, bool (*rule)(std::uint64_t), UINT words, std::uint16_t& limit)
{
    std::wstring text = fieldText(dialog, id);
    const std::size_t first = text.find_first_not_of(L' ');
    text = first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L' ') - first + 1);
    auto refused = [&] {
        auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
        return refusal(id, stringTableText(instance, words));
    };
    if (text.empty()) {
        limit = 0;
        return {};
    }
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return refused();
        // Cannot overflow: value is at most 65535 before this step, so at most 655359 after it.
        // For 65536 the last digit brings the refusal.
        value = value * 10 + static_cast<unsigned>(c - L'0');
        // Past every limit already, however long the text goes on.
        if (value > 0xFFFF)
            return refused();
    }
    // A typed 0 is put to the rule, unlike an empty field.
    if (!rule(value))
        return refused();
    limit = static_cast<std::uint16_t>(value);
    return {};
}
