// What each field of a mapping and of the SOCKS server may hold, wherever its value comes from:
// the dialogs, an import, the portable file, "mapping_details", the records of "savedata" and the
// older registry values. Each rule gives the first fault it finds, for each way in to word.
#pragma once

#include "engine/mapping_limits.h"
#include "persistence/settings_value.h"

#include <cstdint>
#include <string_view>

// Each rule's faults, one for each thing the rule refuses, whichever field it checks: the field
// is named where the fault is said, by the key it stands at in a file or by the dialog's word.
enum class FieldFault {
    none,
    // A port outside 1 to 65535.
    portRange,
    // An address: empty, a byte outside plain ASCII, a blank or a control character, longer than
    // its field takes, an IPv6 address with a scope, or none of a host name, an IPv4 and an IPv6
    // address (with a port, say).
    addressEmpty,
    addressNotAscii,
    addressBlank,
    addressTooLong,
    addressWithScope,
    addressNotHost,
    // A text: no whole UTF-8 (half a surrogate pair, where it was typed), empty where the field
    // needs one, more characters than the field takes, a control character, a format or
    // separator character (RIGHT-TO-LEFT OVERRIDE, LINE SEPARATOR), or a zero.
    textNotWhole,
    textEmpty,
    textTooLong,
    textControl,
    textFormat,
    textZero,
    // A SOCKS login: more bytes than a server takes.
    loginTooLong,
    // A limit outside 1 to its most.
    limitRange,
};

// The first fault of the rule and, where it has them, the numbers the words need: what the text
// has (characters or bytes) or the code point of the character refused, and the most the field
// takes.
struct FieldCheck {
    FieldFault fault = FieldFault::none;
    std::uint32_t found = 0;
    std::uint32_t most = 0;

    explicit operator bool() const { return fault == FieldFault::none; }
};

// What a text field of a user's naming may hold: from least to most characters, none of them of
// the general categories Cc, Cf, Zl or Zp.
struct TextRule {
    int least = 0;
    int most = 0;
};

// A port as a number of any size, as a file or a dialog may give one.
FieldCheck checkPort(std::uint64_t port);
// A host name, an IPv4 address, or an IPv6 address with or without brackets, in plain ASCII, of at
// most maxLength characters.
FieldCheck checkAddress(std::string_view text, int maxLength);
// A text as UTF-8 under its rule.
FieldCheck checkText(std::string_view utf8, TextRule rule);
// A mapping's name as UTF-8: at most maxMappingNameLength characters; empty for a mapping without one.
inline constexpr TextRule mappingNameRule{0, maxMappingNameLength};
// A SOCKS server's name as UTF-8: 1 to maxServerNameLength characters.
inline constexpr TextRule serverNameRule{1, maxServerNameLength};
FieldCheck checkServerName(std::string_view utf8);
// A SOCKS user as UTF-8: at most ProxySettings::maxLoginLength bytes, none of its characters of
// the general categories Cc, Cf, Zl or Zp; empty for no login.
FieldCheck checkUser(std::string_view utf8);
// A mapping's limit, from 1 to most: its idle minutes (maxIdleMinutes) or its most clients at once
// (maxClientsLimit). No limit is kept as 0, which is a value of neither.
FieldCheck checkLimit(std::uint64_t value, unsigned most);
bool isIdleMinutes(std::uint64_t minutes);
bool isMostClients(std::uint64_t clients);

// Whether the code point is of the general categories Cc, Cf, Zl or Zp: none of them shows as
// itself in a line of the list, and some turn the text around them into another.
bool isControlCharacter(std::uint32_t code);
bool isFormatCharacter(std::uint32_t code);

// How many characters the UTF-8 text holds, or -1 when it is not UTF-8.
int utf8Characters(std::string_view utf8);
