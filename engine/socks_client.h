// The client side of the SOCKS5 exchange for one accepted client: method negotiation, the login
// where one is set, and CONNECT, ending in one SetUpResult.
#pragma once

#include "engine/proxy_exchange.h"

#include <cstdint>

// A connection to the server connected, greeted and logged in where asked before any client came:
// it waits for its CONNECT, its events selected nowhere.
struct ReadyProxy {
    SocketHandle socket;
    // Where it goes, as the settings said when it was made.
    ProxySettings::HostText host = "";
    std::uint16_t port = 0;
};

class SocksClient final : public ProxyExchange {
public:
    // To the server of the settings given, for the client; see ProxyExchange.
    SocksClient(const ProxySettings& settings, SOCKET clientSocket, HANDLE clientEvent, HANDLE proxyEvent,
                SocketHandle spareSocket, int spareFamily, OpenConnection& connection);
    // With no client: only the greeting, on a socket from openProxySocket, to the server of the
    // settings given. Each wait for the server ends after answerLimitMs, or when stopEvent is set.
    SocksClient(SocketHandle proxySocket, HANDLE proxyEvent, HANDLE stopEvent, DWORD answerLimitMs,
                const ProxySettings& settings);

    // A client's set-up, in turn: aimAt, then connectOnReady where a connection was made ready
    // before the client came, then greetAndConnect unless that settled it, and finish.

    // Asks for the CONNECT on a connection greeted before; false when it turned out stale, and
    // the exchange is then as it was before, for greetAndConnect.
    bool connectOnReady(ReadyProxy ready);
    // Greets the server and asks it to CONNECT.
    void greetAndConnect();
    void connectThrough() { greetAndConnect(); }
    // Connects and greets the server, logging in where asked: a connection that waits for its
    // CONNECT. For the constructor without a client.
    SetUpResult greet();

private:
    // Connects to the server of the proxy settings and agrees a method, logging in where asked.
    bool socksGreet();
    // The CONNECT for the remote, resolved here or given to the server as a name.
    bool connectTo();
    bool negotiateMethod();
    bool logIn(const char* user, const char* password);
    bool socksConnect(const IpAddress& remoteIp, std::uint16_t remotePort);
    // The same for a name that the server resolves.
    bool socksConnect(const char* remoteName, std::uint16_t remotePort);
    bool requestConnect(const std::uint8_t* request, int requestSize);
};
