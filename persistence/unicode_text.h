// Between the UTF-16 text of windows and the registry and the UTF-8 bytes that the login is kept
// and sent in.
#pragma once

#include <string>
#include <string_view>

// The text as UTF-8; false, with utf8 empty, when it holds half a surrogate pair, which no UTF-8
// can carry.
bool toUtf8(std::wstring_view text, std::string& utf8);

// The bytes as UTF-16; bytes that are no UTF-8 each show as U+FFFD.
std::wstring fromUtf8(std::string_view utf8);

// Bytes in the system's ANSI code page, as the saved list keeps its addresses, as UTF-16.
std::wstring fromAnsi(std::string_view text);
