// What the user typed into a dialog's fields, read as Unicode and checked before anything takes
// it. Each reader sets its value and gives a taken verdict, or gives a refusal at the field that
// says why in the string table's words and leaves the value alone.
#pragma once

#include "ui/verdict.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The field's whole text.
std::wstring fieldText(HWND dialog, int id);

// Digits only, a number from 1 to 65535; spaces around it are dropped.
Verdict readPort(HWND dialog, int id, std::uint16_t& port);

// An address as a remote and the SOCKS server take it (checkAddress): a host name, an IPv4
// address, or an IPv6 address with or without brackets, in plain ASCII, at most size - 1
// characters. A longer one is refused, not cut: cut, it would name another host.
Verdict readAddress(HWND dialog, int id, char* address, std::size_t size);

// A mapping's name as UTF-8 (checkMappingName): any language, at most maxMappingNameLength
// characters, no control, format or separator character; empty for none.
Verdict readMappingName(HWND dialog, int id, std::string& name);

// A server's name as UTF-8 (checkServerName): as a mapping's, but never empty.
Verdict readServerName(HWND dialog, int id, std::string& name);

// A user name or a password for the SOCKS server as UTF-8, at most size - 1 bytes.
Verdict readLogin(const std::wstring& text, HWND dialog, int id, char* login, std::size_t size);
// The SOCKS user as UTF-8, as checkUser takes it.
Verdict readUser(HWND dialog, int id, char* user, std::size_t size);
