// Why the exchange with a server for a client failed, as far as the program can tell.
#pragma once

#include "engine/server_kind.h"

#include <cstddef>
#include <cstdint>

enum class SetUpFault : std::uint8_t {
    none,
    remoteNotFound,      // the remote's name does not resolve here
    proxyNotFound,       // the server's name does not resolve
    noSocket,            // the system gave no socket towards the server (error)
    proxyUnreachable,    // the TCP connection to the server failed (error; WSAECONNREFUSED: refused)
    proxyEnded,          // the server ended the connection during the exchange (error 0) or reset it
    notSocks5,           // an answer that is not SOCKS5: another version, an unknown address type
    loginRequired,       // the server asks for a user name and password, and none is set
    noAcceptableMethod,  // the server accepts none of the methods offered, or picks one not offered
    loginMayBeNeeded,    // offered only no login, the server accepts none: it may want one
    loginRefused,        // the server refused the user name or password (replyCode: STATUS)
    connectRefused,      // the server could not connect to the remote (replyCode: REP, or CD for SOCKS4a)
    clientLeft,          // the client reset, or ended its side and the server did not answer in time
    proxySilent,         // the server did not answer the greeting or the login in time, with a later one to try
    // An HTTP proxy's answer to the CONNECT.
    httpRefused,         // a status other than 2xx (replyCode: the status, words: its reason)
    notHttp,             // an answer that does not begin as HTTP's does
    httpLineNotCrlf,     // a line of the answer's header that does not end in CR LF
    httpHeaderTooLong,   // the answer's header goes past httpHeaderMost without its blank line
    httpLoginOffered,    // a 407 offers no way to log in that Quillor can take (words: the schemes offered)
    signInUnavailable,   // a 407 asks for Negotiate or NTLM, and Windows' sign-in is not there (words: which)
    signInFailed,        // Windows' sign-in refused to go on (words: why)
    // A SOCKS4a server: an IPv6 remote, which SOCKS4 has no room for.
    ipv6NotCarried,
    // A direct connection: the remote itself could not be reached (error; WSAECONNREFUSED: refused).
    remoteUnreachable,
    // Windows' proxy setting gave no way to the remote that Quillor can take: it was not read in
    // time, or its setup script named only proxies Quillor does not speak to.
    noWindowsProxyWay,
};

// An HTTP proxy's answer header longer than this, its blank line included, is refused.
constexpr int httpHeaderMost = 16 * 1024;

struct SetUpFailure {
    SetUpFault fault = SetUpFault::none;
    int replyCode = 0;  // the server's code at the failing step, where it sent one
    int error = 0;      // the Winsock error of the call that failed; 0 where none did
    // How many servers after the one whose failure this is failed the same client as well.
    int otherServers = 0;
    // What the failing server was, for the words that name it.
    ServerKind serverKind = ServerKind::socks5;
    // The server's own words where it gave some: printable ASCII only, cut to what this holds.
    char words[64] = "";

    // Keeps the bytes as words: each one outside printable ASCII becomes "?", and what does not
    // fit is cut.
    void say(const char* text, std::size_t length)
    {
        std::size_t kept = length < sizeof words - 1 ? length : sizeof words - 1;
        for (std::size_t i = 0; i < kept; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            words[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        words[kept] = '\0';
    }
};

// Whether the set-up failed for a reason of the server's own rather than the target's or the
// client's, before the server answered the CONNECT: then the next server may serve the client.
// No byte of the client's has gone anywhere at that point, whichever the kind.
//
// SOCKS5: a reply about the target (REP 2 to 8) is the target's answer; REP 1, a general
// failure, is the server's. SOCKS4a: CD 91 (rejected or failed) is the target's; 92 and 93 (the
// server's identd check) are the server's.
//
// An HTTP proxy:
//   server's own (the next server is tried)        the target's answer (the client gets it)
//   its name not found, refused, no connection     403 Forbidden (an ACL about the target)
//   within 3 s, closed or reset before its whole   502, 503, 504 (the proxy could not reach
//   header, no answer within 5 s                     the target; as SOCKS5's REP 2 to 8)
//   an answer that is not HTTP, a line not ended   any other status, 404 and 3xx among them
//   in CR LF, a header over 16 KiB
//   400, 405, 501, 505: it does not take a CONNECT
//   408, 429, 500: it failed or will not serve now
//   407 that offers nothing Quillor can do, Basic
//   with no user set, a refused login, Windows'
//   sign-in not there or refusing
// A SOCKS4a server asked for an IPv6 remote has no room for it: the next server may have.
// A direct connection has no server: its failures are the target's, and nothing is tried after it.
inline bool serverOwnFailure(const SetUpFailure& failure, bool connectAnswered)
{
    switch (failure.fault) {
    case SetUpFault::noWindowsProxyWay:
    case SetUpFault::proxyNotFound:
    case SetUpFault::proxyUnreachable:
    case SetUpFault::proxySilent:
    case SetUpFault::loginRequired:
    case SetUpFault::noAcceptableMethod:
    case SetUpFault::loginMayBeNeeded:
    case SetUpFault::loginRefused:
    case SetUpFault::notHttp:
    case SetUpFault::httpLineNotCrlf:
    case SetUpFault::httpHeaderTooLong:
    case SetUpFault::httpLoginOffered:
    case SetUpFault::signInUnavailable:
    case SetUpFault::signInFailed:
    case SetUpFault::ipv6NotCarried:
        return true;
    case SetUpFault::proxyEnded:
    case SetUpFault::notSocks5:
        return !connectAnswered;
    case SetUpFault::connectRefused:
        return failure.serverKind == ServerKind::socks4a ? failure.replyCode == 92 || failure.replyCode == 93
                                                          : failure.replyCode == 1;
    case SetUpFault::httpRefused:
        switch (failure.replyCode) {
        case 400:
        case 405:
        case 408:
        case 429:
        case 500:
        case 501:
        case 505:
            return true;
        default:
            return false;
        }
    case SetUpFault::none:
    case SetUpFault::remoteNotFound:
    case SetUpFault::noSocket:
    case SetUpFault::clientLeft:
    case SetUpFault::remoteUnreachable:
        return false;
    }
    return false;
}

// Whether a failure of the server's own also marks it down for the clients after this one: not
// where it came of this client's target alone.
inline bool marksServerDown(const SetUpFailure& failure)
{
    return failure.fault != SetUpFault::ipv6NotCarried;
}
