// A server's state in the words of the "Servers" list: "in use", "standby", or down since when,
// why, and when it is tried next.
#pragma once

#include "engine/server_pool.h"

#include <windows.h>

#include <string>

// Health null: a server that does not run yet, one added or renamed in the list not yet confirmed.
std::wstring serverStateText(HINSTANCE instance, const ServerHealth* health, bool inUse);
