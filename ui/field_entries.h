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

// A host name or an IPv4 address as the saved list and the SOCKS server take it: not empty, no
// spaces or other blanks, plain ASCII. At most size - 1 characters; the field's limit keeps a
// typed name within that.
Verdict readName(HWND dialog, int id, char* name, std::size_t size);

// A user name or a password for the SOCKS server as UTF-8, at most size - 1 bytes.
Verdict readLogin(const std::wstring& text, HWND dialog, int id, char* login, std::size_t size);
