// The client side of a SOCKS4a server's CONNECT for one accepted client, ending in one
// SetUpResult: one request, with the server's user as its user id, and one reply.
#pragma once

#include "engine/proxy_exchange.h"

class Socks4Client final : public ProxyExchange {
public:
    // To the server of the settings given, for the client; see ProxyExchange.
    Socks4Client(const ProxySettings& settings, SOCKET clientSocket, HANDLE clientEvent, HANDLE proxyEvent,
                 SocketHandle spareSocket, int spareFamily, OpenConnection& connection);
    // With no client, for a check: each wait for the server ends after answerLimitMs, or when
    // stopEvent is set.
    Socks4Client(HANDLE proxyEvent, HANDLE stopEvent, DWORD answerLimitMs, const ProxySettings& settings);

    // After aimAt: connects to the server and asks it to CONNECT.
    void connectThrough();
};
