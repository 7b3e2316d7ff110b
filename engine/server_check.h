// Whether a SOCKS5 server answers and takes a login, for settings the user has not saved yet.
#pragma once

#include "engine/proxy_settings.h"
#include "engine/set_up_result.h"

#include <windows.h>

// The longest a check takes, a name's look-up aside: the connect, the greeting and the login each
// wait at most a third of it.
constexpr DWORD serverCheckLimitMs = 9000;

// Connects to the server of the settings given, greets it and logs in where a user is set, then
// closes the connection; the result tells how far it went, as a client's set-up would. Nothing
// the program uses is changed. Blocks the calling thread, until the check is done or stopEvent
// (manual-reset) is set.
SetUpResult checkProxyServer(const ProxySettings& server, HANDLE stopEvent);
