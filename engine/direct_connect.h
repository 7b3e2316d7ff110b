// A server that is no server: the connection for one accepted client made from here to the
// remote itself, ending in one SetUpResult. Its failures are the target's.
#pragma once

#include "engine/proxy_exchange.h"

class DirectConnect final : public ProxyExchange {
public:
    // For the client, with the settings of the list's entry; see ProxyExchange.
    DirectConnect(const ProxySettings& settings, SOCKET clientSocket, HANDLE clientEvent, HANDLE proxyEvent,
                  SocketHandle spareSocket, int spareFamily, OpenConnection& connection);
    // With no client, for a check: the connect ends after answerLimitMs, or when stopEvent is set.
    DirectConnect(HANDLE proxyEvent, HANDLE stopEvent, DWORD answerLimitMs, const ProxySettings& settings);

    // After aimAt: connects to the remote, which aimAt has resolved here whatever the settings say.
    void connectThrough();
};
