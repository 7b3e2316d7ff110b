// Texts that the program says to the user, from the string table of the module it runs from.
#include "ui/string_table.h"

std::wstring stringTableText(HINSTANCE module, UINT id)
{
    // With a length of 0, LoadStringW gives a pointer to the text in the module itself.
    const wchar_t* text = nullptr;
    int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

std::wstring filledText(const std::wstring& format, const std::wstring* pieces, std::size_t count)
{
    std::wstring text;
    text.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t at = 0; at < format.size(); ++at) {
        wchar_t field = at + 1 < format.size() && format[at] == L'%' ? format[at + 1] : L'\0';
        if ((field == L'u' || field == L'd' || field == L's') && next < count) {
            text += pieces[next++];
            ++at;
        } else {
            text += format[at];
        }
    }
    return text;
}
