// The lines of the log on disk, tab-separated UTF-8.
#include "app/log_lines.h"

#include "engine/ip_address.h"
#include "engine/socket_address.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char fieldEnd = '\t';
constexpr char lineEnd[] = "\r\n";

// A tab or a line end inside a field would break the line's layout, so every control character
// shows as a space.
std::string field(std::string text)
{
    // The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII would be
    // negative, count as less than a space and be overwritten. As unsigned they are 0x80 or more
    // and stay as they are.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            c = ' ';
    return text;
}

std::string utf8(const std::wstring& text)
{
    // Text that cannot be converted becomes an empty field, and the line keeps its layout.
    std::string bytes;
    return toUtf8(text, bytes) ? bytes : std::string();
}

// Local time with its offset from UTC, to the millisecond: 2026-03-14T21:05:09.125+01:00.
std::string timeText(std::uint64_t when)
{
    // `when` counts units of 100 ns in UTC, as a FILETIME does, here split into its two halves. A
    // time that cannot be converted gives an empty field.
    FILETIME utc = {static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    SYSTEMTIME universal, local;
    FILETIME localTime;
    if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)
        || !SystemTimeToFileTime(&local, &localTime))
        return "";
    std::uint64_t localUnits = static_cast<std::uint64_t>(localTime.dwHighDateTime) << 32 | localTime.dwLowDateTime;
    // Whole minutes, as every time zone's offset is; the milliseconds the conversion drops aside.
    long long offset = (static_cast<long long>(localUnits / 10000) - static_cast<long long>(when / 10000)) / 60000;
    char sign = offset < 0 ? '-' : '+';
    // The sign is printed apart from the size, or both the hours and the minutes would carry a
    // minus. An offset of -210 minutes gives size 210, 210 / 60 = 3 and 210 % 60 = 30, so
    // "-03:30".
    long long size = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02lld:%02lld", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond, static_cast<unsigned>(when / 10000 % 1000),
                  sign, size / 60, size % 60);
    return text;
}

// The mapping's three fields; those of an event that is about no mapping are empty.
std::string mappingFields(const MappingEvent& event)
{
    if (event.kind == MappingEventKind::logNotWritten || event.kind == MappingEventKind::valueKept
        || event.kind == MappingEventKind::resumed || event.kind == MappingEventKind::serverDown
        || event.kind == MappingEventKind::serverBack || event.kind == MappingEventKind::windowsProxyDirect
        || event.kind == MappingEventKind::windowsProxyScriptFailed)
        return std::string(3, fieldEnd);
    // An IPv6 address stands in brackets before its port, as in the client's field.
    std::string remote = isBareIpv6(event.remoteAddress) ? "[" + field(event.remoteAddress) + "]"
                                                          : field(event.remoteAddress);
    // Each field ends with its tab, ready for the client's field. Local port 8080, name "db" and
    // remote ::1 port 443 give "8080", "db" and "[::1]:443", each with a tab after it.
    return std::to_string(event.localPort) + fieldEnd + field(event.name) + fieldEnd + remote + ':'
           + std::to_string(event.remotePort) + fieldEnd;
}

// Gives the texts that need no arguments. connectionFields handles setUpFailed and idle before it
// comes here, because their texts take a reason or a number.
UINT endingText(ConnectionEnding ending)
{
    switch (ending) {
    case ConnectionEnding::clientEnded:
        return IDS_LOG_CLIENT_ENDED;
    case ConnectionEnding::remoteEnded:
        return IDS_LOG_REMOTE_ENDED;
    case ConnectionEnding::clientReset:
        return IDS_LOG_CLIENT_RESET;
    case ConnectionEnding::remoteReset:
        return IDS_LOG_REMOTE_RESET;
    case ConnectionEnding::closedByUser:
        return IDS_LOG_CLOSED_BY_USER;
    case ConnectionEnding::clientSilent:
        return IDS_LOG_CLIENT_SILENT;
    case ConnectionEnding::remoteSilent:
        return IDS_LOG_REMOTE_SILENT;
    case ConnectionEnding::idle:
        return IDS_LOG_IDLE;
    case ConnectionEnding::setUpFailed:
        break;
    }
    return IDS_LOG_SET_UP_FAILED;
}

// With " (N times)" for an event the log counts rather than writes each time.
std::string eventWords(HINSTANCE instance, const MappingEvent& event)
{
    wchar_t text[eventTextSize];
    eventText(instance, event, text);
    return utf8(text);
}

// The last five fields: client, seconds, bytes out, bytes in and how it ended. A client address
// that was never filled in (AF_UNSPEC) leaves its field empty.
std::string connectionFields(HINSTANCE instance, const LogEntry& entry)
{
    SocketAddressText client = "";
    if (entry.client.ss_family != AF_UNSPEC)
        formatSocketAddress(reinterpret_cast<const sockaddr*>(&entry.client), client);
    // A connection's end is its own, never a count.
    MappingEvent once = entry.event;
    once.count = 1;
    // The times are unsigned, so an end that is not after the opening, as when the clock was set
    // back, must count as 0 and not wrap to a huge number. 12,345,678 units are 1234 ms, written
    // as "1.234".
    std::uint64_t ms = entry.event.when > entry.openedAt ? (entry.event.when - entry.openedAt) / 10000 : 0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    // A failed set-up carries the event's own words inside its text; they come as UTF-8 and go
    // back to wide characters for the string table. An idle limit of 1 has a text of its own,
    // without a number.
    std::string how = entry.ending == ConnectionEnding::setUpFailed
                          ? utf8(stringTableText(instance, IDS_LOG_SET_UP_FAILED,
                                                 fromUtf8(eventWords(instance, once)).c_str()))
                      : entry.ending == ConnectionEnding::idle
                          ? utf8(entry.event.limit == 1
                                     ? stringTableText(instance, IDS_LOG_IDLE_ONE)
                                     : stringTableText(instance, IDS_LOG_IDLE, static_cast<unsigned>(entry.event.limit)))
                          : utf8(stringTableText(instance, endingText(entry.ending)));
    // The client's text is made a std::string first: adding a tab to the bare array would move a
    // pointer and not join text.
    return std::string(client) + fieldEnd + seconds + fieldEnd + std::to_string(entry.bytesOut) + fieldEnd
           + std::to_string(entry.bytesIn) + fieldEnd + field(how);
}

}  // namespace

// Nine names with eight tabs between them. Their order must stay that of logLine and
// lostLinesLine, which build the same nine fields by counting tabs.
std::string logHeader()
{
    return std::string("time\tlocal port\tname\tremote\tclient\tseconds\tbytes out\tbytes in\twhat") + lineEnd;
}

std::string logLine(HINSTANCE instance, const LogEntry& entry)
{
    std::string line = timeText(entry.event.when) + fieldEnd + mappingFields(entry.event);
    if (entry.kind == LogEntry::Kind::connectionEnded)
        line += connectionFields(instance, entry);
    else
        line += std::string(4, fieldEnd) + field(eventWords(instance, entry.event));
    return line + lineEnd;
}

// Eight tabs straight after the time leave the seven fields between empty and put the count of
// lost lines under "what".
std::string lostLinesLine(HINSTANCE instance, int lost, std::uint64_t when)
{
    return timeText(when) + std::string(8, fieldEnd)
           + field(utf8(stringTableText(instance, IDS_LOG_LINES_LOST, static_cast<unsigned>(lost)))) + lineEnd;
}
