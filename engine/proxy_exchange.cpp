// What every kind of server's exchange for one accepted client shares. The socket towards the
// server is non-blocking from its making on, and every wait in the exchange is for its event:
// under a system where each call is dear, a connect that completes into an event costs fewer
// calls than one that blocks. The same waits watch the client, which may leave meanwhile.
#include "engine/proxy_exchange.h"

#include "engine/host_lookup.h"
#include "engine/text_field.h"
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

ProxyExchange::ProxyExchange(const ProxySettings& server, ServerKind serverKind, SOCKET clientSocket,
                             HANDLE clientNotices, HANDLE proxyNotices, SocketHandle spare, int family,
                             OpenConnection& open)
    : settings(server), client(clientSocket), connection(&open), clientEvent(clientNotices),
      proxyEvent(proxyNotices), spareSocket(std::move(spare)), socketFamily(family), kind(serverKind)
{
}

ProxyExchange::ProxyExchange(SocketHandle proxySocket, HANDLE proxyNotices, HANDLE stopEvent, DWORD limitMs,
                             const ProxySettings& server, ServerKind serverKind)
    : settings(server), client(INVALID_SOCKET), clientEvent(stopEvent), proxyEvent(proxyNotices),
      spareSocket(std::move(proxySocket)), answerLimitMs(limitMs), kind(serverKind)
{
}

bool ProxyExchange::aimAt(const MappingState& mapping)
{
    mapping.readTarget(result.remoteAddress, result.remotePort);
    if (connection->closeAsked())
        return fail(SetUpFault::clientLeft);
    return aimAt(result.remoteAddress, result.remotePort);
}

bool ProxyExchange::aimAt(const char* target, std::uint16_t port)
{
    if (target != result.remoteAddress) {
        copyCut(result.remoteAddress, target);
        result.remotePort = port;
    }
    const char* address = result.remoteAddress;
    // A name goes to the server unresolved when the settings say so; an address stands for itself,
    // and the empty text still means this computer.
    byName = !namesResolvedHere && settings.remoteNames && address[0] != '\0' && !parseIpAddress(address, remoteFound);
    if (!byName && !lookUpHost(address, remoteFound))
        return fail(SetUpFault::remoteNotFound);
    return true;
}

SetUpResult ProxyExchange::finish()
{
    if (!result.succeeded())
        result.proxySocket.reset();
    return std::move(result);
}

ClientSoFar ProxyExchange::clientSoFar() const
{
    ClientSoFar taken;
    taken.fromClient = result.fromClient;
    taken.ended = result.clientEnded;
    taken.unread = result.clientUnread;
    taken.watched = clientWatched;
    taken.endedAt = clientEndedAt;
    return taken;
}

void ProxyExchange::goOnFrom(const ClientSoFar& earlier)
{
    result.fromClient = earlier.fromClient;
    result.clientEnded = earlier.ended;
    result.clientUnread = earlier.unread;
    clientWatched = earlier.watched;
    clientEndedAt = earlier.endedAt;
}

void ProxyExchange::boundStep(DWORD limitMs, SetUpFault fault, int error)
{
    if (!serverStepsLimited)
        return;
    stepDeadline = limitMs == 0 ? 0 : GetTickCount64() + limitMs;
    stepFault = fault;
    stepError = error;
}

DWORD ProxyExchange::stepLeftMs() const
{
    if (stepDeadline == 0)
        return INFINITE;
    ULONGLONG now = GetTickCount64();
    return now >= stepDeadline ? 0 : static_cast<DWORD>(stepDeadline - now);
}

bool ProxyExchange::fail(SetUpFault fault, int replyCode, int error)
{
    if (result.failure.fault == SetUpFault::none) {
        result.failure = {fault, replyCode, error};
        result.failure.serverKind = kind;
    }
    return false;
}

bool ProxyExchange::failSaying(SetUpFault fault, int replyCode, const char* words, std::size_t length)
{
    if (result.failure.fault == SetUpFault::none) {
        fail(fault, replyCode);
        result.failure.say(words, length);
    }
    return false;
}

bool ProxyExchange::awaitProxy()
{
    // A wake that the user's request to close brought looks like any notice: the request is
    // looked at after each one.
    bool woke = awaitNotice();
    if (connection != nullptr && connection->closeAsked())
        return fail(SetUpFault::clientLeft);
    return woke;
}

bool ProxyExchange::awaitNotice()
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

bool ProxyExchange::watchClient()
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

bool ProxyExchange::takeClientNotice()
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

bool ProxyExchange::serverGone(int error)
{
    // A connect that failed shows in the first call after it; its notice still holds why.
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(result.proxySocket.get(), nullptr, &events) == 0 && (events.lNetworkEvents & FD_CONNECT)
        && events.iErrorCode[FD_CONNECT_BIT] != 0)
        return fail(SetUpFault::proxyUnreachable, 0, events.iErrorCode[FD_CONNECT_BIT]);
    return fail(SetUpFault::proxyEnded, 0, error);
}

bool ProxyExchange::sendToProxy(const std::uint8_t* bytes, int size)
{
    // A request is a few bytes on a connection that has sent nothing yet: it goes in one send, and
    // a send that takes less means the connection is unusable.
    int sent = send(result.proxySocket.get(), reinterpret_cast<const char*>(bytes), size, 0);
    if (sent == size)
        return true;
    return serverGone(sent < 0 ? WSAGetLastError() : 0);
}

bool ProxyExchange::receiveFromProxy(char* buffer, int capacity, int& have, int need)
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

bool ProxyExchange::socketFor(int family)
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

bool ProxyExchange::connectToProxy(const IpAddress& proxyAddress)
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

bool ProxyExchange::connectSucceeded()
{
    for (;;) {
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(result.proxySocket.get(), nullptr, &events) != 0)
            return fail(SetUpFault::proxyUnreachable, 0, WSAGetLastError());
        if (events.lNetworkEvents & FD_CONNECT) {
            int error = events.iErrorCode[FD_CONNECT_BIT];
            return error == 0 || fail(SetUpFault::proxyUnreachable, 0, error);
        }
        // A wake for something else: the connect's own notice is still to come.
        if (!awaitProxy())
            return false;
    }
}

bool ProxyExchange::reachServer()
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
    return socketFor(proxyAddress.family) && connectToProxy(proxyAddress);
}
