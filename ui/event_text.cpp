// The words a mapping's event is told in, from the string table.
#include "ui/event_text.h"

#include "engine/ip_address.h"
#include "engine/listener_bind.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/kept_value_text.h"
#include "ui/string_table.h"

#include <winsock2.h>

#include <cstring>

// Turns a MappingEvent into one line of text and its time into clock text. eventText gets a
// string-table id from formatId, which asks otherKindFormatId first, then fills that format in a
// switch on the same id, so the two switches must agree on what each format takes. The result goes
// into the caller's fixed buffer, and the additions for other servers and repeats are left out
// whole where they don't fit. serverFailureWords gives only the reason a server failed, which the
// server-down texts set inside their own. No state is kept between calls. The assert guards the
// arithmetic that turns a SOCKS5 reply code into a string id.
static_assert(IDS_REPLY_ADDRESS_TYPE_NOT_SUPPORTED - IDS_REPLY_GENERAL_FAILURE == 7,
              "the meanings of replies 1 to 8 follow each other");

namespace {

// A name as the user typed it, its first shownNameLength characters and "..." where it is cut or
// the event holds only its start. A control character would break a line of the list or of what
// Copy gives, so it shows as "?".
void shownName(const char* name, bool cut, wchar_t (&out)[shownNameLength + 4])
{
    // strnlen stops at shownNameLength bytes, so a longer name is never read past the part that
    // shows.
    auto bytes = static_cast<int>(strnlen(name, shownNameLength));
    // With an explicit byte count no terminator is written, so the next line adds it. An empty
    // name gives a count of 0, for which the call fails and returns 0, and out becomes the empty
    // string. The bytes are read in the ANSI code page, unlike the names and words that fromUtf8
    // converts.
    int length = MultiByteToWideChar(CP_ACP, 0, name, bytes, out, shownNameLength);
    out[length > 0 ? length : 0] = L'\0';
    for (wchar_t* c = out; *c != L'\0'; ++c)
        if (*c < L' ' || *c == 0x7F)
            *c = L'?';
    // The 4 characters that out has beyond shownNameLength are for these three dots and the
    // terminator.
    if (cut)
        lstrcatW(out, L"...");
}

// Leaves out empty when the string can't be loaded, so that callers may use it as a format or an
// argument without a check of their own.
void loadText(HINSTANCE instance, UINT id, wchar_t* out, int size)
{
    if (LoadStringW(instance, id, out, size) == 0)
        out[0] = L'\0';
}

// The words of an HTTP proxy's, a SOCKS4a server's and a direct connection's failures where they
// are not a SOCKS5 server's; 0 where they are.
UINT otherKindFormatId(const SetUpFailure& failure)
{
    // Faults that other kinds share with SOCKS5 get a wording here only for HTTP; for the rest
    // they give 0, and formatId goes on to its own switch.
    bool http = failure.serverKind == ServerKind::http;
    switch (failure.fault) {
    case SetUpFault::httpRefused:
        return IDS_EVENT_HTTP_ANSWERED;
    case SetUpFault::notHttp:
        return IDS_EVENT_HTTP_NOT_HTTP;
    case SetUpFault::httpLineNotCrlf:
        return IDS_EVENT_HTTP_LINE_NOT_CRLF;
    case SetUpFault::httpHeaderTooLong:
        return IDS_EVENT_HTTP_HEADER_TOO_LONG;
    case SetUpFault::httpLoginOffered:
        // The words are an argument of the first format only, so an empty text must choose the one
        // without them.
        return failure.words[0] != '\0' ? IDS_EVENT_HTTP_LOGIN_OFFERED : IDS_EVENT_HTTP_NO_LOGIN_OFFERED;
    case SetUpFault::signInUnavailable:
        return IDS_EVENT_SIGN_IN_UNAVAILABLE;
    case SetUpFault::signInFailed:
        return IDS_EVENT_SIGN_IN_FAILED;
    case SetUpFault::ipv6NotCarried:
        return IDS_EVENT_SOCKS4_NO_IPV6;
    case SetUpFault::remoteUnreachable:
        return failure.error == WSAECONNREFUSED ? IDS_EVENT_DIRECT_REFUSED : IDS_EVENT_DIRECT_UNREACHABLE;
    case SetUpFault::notSocks5:
        // A SOCKS4a server shares this fault with SOCKS5 and is told apart by its kind alone.
        return failure.serverKind == ServerKind::socks4a ? IDS_EVENT_NOT_SOCKS4 : 0;
    case SetUpFault::proxyNotFound:
        return http ? IDS_EVENT_HTTP_NOT_FOUND : 0;
    case SetUpFault::noSocket:
        // Shares its format with an unreachable proxy, so failure.error is shown here too.
        return http ? IDS_EVENT_HTTP_UNREACHABLE : 0;
    case SetUpFault::proxyUnreachable:
        return !http ? 0 : failure.error == WSAECONNREFUSED ? IDS_EVENT_HTTP_REFUSED_CONNECTION : IDS_EVENT_HTTP_UNREACHABLE;
    case SetUpFault::proxyEnded:
        return http ? IDS_EVENT_HTTP_ENDED : 0;
    case SetUpFault::proxySilent:
        return http ? IDS_EVENT_HTTP_SILENT : 0;
    case SetUpFault::loginRequired:
        return http ? IDS_EVENT_HTTP_LOGIN_REQUIRED : 0;
    case SetUpFault::loginRefused:
        return http ? IDS_EVENT_HTTP_LOGIN_REFUSED : 0;
    case SetUpFault::clientLeft:
        return http ? IDS_EVENT_HTTP_CLIENT_LEFT : 0;
    default:
        return 0;
    }
}

// What a SOCKS4a server's CD says, for CD 91 to 93.
UINT socks4ReplyId(int code)
{
    // Any code but 92 and 93 reads as a plain rejection. eventText comes here only after formatId
    // has found the code to be 91 to 93.
    return code == 92 ? IDS_SOCKS4_REPLY_NO_IDENTD : code == 93 ? IDS_SOCKS4_REPLY_IDENTD_DIFFERS : IDS_SOCKS4_REPLY_REJECTED;
}

// An HTTP status as its line says it: "403 Forbidden", or "403" alone.
std::wstring statusWords(const SetUpFailure& failure)
{
    std::wstring words = std::to_wstring(failure.replyCode);
    // The status text is optional; without it the space is left out as well, so "403" has nothing
    // trailing.
    if (failure.words[0] != '\0')
        words += L" " + fromUtf8(failure.words);
    return words;
}

// The string-table format for the event; the arguments each one takes are given where it is used.
UINT formatId(const MappingEvent& event)
{
    // Each kind but setUpFailed has its answer in this switch; setUpFailed breaks out, and its
    // fault decides below.
    switch (event.kind) {
    case MappingEventKind::workingAgain:
        return IDS_EVENT_WORKING_AGAIN;
    case MappingEventKind::listening:
        return IDS_EVENT_LISTENING;
    case MappingEventKind::listenerFailed:
        // Tested ahead of the Winsock errors, as it has a text of its own that takes no error
        // number.
        if (event.failure.error == portStillClosingError)
            return IDS_EVENT_PORT_CLOSING;
        return event.failure.error == WSAEADDRINUSE ? IDS_EVENT_PORT_IN_USE : IDS_EVENT_PORT_NOT_OPENED;
    case MappingEventKind::closedByUser:
        return IDS_EVENT_CLOSED_BY_USER;
    case MappingEventKind::clientRefused:
        return IDS_EVENT_CLIENT_REFUSED;
    case MappingEventKind::resumed:
        // The singular has its own string, which needs no number; the plural is given the limit in
        // eventText.
        return event.limit == 1 ? IDS_EVENT_RESUMED_ONE : IDS_EVENT_RESUMED;
    case MappingEventKind::overClientLimit:
        return event.refused == 1 ? IDS_EVENT_CLIENT_OVER_LIMIT : IDS_EVENT_CLIENTS_OVER_LIMIT;
    case MappingEventKind::logNotWritten:
        return IDS_EVENT_LOG_NOT_WRITTEN;
    case MappingEventKind::valueKept:
        return IDS_KEPT_SETTING;
    case MappingEventKind::serverDown:
        // For this kind remoteAddress is passed on as the format's third argument, so an empty one
        // needs the format that takes only the name and the reason.
        return event.remoteAddress[0] != '\0' ? IDS_EVENT_SERVER_DOWN : IDS_EVENT_SERVER_DOWN_ALONE;
    case MappingEventKind::serverBack:
        return IDS_EVENT_SERVER_BACK;
    case MappingEventKind::windowsProxyDirect:
        return IDS_EVENT_WINDOWS_PROXY_DIRECT;
    case MappingEventKind::windowsProxyScriptFailed:
        return IDS_EVENT_WINDOWS_PROXY_SCRIPT_FAILED;
    case MappingEventKind::setUpFailed:
        break;
    }
    // The wording for other kinds must be asked for first: the switch below words shared faults,
    // such as proxySilent, for a SOCKS5 server and would answer for an HTTP proxy too.
    if (UINT id = otherKindFormatId(event.failure))
        return id;
    switch (event.failure.fault) {
    case SetUpFault::noWindowsProxyWay:
        return IDS_EVENT_NO_WINDOWS_PROXY_WAY;
    case SetUpFault::remoteNotFound:
        return IDS_EVENT_REMOTE_NOT_FOUND;
    case SetUpFault::proxyNotFound:
        return IDS_EVENT_PROXY_NOT_FOUND;
    case SetUpFault::noSocket:
        return IDS_EVENT_PROXY_UNREACHABLE;
    case SetUpFault::proxyUnreachable:
        return event.failure.error == WSAECONNREFUSED ? IDS_EVENT_PROXY_REFUSED : IDS_EVENT_PROXY_UNREACHABLE;
    case SetUpFault::proxyEnded:
        return IDS_EVENT_PROXY_ENDED;
    case SetUpFault::proxySilent:
        return IDS_EVENT_PROXY_SILENT;
    case SetUpFault::notSocks5:
        return IDS_EVENT_NOT_SOCKS5;
    case SetUpFault::loginRequired:
        return IDS_EVENT_LOGIN_REQUIRED;
    case SetUpFault::noAcceptableMethod:
        return IDS_EVENT_NO_METHOD;
    case SetUpFault::loginMayBeNeeded:
        return IDS_EVENT_LOGIN_MAY_BE_NEEDED;
    case SetUpFault::loginRefused:
        return IDS_EVENT_LOGIN_REFUSED;
    case SetUpFault::connectRefused: {
        int code = event.failure.replyCode;
        // Only codes with a meaning in the string table count as known. A SOCKS5 reply of 5 is
        // worded, while 0 or 9 gets the format that shows the bare number. eventText relies on
        // this range when it computes a string id from the code.
        bool known = event.failure.serverKind == ServerKind::socks4a ? code >= 91 && code <= 93 : code >= 1 && code <= 8;
        return known ? IDS_EVENT_CONNECT_REFUSED : IDS_EVENT_CONNECT_FAILED;
    }
    case SetUpFault::clientLeft:
    case SetUpFault::none:
    default:
        break;
    }
    // Also the answer for a fault that neither switch names.
    return IDS_EVENT_CLIENT_LEFT;
}

}  // namespace

// Puts a bare IPv6 address in brackets, so that a port written after it can't be taken for part of
// it; other addresses and host names go through shownName as they are.
void shownAddress(const char* address, bool cut, wchar_t (&out)[shownNameLength + 4])
{
    if (!isBareIpv6(address)) {
        shownName(address, cut, out);
        return;
    }
    wchar_t bare[shownNameLength + 4];
    // cut is not passed on: with "..." added, the two brackets would no longer fit in out. Without
    // it, shownNameLength characters, two brackets and the terminator take one less than out
    // holds.
    shownName(address, false, bare);
    wsprintfW(out, L"[%s]", bare);
}

// Writes the event's whole text, cut to eventTextSize and terminated. The order is fixed: the
// sentence, then the other servers inside it, then the repeat count after it.
void eventText(HINSTANCE instance, const MappingEvent& event, wchar_t (&out)[eventTextSize])
{
    // A kept value has its words built by keptValueText, with remoteAddress, name and
    // failure.error as its arguments, so it leaves before these are read as an address and a
    // port's name.
    if (event.kind == MappingEventKind::valueKept) {
        lstrcpynW(out, keptValueText(instance, event.remoteAddress, event.name, event.failure.error).c_str(),
                  eventTextSize);
        return;
    }
    wchar_t format[256];
    UINT id = formatId(event);
    loadText(instance, id, format, 256);
    wchar_t remote[shownNameLength + 4], proxy[shownNameLength + 4];
    // The remote's length is measured here, while for the proxy the event itself says whether its
    // host was cut.
    shownAddress(event.remoteAddress, std::strlen(event.remoteAddress) > shownNameLength, remote);
    shownAddress(event.proxyHost, event.proxyHostCut, proxy);
    // port points into label, so label must stay in scope, unchanged, until the text is made.
    const std::wstring label = portLabel(instance, event.localPort, event.name);
    const wchar_t* port = label.c_str();
    const SetUpFailure& failure = event.failure;

    // wsprintfW writes at most 1024 characters; every text here is far shorter.
    wchar_t text[1024];
    // wsprintfW can't check its arguments, so each case must pass what its format takes, in that
    // order and of that type. A new id that takes more than the port label needs a case here, or
    // it falls to the default.
    switch (id) {
    case IDS_EVENT_PORT_NOT_OPENED:
        wsprintfW(text, format, port, failure.error);
        break;
    case IDS_EVENT_REMOTE_NOT_FOUND:
    case IDS_EVENT_NO_WINDOWS_PROXY_WAY:
        wsprintfW(text, format, port, remote);
        break;
    case IDS_EVENT_PROXY_NOT_FOUND:
        wsprintfW(text, format, port, proxy);
        break;
    case IDS_EVENT_PROXY_REFUSED:
        wsprintfW(text, format, port, proxy, static_cast<unsigned>(event.proxyPort));
        break;
    case IDS_EVENT_PROXY_UNREACHABLE:
        wsprintfW(text, format, port, proxy, static_cast<unsigned>(event.proxyPort), failure.error);
        break;
    case IDS_EVENT_CONNECT_REFUSED: {
        wchar_t meaning[128];
        // SOCKS5 meanings are found by offset: reply 1 is IDS_REPLY_GENERAL_FAILURE itself, and
        // reply 8 is that id plus 7, the last one the assert covers. SOCKS4a codes don't follow
        // this and are looked up by socks4ReplyId.
        loadText(instance,
                 failure.serverKind == ServerKind::socks4a ? socks4ReplyId(failure.replyCode)
                                                           : IDS_REPLY_GENERAL_FAILURE + failure.replyCode - 1,
                 meaning, 128);
        wsprintfW(text, format, port, remote, static_cast<unsigned>(event.remotePort), meaning, failure.replyCode);
        break;
    }
    case IDS_EVENT_CONNECT_FAILED:
        wsprintfW(text, format, port, remote, static_cast<unsigned>(event.remotePort), failure.replyCode);
        break;
    case IDS_EVENT_HTTP_NOT_FOUND:
        wsprintfW(text, format, port, proxy);
        break;
    case IDS_EVENT_HTTP_REFUSED_CONNECTION:
        wsprintfW(text, format, port, proxy, static_cast<unsigned>(event.proxyPort));
        break;
    case IDS_EVENT_HTTP_UNREACHABLE:
        wsprintfW(text, format, port, proxy, static_cast<unsigned>(event.proxyPort), failure.error);
        break;
    case IDS_EVENT_HTTP_ANSWERED:
        // The temporary string lives until the end of the full expression, so its c_str() stays
        // valid throughout the call.
        wsprintfW(text, format, port, statusWords(failure).c_str(), remote, static_cast<unsigned>(event.remotePort));
        break;
    case IDS_EVENT_HTTP_LOGIN_OFFERED:
    case IDS_EVENT_SIGN_IN_UNAVAILABLE:
    case IDS_EVENT_SIGN_IN_FAILED:
        wsprintfW(text, format, port, fromUtf8(failure.words).c_str());
        break;
    case IDS_EVENT_SOCKS4_NO_IPV6:
        wsprintfW(text, format, port, remote);
        break;
    case IDS_EVENT_DIRECT_REFUSED:
        wsprintfW(text, format, port, remote, static_cast<unsigned>(event.remotePort));
        break;
    case IDS_EVENT_DIRECT_UNREACHABLE:
        wsprintfW(text, format, port, remote, static_cast<unsigned>(event.remotePort), failure.error);
        break;
    case IDS_EVENT_CLOSED_BY_USER:
    case IDS_EVENT_CLIENT_REFUSED: {
        // No address's text is longer than a name's shown part.
        wchar_t client[shownNameLength + 4];
        shownName(event.client, false, client);
        wsprintfW(text, format, port, client);
        break;
    }
    // This format takes the limit first and no port label.
    case IDS_EVENT_RESUMED:
        wsprintfW(text, format, static_cast<unsigned>(event.limit));
        break;
    case IDS_EVENT_CLIENT_OVER_LIMIT:
        wsprintfW(text, format, port, static_cast<unsigned>(event.limit));
        break;
    case IDS_EVENT_CLIENTS_OVER_LIMIT:
        // The number turned away comes before the limit: 3 refused at a limit of 100 passes 3,
        // then 100.
        wsprintfW(text, format, port, static_cast<unsigned>(event.refused), static_cast<unsigned>(event.limit));
        break;
    case IDS_EVENT_LOG_NOT_WRITTEN:
    case IDS_EVENT_WINDOWS_PROXY_SCRIPT_FAILED:
        wsprintfW(text, format, failure.error);
        break;
    case IDS_EVENT_SERVER_DOWN:
        // name is the server's here, in UTF-8, and no port label is passed: the event concerns a
        // server, not one mapping.
        wsprintfW(text, format, fromUtf8(event.name).c_str(), serverFailureWords(instance, failure).c_str(),
                  fromUtf8(event.remoteAddress).c_str());
        break;
    case IDS_EVENT_SERVER_DOWN_ALONE:
        wsprintfW(text, format, fromUtf8(event.name).c_str(), serverFailureWords(instance, failure).c_str());
        break;
    case IDS_EVENT_SERVER_BACK:
        wsprintfW(text, format, fromUtf8(event.name).c_str());
        break;
    default:
        // For the formats that take the port label at most; one with no place for it ignores the
        // extra argument.
        wsprintfW(text, format, port);
        break;
    }
    lstrcpynW(out, text, eventTextSize);
    if (event.kind == MappingEventKind::setUpFailed && failure.otherServers > 0) {
        std::wstring others = failure.otherServers == 1
                                  ? stringTableText(instance, IDS_EVENT_ONE_OTHER_SERVER)
                                  : stringTableText(instance, IDS_EVENT_OTHER_SERVERS, failure.otherServers);
        // Inside the sentence, before its full stop.
        int length = lstrlenW(out);
        // The others take the full stop's place and a new one follows, so the text grows by
        // exactly others.size(). A length of 60 with 25 more makes 85 characters and needs a size
        // of at least 86 for the terminator, hence the strict comparison. A text with no final
        // full stop, as when it was cut, stays as it is.
        if (length > 0 && out[length - 1] == L'.' && length + static_cast<int>(others.size()) < eventTextSize) {
            out[length - 1] = L'\0';
            lstrcatW(out, others.c_str());
            lstrcatW(out, L".");
        }
    }
    // Comes last, because the step above looks for the full stop at the very end of the text.
    if (event.count > 1) {
        wchar_t times[64], counted[64];
        loadText(instance, IDS_EVENT_REPEATED, times, 64);
        wsprintfW(counted, times, event.count);
        if (lstrlenW(out) + lstrlenW(counted) < eventTextSize)
            lstrcatW(out, counted);
    }
}

// Gives the reason alone, for use inside another text, with neither port nor address. The caller
// gets its own string and must keep it while it uses its c_str().
std::wstring serverFailureWords(HINSTANCE instance, const SetUpFailure& failure)
{
    switch (failure.fault) {
    case SetUpFault::httpRefused:
        return stringTableText(instance, IDS_SERVER_WHY_ANSWERED, statusWords(failure).c_str());
    case SetUpFault::notHttp:
        return stringTableText(instance, IDS_SERVER_WHY_NOT_HTTP);
    case SetUpFault::httpLineNotCrlf:
        return stringTableText(instance, IDS_SERVER_WHY_LINE_NOT_CRLF);
    case SetUpFault::httpHeaderTooLong:
        return stringTableText(instance, IDS_SERVER_WHY_HEADER_TOO_LONG);
    case SetUpFault::httpLoginOffered:
        // As in otherKindFormatId, empty words need the string that has no place for them.
        if (failure.words[0] == '\0')
            return stringTableText(instance, IDS_SERVER_WHY_NO_LOGIN_OFFERED);
        return stringTableText(instance, IDS_SERVER_WHY_LOGIN_OFFERED, fromUtf8(failure.words).c_str());
    case SetUpFault::signInUnavailable:
        return stringTableText(instance, IDS_SERVER_WHY_SIGN_IN_UNAVAILABLE, fromUtf8(failure.words).c_str());
    case SetUpFault::signInFailed:
        return stringTableText(instance, IDS_SERVER_WHY_SIGN_IN_FAILED, fromUtf8(failure.words).c_str());
    case SetUpFault::ipv6NotCarried:
        return stringTableText(instance, IDS_SERVER_WHY_NO_IPV6);
    case SetUpFault::remoteUnreachable:
        break;
    case SetUpFault::noWindowsProxyWay:
        return stringTableText(instance, IDS_SERVER_WHY_NO_WINDOWS_PROXY_WAY);
    case SetUpFault::proxyNotFound:
        return stringTableText(instance, IDS_SERVER_WHY_NOT_FOUND);
    case SetUpFault::proxyUnreachable:
        if (failure.error == WSAECONNREFUSED)
            return stringTableText(instance, IDS_SERVER_WHY_REFUSED);
        // A refusal and a timeout have words of their own; another error shows its number.
        if (failure.error == WSAETIMEDOUT)
            return stringTableText(instance, IDS_SERVER_WHY_NO_CONNECTION);
        return stringTableText(instance, IDS_SERVER_WHY_UNREACHABLE, failure.error);
    case SetUpFault::proxySilent:
        return stringTableText(instance, IDS_SERVER_WHY_SILENT);
    case SetUpFault::proxyEnded:
        return stringTableText(instance, IDS_SERVER_WHY_ENDED);
    case SetUpFault::notSocks5:
        return stringTableText(instance, failure.serverKind == ServerKind::socks4a ? IDS_SERVER_WHY_NOT_SOCKS4
                                                                                    : IDS_SERVER_WHY_NOT_SOCKS5);
    case SetUpFault::loginRequired:
        return stringTableText(instance, IDS_SERVER_WHY_LOGIN_REQUIRED);
    case SetUpFault::noAcceptableMethod:
    // Both faults read the same here, though formatId gives each its own text.
    case SetUpFault::loginMayBeNeeded:
        return stringTableText(instance, IDS_SERVER_WHY_NO_METHOD);
    case SetUpFault::loginRefused:
        return stringTableText(instance, IDS_SERVER_WHY_LOGIN_REFUSED);
    case SetUpFault::connectRefused:
        // Only the SOCKS4a wording takes the reply code.
        if (failure.serverKind == ServerKind::socks4a)
            return stringTableText(instance, IDS_SERVER_WHY_IDENTD, failure.replyCode);
        return stringTableText(instance, IDS_SERVER_WHY_GENERAL_FAILURE);
    case SetUpFault::none:
    case SetUpFault::remoteNotFound:
    case SetUpFault::noSocket:
    case SetUpFault::clientLeft:
        break;
    }
    // proxyEnded's words also serve for the faults that have none of their own here.
    return stringTableText(instance, IDS_SERVER_WHY_ENDED);
}

// Names a mapping by its local port, with its UTF-8 name where it has one. name must not be null;
// an empty one gives the port alone.
std::wstring portLabel(HINSTANCE instance, unsigned localPort, const char* name)
{
    if (name[0] == '\0')
        return stringTableText(instance, IDS_PORT_LABEL, localPort);
    return stringTableText(instance, IDS_PORT_LABEL_NAMED, localPort, fromUtf8(name).c_str());
}

namespace {

// Converts a UTC time, in FILETIME's 100-nanosecond steps since 1601, to the local time zone. On
// false, local may be unset and must not be read.
bool localTime(std::uint64_t when, SYSTEMTIME& local)
{
    // FILETIME holds the low half first: 0x01DA000012345678 becomes 0x12345678, then 0x01DA0000.
    FILETIME utc = {static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    SYSTEMTIME universal;
    return FileTimeToSystemTime(&utc, &universal) && SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
}

}  // namespace

void eventTime(const MappingEvent& event, wchar_t (&out)[16])
{
    clockTime(event.when, out);
}

// Gives hours, minutes and seconds in 24-hour form, such as 09:05:07, or an empty string for a
// time that can't be converted.
void clockTime(std::uint64_t when, wchar_t (&out)[16])
{
    SYSTEMTIME local;
    if (!localTime(when, local)) {
        out[0] = L'\0';
        return;
    }
    wsprintfW(out, L"%02u:%02u:%02u", local.wHour, local.wMinute, local.wSecond);
}

// Leaves the date out when the event falls on the same day as now, which is in the same units as
// event.when. If either time can't be converted, out is empty.
void eventDateAndTime(const MappingEvent& event, std::uint64_t now, wchar_t (&out)[32])
{
    SYSTEMTIME local, today;
    if (!localTime(event.when, local) || !localTime(now, today)) {
        out[0] = L'\0';
        return;
    }
    // The days are compared in local time, not by the hours between them: an event at 23:59:50
    // seen at 00:00:10 already shows its date. The longer form is 19 characters and fits in out
    // with its terminator.
    if (local.wYear == today.wYear && local.wMonth == today.wMonth && local.wDay == today.wDay)
        wsprintfW(out, L"%02u:%02u:%02u", local.wHour, local.wMinute, local.wSecond);
    else
        wsprintfW(out, L"%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
                  local.wMinute, local.wSecond);
}
