// What a mapping's texts may hold, wherever they come from: the dialog, a saved list, a file.
#pragma once

#include <string_view>

// A host name or an address as the saved list and the SOCKS server take it: 1 to maxLength
// characters of plain ASCII, none of them blank or a control character.
bool isAddressText(std::string_view text, int maxLength);

// A mapping's name: UTF-8 of at most maxMappingNameLength characters, none of them a control
// character; empty for a mapping without one. Only whole characters: a text that is not UTF-8
// is none.
bool isMappingName(std::string_view utf8);

// How many characters the UTF-8 text holds, or -1 when it is not UTF-8.
int utf8Characters(std::string_view utf8);
