// The client side of the SOCKS5 exchange. The socket towards the server is non-blocking from its
// making on, and every wait in the exchange is for its event: under a system where each call is
// dear, a connect that completes into an event costs fewer calls than one that blocks. The same
// waits watch the client, which may leave meanwhile.
#include "engine/socks_client.h"

#include "engine/host_lookup.h"
#include "engine/proxy_settings.h"
#include "engine/socks5_messages.h"
#include "engine/test_hooks.h"
#include "engine/time_left.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The client events that the relay waits for; the client is watched from the connect on.
constexpr long clientEvents = FD_READ | FD_CLOSE;

// A client that ended its side during the set-up may wait for its answer (a half-close) or may
// have gone. A server that never answers must not keep such a connection's thread and its place
// in the count for ever, yet a slow one that answers within this still serves the client.
constexpr DWORD setUpAfterClientEndMs = 45000;

// A server that answers at all nearly always answers within this. Until then only its event is
// waited for: a wait that also watches the client costs every set-up a little where each call is
// dear, and a client that leaves is noticed this much later at most.
constexpr DWORD promptAnswerMs = 1000;

}  // namespace

SocketHandle openProxySocket(HANDLE proxyEvent, int family)
{
    SocketHandle made(socket(family, SOCK_STREAM, 0));
    if (made.valid() && WSAEventSelect(made.get(), proxyEvent, proxySocketEvents) != 0)
        made.reset();
    return made;
}

SocksClient::SocksClient(const ProxySettings& server, SOCKET clientSocket, HANDLE clientNotices, HANDLE proxyNotices,
                         SocketHandle spare, int family, OpenConnection& open)
    : settings(server), client(clientSocket), connection(&open), clientEvent(clientNotices),
      proxyEvent(proxyNotices), spareSocket(std::move(spare)), socketFamily(family)
{
}

SocksClient::SocksClient(SocketHandle proxySocket, HANDLE proxyNotices, HANDLE stopEvent, DWORD limitMs,
                         const ProxySettings& server)
    : settings(server), client(INVALID_SOCKET), clientEvent(stopEvent), proxyEvent(proxyNotices),
      spareSocket(std::move(proxySocket)), answerLimitMs(limitMs)
{
}

SetUpResult SocksClient::greet()
{
    if (!socksGreet())
        result.proxySocket.reset();
    return std::move(result);
}

bool SocksClient::aimAt(const MappingState& mapping)
{
    mapping.readTarget(result.remoteAddress, result.remotePort);
    if (connection->closeAsked())
        return fail(SetUpFault::clientLeft);
    const char* address = result.remoteAddress;

    // A name goes to the server unresolved when the settings say so; an address stands for itself,
    // and the empty text still means this computer.
    byName = settings.remoteNames && address[0] != '\0' && !parseIpAddress(address, remoteFound);
    if (!byName && !lookUpHost(address, remoteFound))
        return fail(SetUpFault::remoteNotFound);
    return true;
}

void SocksClient::greetAndConnect()
{
    if (socksGreet())
        connectTo();
}

SetUpResult SocksClient::finish()
{
    if (!result.succeeded())
        result.proxySocket.reset();
    return std::move(result);
}

bool SocksClient::connectTo()
{
    return byName ? socksConnect(result.remoteAddress, result.remotePort) : socksConnect(remoteFound, result.remotePort);
}

bool SocksClient::connectOnReady(ReadyProxy ready)
{
    result.proxySocket = std::move(ready.socket);
    std::memcpy(result.proxyHost, ready.host, sizeof result.proxyHost);
    result.proxyPort = ready.port;
    // From here on the server's notices go where this exchange waits for them. Should the system
    // refuse that, no CONNECT has gone out, and the client is set up afresh.
    bool watched = !faultInjected(FaultPoint::readyEventSelect)
                   && WSAEventSelect(result.proxySocket.get(), proxyEvent, proxySocketEvents) == 0;
    bool connected = watched && connectTo();
    // A real answer, a refusal among them, is the server's word, and so is a client that left. A
    // connection the server has dropped meanwhile is not: it costs the client nothing but the try.
    if (connected || (watched && (connectReplyCame || result.failure.fault != SetUpFault::proxyEnded)))
        return true;
    result.failure = {};
    result.proxySocket.reset();
    // What the dropped connection recorded must not pass for the fresh one's connect.
    ResetEvent(proxyEvent);
    return false;
}

ClientSoFar SocksClient::clientSoFar() const
{
    ClientSoFar taken;
    taken.fromClient = result.fromClient;
    taken.ended = result.clientEnded;
    taken.unread = result.clientUnread;
    taken.watched = clientWatched;
    taken.endedAt = clientEndedAt;
    return taken;
}

void SocksClient::goOnFrom(const ClientSoFar& earlier)
{
    result.fromClient = earlier.fromClient;
    result.clientEnded = earlier.ended;
    result.clientUnread = earlier.unread;
    clientWatched = earlier.watched;
    clientEndedAt = earlier.endedAt;
}

void SocksClient::boundStep(DWORD limitMs, SetUpFault fault, int error)
{
    if (!serverStepsLimited)
        return;
    stepDeadline = limitMs == 0 ? 0 : GetTickCount64() + limitMs;
    stepFault = fault;
    stepError = error;
}

DWORD SocksClient::stepLeftMs() const
{
    if (stepDeadline == 0)
        return INFINITE;
    ULONGLONG now = GetTickCount64();
    return now >= stepDeadline ? 0 : static_cast<DWORD>(stepDeadline - now);
}

bool SocksClient::fail(SetUpFault fault, int replyCode, int error)
{
    if (result.failure.fault == SetUpFault::none)
        result.failure = {fault, replyCode, error};
    return false;
}

bool SocksClient::awaitProxy()
{
    // A wake that the user's request to close brought looks like any notice: the request is
    // looked at after each one.
    bool woke = awaitNotice();
    if (connection != nullptr && connection->closeAsked())
        return fail(SetUpFault::clientLeft);
    return woke;
}

bool SocksClient::awaitNotice()
{
    // The server's event comes first, so its notice wins when both are set.
    HANDLE events[2] = {proxyEvent, clientEvent};
    if (client == INVALID_SOCKET) {
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, answerLimitMs);
        return woke == WAIT_OBJECT_0 || fail(SetUpFault::proxyEnded);
    }
    if (!clientWatched) {
        DWORD woke = WaitForSingleObject(events[0], std::min(promptAnswerMs, stepLeftMs()));
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke != WAIT_TIMEOUT)
            return fail(SetUpFault::proxyEnded, 0, static_cast<int>(GetLastError()));
        if (stepLeftMs() == 0)
            return fail(stepFault, 0, stepError);
        if (!watchClient())
            return false;
    }
    for (;;) {
        bool clientEnded = result.clientEnded;
        DWORD watched = clientEnded ? 1 : 2;
        DWORD limit = clientEnded ? remainingMs(clientEndedAt, setUpAfterClientEndMs) : INFINITE;
        DWORD woke = WaitForMultipleObjects(watched, events, FALSE, std::min(limit, stepLeftMs()));
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke == WAIT_FAILED)
            return fail(SetUpFault::proxyEnded, 0, static_cast<int>(GetLastError()));
        if (woke == WAIT_TIMEOUT && stepLeftMs() == 0)
            return fail(stepFault, 0, stepError);
        if (woke != WAIT_OBJECT_0 + 1 || !takeClientNotice())
            return fail(SetUpFault::clientLeft);
        // A request for the client's address wakes this wait as a notice of the client's would.
        if (connection != nullptr)
            connection->learnClientIfAsked(client);
    }
}

bool SocksClient::watchClient()
{
    if (client == INVALID_SOCKET)
        return true;
    // What the client has sent already is read (an accepted socket is non-blocking like its
    // listener), and then its events are selected. The read comes first: selected before it, the
    // events would record the bytes it takes and wake the set-up for nothing.
    if (clientWatched)
        return true;
    clientWatched = true;
    if (!takeClientNotice())
        return fail(SetUpFault::clientLeft);
    WSAEventSelect(client, clientEvent, clientEvents);
    return true;
}

bool SocksClient::takeClientNotice()
{
    Chunk& early = result.fromClient;
    if (early.empty()) {
        // Kept, and counted only once it goes out.
        int received = recv(client, early.bytes, chunkSize, 0);
        if (received > 0) {
            early.hold(received);
            return true;
        }
        if (received < 0)
            return WSAGetLastError() == WSAEWOULDBLOCK;
    } else {
        // No room to read more before the relay runs, so the notice itself tells an end from more
        // data. Reading it clears the record, so the relay reads the client before it waits.
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(client, nullptr, &events) != 0)
            return true;
        result.clientUnread = true;
        if (!(events.lNetworkEvents & FD_CLOSE))
            return true;
        if (events.iErrorCode[FD_CLOSE_BIT] != 0)
            return false;
    }
    result.clientEnded = true;
    clientEndedAt = GetTickCount64();
    return true;
}

bool SocksClient::serverGone(int error)
{
    // A connect that failed shows in the first call after it; its notice still holds why.
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(result.proxySocket.get(), nullptr, &events) == 0 && (events.lNetworkEvents & FD_CONNECT)
        && events.iErrorCode[FD_CONNECT_BIT] != 0)
        return fail(SetUpFault::proxyUnreachable, 0, events.iErrorCode[FD_CONNECT_BIT]);
    return fail(SetUpFault::proxyEnded, 0, error);
}

bool SocksClient::sendToProxy(const std::uint8_t* bytes, int size)
{
    // A request is a few bytes on a connection that has sent nothing yet: it goes in one send, and
    // a send that takes less means the connection is unusable.
    int sent = send(result.proxySocket.get(), reinterpret_cast<const char*>(bytes), size, 0);
    if (sent == size)
        return true;
    return serverGone(sent < 0 ? WSAGetLastError() : 0);
}

bool SocksClient::receiveFromProxy(char* buffer, int capacity, int& have, int need)
{
    // A wait follows only a receive that found nothing. That receive asks for the next notice
    // of data, and an end that came before it shows in its result, not in a notice that an
    // earlier wait may already have taken.
    while (have < need) {
        int received = recv(result.proxySocket.get(), buffer + have, capacity - have, 0);
        if (received > 0) {
            have += received;
            continue;
        }
        int error = received == 0 ? 0 : WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return serverGone(error);
        if (!awaitProxy())
            return false;
    }
    return true;
}

bool SocksClient::socketFor(int family)
{
    if (result.proxySocket.valid() && socketFamily == family)
        return true;
    // A socket of the other family can serve neither this server nor, kept, the next connection's.
    if (socketFamily != family)
        spareSocket.reset();
    socketFamily = family;
    result.proxySocket = spareSocket.valid() ? std::move(spareSocket) : openProxySocket(proxyEvent, family);
    return result.proxySocket.valid() || fail(SetUpFault::noSocket, 0, WSAGetLastError());
}

bool SocksClient::connectToProxy(const IpAddress& proxyAddress)
{
    sockaddr_storage server;
    int length = socketAddress(proxyAddress, result.proxyPort, server);
    if (connect(result.proxySocket.get(), reinterpret_cast<const sockaddr*>(&server), length) != 0) {
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return fail(SetUpFault::proxyUnreachable, 0, error);
    }
    // FD_CONNECT is the socket's first notice, whether the connect succeeds or fails; a failed
    // one shows in the send after it. A stray notice left by a connect that was done at once only
    // costs the first receive a wait that ends at once.
    boundStep(connectLimitMs, SetUpFault::proxyUnreachable, WSAETIMEDOUT);
    return awaitProxy();
}

bool SocksClient::socksGreet()
{
    // The host is read at each of the two look-ups; the second decides where to connect, so a
    // change of host in between applies.
    IpAddress proxyAddress;
    settings.copyHost(result.proxyHost);
    result.proxyPort = settings.port.load();
    if (!lookUpHost(result.proxyHost, proxyAddress))
        return fail(SetUpFault::proxyNotFound);
    // The kit this connection took may hold a socket made ready when an earlier one ended.
    if (!socketFor(proxyAddress.family))
        return false;

    settings.copyHost(result.proxyHost);
    if (!lookUpHost(result.proxyHost, proxyAddress))
        return fail(SetUpFault::proxyNotFound);
    // A host changed in between may be reached by the other family.
    return socketFor(proxyAddress.family) && connectToProxy(proxyAddress) && negotiateMethod();
}

bool SocksClient::negotiateMethod()
{
    ProxySettings::LoginText user, password;
    settings.copyLogin(user, password);
    bool withLogin = user[0] != '\0';
    bool agreed = withLogin ? sendToProxy(socks5::greetingWithLogin.data(), static_cast<int>(socks5::greetingWithLogin.size()))
                            : sendToProxy(socks5::greeting.data(), static_cast<int>(socks5::greeting.size()));
    std::uint8_t reply[socks5::methodReplySize];
    int have = 0;
    boundStep(greetingAnswerLimitMs, SetUpFault::proxySilent, 0);
    agreed = agreed && receiveFromProxy(reinterpret_cast<char*>(reply), sizeof reply, have, sizeof reply);
    if (agreed) {
        // Only a method the greeting offered will do; "no acceptable method" is none of them. The
        // version byte is not examined for a method that will do, only to tell why one will not.
        std::uint8_t method = reply[1];
        if (method == socks5::methodLogin && withLogin)
            agreed = logIn(user, password);
        else if (method != socks5::methodNoAuthentication)
            agreed = fail(reply[0] != socks5::version                               ? SetUpFault::notSocks5
                          : method == socks5::methodLogin                           ? SetUpFault::loginRequired
                          : !withLogin && method == socks5::methodNoneAcceptable ? SetUpFault::loginMayBeNeeded
                                                                                    : SetUpFault::noAcceptableMethod,
                          method);
    }
    wipe(password, sizeof password);
    return agreed;
}

bool SocksClient::logIn(const char* user, const char* password)
{
    auto request = socks5::loginRequest(user, password);
    std::uint8_t status[socks5::loginReplySize];
    int have = 0;
    boundStep(greetingAnswerLimitMs, SetUpFault::proxySilent, 0);
    bool answered = sendToProxy(request.data(), request.size)
                    && receiveFromProxy(reinterpret_cast<char*>(status), sizeof status, have, sizeof status);
    wipe(reinterpret_cast<char*>(request.bytes.data()), request.bytes.size());
    if (!answered)
        return false;
    return status[1] == socks5::loginSucceeded || fail(SetUpFault::loginRefused, status[1]);
}

bool SocksClient::socksConnect(const IpAddress& remoteIp, std::uint16_t remotePort)
{
    if (remoteIp.family == AF_INET6) {
        const auto request = socks5::connectRequestForIpv6(remoteIp.bytes, remotePort);
        return requestConnect(request.data(), static_cast<int>(request.size()));
    }
    std::array<std::uint8_t, 4> ip;
    std::memcpy(ip.data(), remoteIp.bytes.data(), ip.size());
    const auto request = socks5::connectRequest(ip, remotePort);
    return requestConnect(request.data(), static_cast<int>(request.size()));
}

bool SocksClient::socksConnect(const char* remoteName, std::uint16_t remotePort)
{
    const auto request = socks5::connectRequestForName(remoteName, remotePort);
    return requestConnect(request.data(), request.size);
}

bool SocksClient::requestConnect(const std::uint8_t* request, int requestSize)
{
    // The reply is read into the remote's chunk, as much as each receive brings: the one that
    // brings its last bytes may bring the remote's first ones with them, and those are the
    // client's. Every byte of the reply itself is taken off the socket and none reaches the client.
    static_assert(chunkSize >= socks5::connectReplyMaxSize, "a chunk holds the longest reply");
    Chunk& fromRemote = result.fromRemote;
    char* bytes = fromRemote.bytes;
    const auto* reply = reinterpret_cast<const std::uint8_t*>(bytes);
    int have = 0;
    // What the server takes to reach the remote is the remote's time, never bounded here.
    boundStep(0, SetUpFault::none, 0);
    // REP is judged the moment its byte is in, so a refusal cut short fails at once. Then the
    // head tells the address type, and for a domain name its length byte tells the rest.
    // The client is watched from here on at the latest, while the server connects to the remote,
    // the slowest step of the exchange: there the read and the selection cost no time.
    if (!sendToProxy(request, requestSize) || !watchClient() || !receiveFromProxy(bytes, chunkSize, have, 1))
        return false;
    connectReplyCame = true;
    if (!receiveFromProxy(bytes, chunkSize, have, 2))
        return false;
    if (reply[1] != socks5::replySucceeded)
        return fail(reply[0] != socks5::version ? SetUpFault::notSocks5 : SetUpFault::connectRefused, reply[1]);
    int size = socks5::connectReplySize(reply, have);
    while (size == 0) {
        if (!receiveFromProxy(bytes, chunkSize, have, have + 1))
            return false;
        size = socks5::connectReplySize(reply, have);
    }
    if (size < 0)
        return fail(SetUpFault::notSocks5);
    if (!receiveFromProxy(bytes, chunkSize, have, size))
        return false;
    // What followed the reply is the remote's; it goes out, and is counted, once the set-up is done.
    std::memmove(bytes, bytes + size, static_cast<std::size_t>(have - size));
    fromRemote.hold(have - size);
    return true;
}
