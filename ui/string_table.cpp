// Texts that the program says to the user, from the string table of the module it runs from.
#include "ui/string_table.h"

std::wstring stringTableText(HINSTANCE module, UINT id)
{
    // With a length of 0, LoadStringW gives a pointer to the text in the module itself.
    const wchar_t* text = nullptr;
    int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}
