// What a mapping's texts may hold, wherever they come from: the dialog, a saved list, a file.
#include "persistence/mapping_rules.h"

#include "engine/mapping_limits.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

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

// C0, DEL and C1: none has a place in a line of the list or of what Copy gives.
bool isControl(wchar_t c)
{
    return c < L' ' || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool isAddressText(std::string_view text, int maxLength)
{
    return !text.empty() && text.size() <= static_cast<std::size_t>(maxLength)
           && std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

int utf8Characters(std::string_view utf8)
{
    std::optional<std::wstring> wide = wideOf(utf8);
    if (!wide)
        return -1;
    // A pair of surrogates is one character.
    return static_cast<int>(std::count_if(wide->begin(), wide->end(), [](wchar_t c) { return !IS_LOW_SURROGATE(c); }));
}

bool isMappingName(std::string_view utf8)
{
    std::optional<std::wstring> wide = wideOf(utf8);
    return wide && utf8Characters(utf8) <= maxMappingNameLength && std::none_of(wide->begin(), wide->end(), isControl);
}
