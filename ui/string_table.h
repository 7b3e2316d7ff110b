// Texts that the program says to the user, from the string table of the module it runs from.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

// The text by that id; empty when the module has none.
std::wstring stringTableText(HINSTANCE module, UINT id);

// The format with each %u, %d and %s filled in from `pieces`, in order; any other % stays as it
// is. Whatever the length, unlike wsprintfW, which stops at 1024 characters and would cut off a
// long path and what follows it.
std::wstring filledText(const std::wstring& format, const std::wstring* pieces, std::size_t count);

inline std::wstring textPiece(unsigned value)
{
    return std::to_wstring(value);
}
inline std::wstring textPiece(int value)
{
    return std::to_wstring(value);
}
inline std::wstring textPiece(const wchar_t* value)
{
    return value != nullptr ? std::wstring(value) : std::wstring();
}

// The text with its %u, %d and %s fields filled in, in order: unsigned and signed numbers, wide
// texts. Only the table's own texts are ever formats; what the user typed is only ever an
// argument, so nothing typed can change a text's layout.
template <typename... Arguments>
std::wstring stringTableText(HINSTANCE module, UINT id, Arguments... arguments)
{
    static_assert(((std::is_same_v<Arguments, unsigned> || std::is_same_v<Arguments, int>
                    || std::is_same_v<Arguments, const wchar_t*>) && ...),
                  "a %u takes an unsigned, a %d an int, a %s a wide text");
    const std::wstring pieces[] = {textPiece(arguments)...};
    return filledText(stringTableText(module, id), pieces, sizeof...(Arguments));
}
