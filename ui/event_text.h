// The words a mapping's event is told in, from the string table: what the Failed row's tip and
// the list of recent events say.
#pragma once

#include "engine/mapping_event.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Longer than any event's text, cut names and count included.
constexpr int eventTextSize = 512;

// The event's text, with " (N times)" when it was counted more than once. Names and addresses
// are shown as they were typed, host names and addresses cut at shownNameLength characters with
// "...", and nothing in them can reach a format string or break the text's layout; an IPv6 address
// typed without brackets gets them.
void eventText(HINSTANCE instance, const MappingEvent& event, wchar_t (&out)[eventTextSize]);

// An address or host name as the texts show it before ":port", cut as eventText cuts it (cut: the
// text held is only its start): an IPv6 address typed without brackets gets them, so that its own
// colons stand apart from the port's.
void shownAddress(const char* address, bool cut, wchar_t (&out)[shownNameLength + 4]);

// Why a server is down, as a part of a sentence: "refused the connection".
std::wstring serverFailureWords(HINSTANCE instance, const SetUpFailure& failure);

// How every text names a mapping: "Port 8080", or "Port 8080 (NAME)" for one with a name (UTF-8).
std::wstring portLabel(HINSTANCE instance, unsigned localPort, const char* name);

// When it happened, in local time, as HH:MM:SS.
void eventTime(const MappingEvent& event, wchar_t (&out)[16]);
// The same for a time as MappingEvent::when holds it.
void clockTime(std::uint64_t when, wchar_t (&out)[16]);

// The same, after the date as YYYY-MM-DD when it happened on another day than now (both as
// MappingEvent::when holds them), in local time.
void eventDateAndTime(const MappingEvent& event, std::uint64_t now, wchar_t (&out)[32]);
