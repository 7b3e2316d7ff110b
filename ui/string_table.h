// Texts that the program says to the user, from the string table of the module it runs from.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <type_traits>

// The text by that id; empty when the module has none.
std::wstring stringTableText(HINSTANCE module, UINT id);

// One value for a text's field: a number or a wide text.
struct TableArgument {
    TableArgument(unsigned value) : kind(Kind::unsignedNumber), number(value) {}
    TableArgument(int value) : kind(Kind::signedNumber), number(value) {}
    TableArgument(const wchar_t* value) : kind(Kind::text), text(value) {}

    enum class Kind { unsignedNumber, signedNumber, text } kind;
    long long number = 0;
    const wchar_t* text = nullptr;
};

// The format with its %u, %d and %s fields filled in, in order, whole however long the texts
// are; %% is one %, and a % before anything else stays as it is.
std::wstring formatTableText(const std::wstring& format, std::initializer_list<TableArgument> arguments);

// The text with its %u, %d and %s fields filled in, in order: unsigned and signed numbers, wide
// texts. Only the table's own texts are ever formats; what the user typed is only ever an
// argument, so nothing typed can change a text's layout.
template <typename... Arguments>
std::wstring stringTableText(HINSTANCE module, UINT id, Arguments... arguments)
{
    static_assert(((std::is_same_v<Arguments, unsigned> || std::is_same_v<Arguments, int>
                    || std::is_same_v<Arguments, const wchar_t*>) && ...),
                  "a %u takes an unsigned, a %d an int, a %s a wide text");
    return formatTableText(stringTableText(module, id), {TableArgument(arguments)...});
}
