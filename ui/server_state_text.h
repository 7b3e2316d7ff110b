// A server's state in the words of the "Servers" list: "in use", "standby", or down since when,
// why, and when it is tried next; and a server's kind as the list and the server's dialog name it.
#pragma once

#include "engine/server_pool.h"

#include <windows.h>

#include <string>

// Health null: a server that does not run yet, one added or renamed in the list not yet confirmed.
std::wstring serverStateText(HINSTANCE instance, const ServerHealth* health, bool inUse);

// "SOCKS5", "HTTP proxy", "Direct", "Windows' proxy setting" or "SOCKS4a".
std::wstring serverKindText(HINSTANCE instance, ServerKind kind);
// How many kinds there are: ServerKind's values are 0 to this, less one.
constexpr int serverKindCount = 5;
