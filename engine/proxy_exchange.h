// What every kind of server's exchange for one accepted client shares: the socket towards the
// server, waits that watch the client meanwhile and keep what it sends, the bounds of each step,
// and the hand-over of the client to the next server.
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
// stay the caller's. Used once; each kind of server's exchange builds on it.
class ProxyExchange {
public:
    ProxyExchange(const ProxyExchange&) = delete;
    ProxyExchange& operator=(const ProxyExchange&) = delete;

    // Reads the mapping's address and remote port once and resolves the address here unless the
    // server is to (a name, with remote names on); false when the set-up has failed already.
    bool aimAt(const MappingState& mapping);
    // The same for a target given, for a check without a client.
    bool aimAt(const char* address, std::uint16_t port);
    // Whether a byte of the server's answer to the CONNECT has come.
    bool connectAnswered() const { return connectReplyCame; }
    // What the set-up came to; the socket towards the server only where it succeeded.
    SetUpResult finish();
    // Bounds the connect to the server (connectLimitMs) and each of its answers that is not about
    // the target (answerLimitMs), so that a server that does not answer gives the client to the
    // next one; for every server but the last one a client tries. Before aimAt.
    static constexpr DWORD connectLimitMs = 3000;
    static constexpr DWORD greetingAnswerLimitMs = 5000;
    void limitServerSteps() { serverStepsLimited = true; }
    // The client as an exchange with another server left it; before aimAt.
    ClientSoFar clientSoFar() const;
    void goOnFrom(const ClientSoFar& earlier);
    // The spare socket, when the exchange did not need it; none when it was of the other family
    // than the server's.
    SocketHandle unusedSpare() { return std::move(spareSocket); }
    // The family the server was reached by, or was to be; the spare's where it was not looked up.
    int proxyFamily() const { return socketFamily; }

protected:
    // To the server of the settings given. spareSocket: one from openProxySocket made while an
    // earlier connection ended, of spareFamily, or none. The exchange ends, as if the client had
    // left, once the user asks for the connection to close, and reads the client's address when
    // asked for it.
    ProxyExchange(const ProxySettings& settings, ServerKind kind, SOCKET clientSocket, HANDLE clientEvent,
                  HANDLE proxyEvent, SocketHandle spareSocket, int spareFamily, OpenConnection& connection);
    // With no client, on a socket from openProxySocket or none, to the server of the settings
    // given. Each wait for the server ends after answerLimitMs, or when stopEvent is set.
    ProxyExchange(SocketHandle proxySocket, HANDLE proxyEvent, HANDLE stopEvent, DWORD answerLimitMs,
                  const ProxySettings& settings, ServerKind kind);
    ~ProxyExchange() = default;

    // Looks the server of the settings up and connects to it.
    bool reachServer();
    // A socket of the family for the server: the one it has where that fits, else the spare where
    // that does, else a new one.
    bool socketFor(int family);
    // Connects to the address, at the settings' port for a server, and waits for the connect's end.
    bool connectToProxy(const IpAddress& proxyAddress);
    // After connectToProxy, for an exchange that sends nothing next to find out: whether the
    // connect succeeded, as its own notice tells. The next receive asks for the next notice.
    bool connectSucceeded();
    bool sendToProxy(const std::uint8_t* bytes, int size);
    // Receives from the server into buffer until `have` reaches `need`, taking what more the
    // receives bring, up to capacity; waits on the server's event meanwhile.
    bool receiveFromProxy(char* buffer, int capacity, int& have, int need);
    // Waits for the server's next notice, and from a prompt time on or once the set-up has come
    // to its slowest step also for the client's; false when the client has gone for good, the
    // time left to a client that ended its side has run out, or the user closed the connection.
    bool awaitProxy();
    // Reads what the client has sent so far and has its events watched from then on, once; false
    // when it has reset.
    bool watchClient();
    // The server is gone, or was never reached: which of the two the connect's notice tells.
    bool serverGone(int error);
    // Records the first reason the exchange fails for and gives false.
    bool fail(SetUpFault fault, int replyCode = 0, int error = 0);
    // The same with the server's own words, which the failure keeps as printable text, cut.
    bool failSaying(SetUpFault fault, int replyCode, const char* words, std::size_t length);
    // The step of the exchange that is bounded from now on, where steps are; none for a step
    // whose time is the remote's.
    void boundStep(DWORD limitMs, SetUpFault fault, int error);

    const ProxySettings& settings;
    SOCKET client;  // INVALID_SOCKET for an exchange without a client
    OpenConnection* connection = nullptr;  // null without a client
    HANDLE clientEvent;  // without a client: the event that stops the exchange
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
    // Names are resolved here whatever the settings say: for a connection made from here.
    bool namesResolvedHere = false;

private:
    bool awaitNotice();
    // What the client's notice during the set-up says; false for a reset.
    bool takeClientNotice();
    DWORD stepLeftMs() const;

    ServerKind kind;  // what each failure says it was
    ULONGLONG clientEndedAt = 0;
    bool serverStepsLimited = false;
    ULONGLONG stepDeadline = 0;  // 0 while no step is bounded
    SetUpFault stepFault = SetUpFault::none;
    int stepError = 0;
};
