// Texts that the program says to the user, from the string table of the module it runs from.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

// The text by that id; empty when the module has none.
std::wstring stringTableText(HINSTANCE module, UINT id);

// The text with its %u, %d and %s fields filled in, in order: unsigned and signed numbers, wide
// texts. Only the table's own texts are ever formats; what the user typed is only ever an
// argument, so nothing typed can change a text's layout.
template <typename... Arguments>
std::wstring stringTableText(HINSTANCE module, UINT id, Arguments... arguments)
{
    static_assert(((std::is_same_v<Arguments, unsigned> || std::is_same_v<Arguments, int>
                    || std::is_same_v<Arguments, const wchar_t*>) && ...),
                  "a %u takes an unsigned, a %d an int, a %s a wide text");
    std::wstring format = stringTableText(module, id);
    // wsprintfW writes no more than this.
    wchar_t text[1024];
    int length = wsprintfW(text, format.c_str(), arguments...);
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}
