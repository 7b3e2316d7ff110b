// A connection to the SOCKS5 server made, greeted and logged in before any client needs it, so
// that a client's set-up is its CONNECT alone: one round trip instead of three or four.
#pragma once

#include "engine/handles.h"
#include "engine/proxy_settings.h"

#include <cstdint>

// What a client takes: a connection that waits for its CONNECT, its events selected nowhere.
struct ReadyProxy {
    SocketHandle socket;
    // Where it goes, as the settings said when it was made.
    ProxySettings::HostText host = "";
    std::uint16_t port = 0;
};

// On, one connection is kept ready from now on; off, the one kept is closed and none is made.
void keepReadyConnection(bool on);
// The server's address, port or login has changed: the connection kept is closed at once, and
// one for the settings as they are now is made.
void dropReadyConnection();
// The kept connection, if one is ready for the settings as they are; false when none is, and the
// client sets up as usual. Either way the next one is made: nothing waits for it.
bool takeReadyConnection(ReadyProxy& taken);
// A client's CONNECT on a connection taken from here was answered: keeping one is worth it, and
// after the next that the server ends unused the wait starts again from its first.
void readyConnectionServed();
// How many connections have been made ready since the start, for a look from outside.
int readyConnectionsMade();

#ifdef QUILLOR_TEST_HOOKS
// Whether the keeper holds a connection or is making one, and how often it has looked at its
// rules since the start: what a test that moves the engine's clock on waits for between moves.
bool readyKeeperBusy();
int readyKeeperLooks();
#endif
