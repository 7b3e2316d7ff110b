// Whether a server answers as its kind should, for settings the user has not saved yet, and the
// pool's probe of a server that is down.
#pragma once

#include "engine/proxy_settings.h"
#include "engine/set_up_result.h"

#include <windows.h>

#include <cstdint>

// The longest a check takes, a name's look-up aside: the connect, the greeting and the login each
// wait at most a third of it.
constexpr DWORD serverCheckLimitMs = 9000;

// Where the server dialog's Test asks an HTTP proxy to connect until the user types another.
constexpr char defaultCheckTarget[] = "example.com";
constexpr std::uint16_t defaultCheckPort = 443;

// Checks the server of the settings given, as far as it can be without a target: a SOCKS5
// server is connected to, greeted and logged in to where a user is set; an HTTP proxy or a
// SOCKS4a server is connected to; a direct connection has nothing to check. Then the connection
// is closed; the result tells how far it went, as a client's set-up would. Nothing the program
// uses is changed. Blocks the calling thread, until the check is done or stopEvent (manual-reset)
// is set.
SetUpResult checkProxyServer(const ProxySettings& server, HANDLE stopEvent);

// The same, through to the target where the kind can go there without a client: an HTTP proxy
// is asked to CONNECT to it (logging in as a 407 asks), a SOCKS4a server too, and a direct
// connection connects to it; a SOCKS5 server is checked as above. No byte is sent after the
// server's answer, and the connection is closed.
SetUpResult checkServer(const ProxySettings& server, const char* targetHost, std::uint16_t targetPort,
                        HANDLE stopEvent);
