// What each field of a mapping and of the SOCKS server may hold, wherever its value comes from:
// the dialogs, an import, the portable file, "mapping_details", the records of "savedata" and the
// older registry values. Each rule gives the first fault it finds, for each way in to word.
#pragma once

#include <cstdint>
#include <string_view>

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
    // A text that is no whole UTF-8 (half a surrogate pair, where it was typed).
    notWhole,
    // A mapping's name: more characters than a name takes, a control character, or a format or
    // separator character (RIGHT-TO-LEFT OVERRIDE, LINE SEPARATOR).
    nameTooLong,
    nameControl,
    // A server's name, which every server has.
    nameEmpty,
    nameFormat,
    // A SOCKS user: more bytes than a server takes, a zero, any other control character, or a
    // format or separator character.
    userTooLong,
    userZero,
    userControl,
    userFormat,
};

// The first fault of the rule and, where it has one, the number the words need: the characters
// or bytes the text has, or the code point of the character refused.
struct FieldCheck {
    FieldFault fault = FieldFault::none;
    std::uint32_t found = 0;

    explicit operator bool() const { return fault == FieldFault::none; }
};

// A port as a number of any size, as a file or a dialog may give one.
FieldCheck checkPort(std::uint64_t port);
// A host name, an IPv4 address, or an IPv6 address with or without brackets, in plain ASCII, of at
// most maxLength characters.
FieldCheck checkAddress(std::string_view text, int maxLength);
// A mapping's name as UTF-8: at most maxMappingNameLength characters, none of them of the
// general categories Cc, Cf, Zl or Zp; empty for a mapping without one.
FieldCheck checkMappingName(std::string_view utf8);
// A SOCKS server's name as UTF-8: 1 to maxServerNameLength characters, under the rule of a
// mapping's name otherwise.
FieldCheck checkServerName(std::string_view utf8);
// A SOCKS user as UTF-8: at most ProxySettings::maxLoginLength bytes, none of its characters of
// the general categories Cc, Cf, Zl or Zp; empty for no login.
FieldCheck checkUser(std::string_view utf8);
// A mapping's idle limit in minutes (1 to maxIdleMinutes) and its most clients at once (1 to
// maxClientsLimit). No limit is kept as 0, which is a value of neither.
bool isIdleMinutes(std::uint64_t minutes);
bool isMostClients(std::uint64_t clients);

// Whether the code point is of the general categories Cc, Cf, Zl or Zp: none of them shows as
// itself in a line of the list, and some turn the text around them into another.
bool isControlCharacter(std::uint32_t code);
bool isFormatCharacter(std::uint32_t code);

bool isMappingName(std::string_view utf8);

// How many characters the UTF-8 text holds, or -1 when it is not UTF-8.
int utf8Characters(std::string_view utf8);
