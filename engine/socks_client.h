// The client side of the SOCKS5 exchange for one accepted client: method negotiation, the login
// where one is set, and CONNECT, ending in one SetUpResult.
#pragma once

#include "engine/handles.h"
#include "engine/ip_address.h"
#include "engine/mapping_state.h"
#include "engine/open_connections.h"
#include "engine/proxy_settings.h"
#include "engine/set_up_result.h"

#include <winsock2.h>

#include <cstdint>

// What the socket towards the server reports into its event from its making on: the end of its
// connect, then what the relay waits for. The whole exchange waits on that event.
constexpr long proxySocketEvents = FD_CONNECT | FD_READ | FD_CLOSE;

// A new socket of the family (AF_INET or AF_INET6) towards the server, non-blocking, with
// proxySocketEvents selected into the event; none when the system gave none.
SocketHandle openProxySocket(HANDLE proxyEvent, int family);

// A connection to the server connected, greeted and logged in where asked before any client came:
// it waits for its CONNECT, its events selected nowhere.
struct ReadyProxy {
    SocketHandle socket;
    // Where it goes, as the settings said when it was made.
    ProxySettings::HostText host = "";
    std::uint16_t port = 0;
};

// What an exchange has taken of its client, for the exchange with the next server to go on from:
// the bytes the client sent meanwhile, none of which has gone anywhere, and whether it ended.
struct ClientSoFar {
    Chunk fromClient;
    bool ended = false;
    bool unread = false;
    bool watched = false;
    ULONGLONG endedAt = 0;
};

// Owns the socket towards the server while the exchange runs; the client socket and both events
// stay the caller's. Used once.
class SocksClient {
public:
    // To the server of the settings given. spareSocket: one from openProxySocket made while an
    // earlier connection ended, of spareFamily, or none. The exchange ends, as if the client had
    // left, once the user asks for the connection to close, and reads the client's address when
    // asked for it.
    SocksClient(const ProxySettings& settings, SOCKET clientSocket, HANDLE clientEvent, HANDLE proxyEvent,
                SocketHandle spareSocket, int spareFamily, OpenConnection& connection);
    // With no client: only the greeting, on a socket from openProxySocket, to the server of the
    // settings given. Each wait for the server ends after answerLimitMs, or when stopEvent is set.
    SocksClient(SocketHandle proxySocket, HANDLE proxyEvent, HANDLE stopEvent, DWORD answerLimitMs,
                const ProxySettings& settings);

    SocksClient(const SocksClient&) = delete;
    SocksClient& operator=(const SocksClient&) = delete;

    // A client's set-up, in turn: aimAt, then connectOnReady where a connection was made ready
    // before the client came, then greetAndConnect unless that settled it, and finish.

    // Reads the mapping's address and remote port once and resolves the address here unless the
    // server is to (a name, with remote names on); false when the set-up has failed already.
    bool aimAt(const MappingState& mapping);
    // Asks for the CONNECT on a connection greeted before; false when it turned out stale, and
    // the exchange is then as it was before, for greetAndConnect.
    bool connectOnReady(ReadyProxy ready);
    // Whether a byte of the server's answer to the CONNECT has come.
    bool connectAnswered() const { return connectReplyCame; }
    // Greets the server and asks it to CONNECT.
    void greetAndConnect();
    // What the set-up came to; the socket towards the server only where it succeeded.
    SetUpResult finish();
    // Bounds the connect to the server (connectLimitMs) and each of its answers to the greeting
    // and the login (answerLimitMs), so that a server that does not answer gives the client to the
    // next one; for every server but the last one a client tries. Before aimAt.
    static constexpr DWORD connectLimitMs = 3000;
    static constexpr DWORD greetingAnswerLimitMs = 5000;
    void limitServerSteps() { serverStepsLimited = true; }
    // The client as an exchange with another server left it; before aimAt.
    ClientSoFar clientSoFar() const;
    void goOnFrom(const ClientSoFar& earlier);
    // Connects and greets the server, logging in where asked: a connection that waits for its
    // CONNECT. For the constructor without a client.
    SetUpResult greet();
    // The spare socket, when the exchange did not need it; none when it was of the other family
    // than the server's.
    SocketHandle unusedSpare() { return std::move(spareSocket); }
    // The family the server was reached by, or was to be; the spare's where it was not looked up.
    int proxyFamily() const { return socketFamily; }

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
    // A socket of the family for the server: the one it has where that fits, else the spare where
    // that does, else a new one.
    bool socketFor(int family);
    bool connectToProxy(const IpAddress& proxyAddress);
    bool sendToProxy(const std::uint8_t* bytes, int size);
    // Receives from the server into buffer until `have` reaches `need`, taking what more the
    // receives bring, up to capacity; waits on the server's event meanwhile.
    bool receiveFromProxy(char* buffer, int capacity, int& have, int need);
    // Waits for the server's next notice, and from a prompt time on or once the set-up has come
    // to its slowest step also for the client's; false when the client has gone for good, the
    // time left to a client that ended its side has run out, or the user closed the connection.
    bool awaitProxy();
    bool awaitNotice();
    // Reads what the client has sent so far and has its events watched from then on, once; false
    // when it has reset.
    bool watchClient();
    // What the client's notice during the set-up says; false for a reset.
    bool takeClientNotice();
    // The server is gone, or was never reached: which of the two the connect's notice tells.
    bool serverGone(int error);
    // Records the first reason the exchange fails for and gives false.
    bool fail(SetUpFault fault, int replyCode = 0, int error = 0);
    // The step of the exchange that is bounded from now on, where steps are; none from the CONNECT on.
    void boundStep(DWORD limitMs, SetUpFault fault, int error);
    DWORD stepLeftMs() const;

    const ProxySettings& settings;
    SOCKET client;  // INVALID_SOCKET for a greeting made before any client came
    OpenConnection* connection = nullptr;  // null for a greeting made before any client came
    HANDLE clientEvent;  // without a client: the event that stops the greeting
    HANDLE proxyEvent;
    SocketHandle spareSocket;
    // Of spareSocket, and once the server is looked up, of the socket towards it.
    int socketFamily = AF_INET;
    // Built as the exchange goes; its proxySocket is the server's socket meanwhile.
    SetUpResult result;
    bool clientWatched = false;  // the client's events are selected, and the waits see them
    DWORD answerLimitMs = INFINITE;  // for each wait without a client
    bool connectReplyCame = false;  // a byte of the CONNECT reply has come
    // Where aimAt found the remote: a name the server resolves, or the address resolved here.
    bool byName = false;
    IpAddress remoteFound;
    ULONGLONG clientEndedAt = 0;
    bool serverStepsLimited = false;
    ULONGLONG stepDeadline = 0;  // 0 while no step is bounded
    SetUpFault stepFault = SetUpFault::none;
    int stepError = 0;
};
