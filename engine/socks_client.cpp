// The client side of the SOCKS5 exchange: method negotiation and CONNECT. The socket towards the
// server is non-blocking from its making on, and every wait in the exchange is for its event:
// under a system where each call is dear, a connect that completes into an event costs fewer
// calls than one that blocks. The same waits watch the client, which may leave meanwhile.
#include "engine/connection_worker.h"
#include "engine/host_lookup.h"
#include "engine/proxy_settings.h"
#include "engine/relay_connection.h"
#include "engine/socks5_messages.h"
#include "engine/time_left.h"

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

// The proxy host as it stands now; the UI thread may replace it between two calls.
bool resolveProxyHost(in_addr& address)
{
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    return lookUpIpv4(host, address);
}

// A request is a few bytes on a connection that has sent nothing yet: it goes in one send, and
// a send that takes less means the connection is unusable.
bool sendWhole(SOCKET socket, const std::uint8_t* bytes, int size)
{
    return send(socket, reinterpret_cast<const char*>(bytes), size, 0) == size;
}

}  // namespace

bool RelayConnection::awaitProxy()
{
    // The server's event comes first, so its notice wins when both are set.
    HANDLE events[2] = {proxyEvent.get(), clientEvent.get()};
    if (!clientWatched) {
        DWORD woke = WaitForSingleObject(events[0], promptAnswerMs);
        if (woke != WAIT_TIMEOUT)
            return woke == WAIT_OBJECT_0;
        if (!watchClient())
            return false;
    }
    for (;;) {
        DWORD watched = clientEndSeen ? 1 : 2;
        DWORD limit = clientEndSeen ? remainingMs(clientEndSeenAt, setUpAfterClientEndMs) : INFINITE;
        DWORD woke = WaitForMultipleObjects(watched, events, FALSE, limit);
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke != WAIT_OBJECT_0 + 1 || !takeClientNotice())
            return false;
    }
}

bool RelayConnection::watchClient()
{
    // What the client has sent already is read (an accepted socket is non-blocking like its
    // listener), and then its events are selected. The read comes first: selected before it, the
    // events would record the bytes it takes and wake the set-up for nothing.
    if (clientWatched)
        return true;
    clientWatched = true;
    if (!takeClientNotice())
        return false;
    WSAEventSelect(clientSocket.get(), clientEvent.get(), clientEvents);
    return true;
}

bool RelayConnection::takeClientNotice()
{
    Pending& early = pending[Outbound];
    if (early.empty()) {
        // Kept, and counted only once it goes out.
        int received = recv(clientSocket.get(), early.bytes, relayChunkSize, 0);
        if (received > 0) {
            early.offset = 0;
            early.length = received;
            return true;
        }
        if (received < 0)
            return WSAGetLastError() == WSAEWOULDBLOCK;
        ended[Outbound] = true;
    } else {
        // No room to read more before the relay runs, so the notice itself tells an end from more
        // data. Reading it clears the record, so the relay reads the client before it waits.
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(clientSocket.get(), nullptr, &events) != 0)
            return true;
        clientUnread = true;
        if (!(events.lNetworkEvents & FD_CLOSE))
            return true;
        if (events.iErrorCode[FD_CLOSE_BIT] != 0)
            return false;
    }
    clientEndSeen = true;
    clientEndSeenAt = GetTickCount64();
    return true;
}

bool RelayConnection::receiveFromProxy(char* buffer, int capacity, int& have, int need)
{
    // A wait follows only a receive that found nothing. That receive asks for the next notice
    // of data, and an end that came before it shows in its result, not in a notice that an
    // earlier wait may already have taken.
    while (have < need) {
        int received = recv(proxySocket.get(), buffer + have, capacity - have, 0);
        if (received > 0)
            have += received;
        else if (received == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !awaitProxy())
            return false;
    }
    return true;
}

bool RelayConnection::connectToProxy(const in_addr& proxyAddress)
{
    sockaddr_in server;
    std::memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons(proxySettings.port.load());
    server.sin_addr = proxyAddress;
    bool started = connect(proxySocket.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0
                   || WSAGetLastError() == WSAEWOULDBLOCK;
    // FD_CONNECT is the socket's first notice, whether the connect succeeds or fails; a failed
    // one shows in the send after it. A stray notice left by a connect that was done at once only
    // costs the first receive a wait that ends at once.
    return started && awaitProxy();
}

bool RelayConnection::socksGreet()
{
    in_addr proxyAddress;
    if (!resolveProxyHost(proxyAddress)) {
        mapping->status = MappingStatus::Failed;
        return false;
    }
    // The kit this connection took may hold a socket made ready when an earlier one ended.
    proxySocket = spareSocket.valid() ? std::move(spareSocket) : openProxySocket(proxyEvent.get());
    if (!proxySocket.valid())
        return false;

    // The second resolution decides where to connect: a change of host in between applies.
    if (resolveProxyHost(proxyAddress) && connectToProxy(proxyAddress) && negotiateMethod())
        return true;
    mapping->status = MappingStatus::Failed;
    proxySocket.reset();
    return false;
}

bool RelayConnection::negotiateMethod()
{
    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    bool withLogin = user[0] != '\0';
    bool agreed = withLogin ? sendWhole(proxySocket.get(), socks5::greetingWithLogin.data(),
                                        static_cast<int>(socks5::greetingWithLogin.size()))
                            : sendWhole(proxySocket.get(), socks5::greeting.data(),
                                        static_cast<int>(socks5::greeting.size()));
    std::uint8_t reply[socks5::methodReplySize];
    int have = 0;
    agreed = agreed && receiveFromProxy(reinterpret_cast<char*>(reply), sizeof reply, have, sizeof reply);
    // Only a method the greeting offered will do; "no acceptable method" is none of them.
    if (agreed && reply[1] == socks5::methodLogin && withLogin) {
        auto request = socks5::loginRequest(user, password);
        std::uint8_t status[socks5::loginReplySize];
        have = 0;
        agreed = sendWhole(proxySocket.get(), request.data(), request.size)
                 && receiveFromProxy(reinterpret_cast<char*>(status), sizeof status, have, sizeof status)
                 && status[1] == socks5::loginSucceeded;
        wipe(reinterpret_cast<char*>(request.bytes.data()), request.bytes.size());
    } else {
        agreed = agreed && reply[1] == socks5::methodNoAuthentication;
    }
    wipe(password, sizeof password);
    return agreed;
}

bool RelayConnection::socksConnect(const in_addr& remoteIp, std::uint16_t remotePort)
{
    std::array<std::uint8_t, 4> ip;
    std::memcpy(ip.data(), &remoteIp, ip.size());
    const auto request = socks5::connectRequest(ip, remotePort);
    return requestConnect(request.data(), static_cast<int>(request.size()));
}

bool RelayConnection::socksConnect(const char* remoteName, std::uint16_t remotePort)
{
    const auto request = socks5::connectRequestForName(remoteName, remotePort);
    return requestConnect(request.data(), request.size);
}

bool RelayConnection::requestConnect(const std::uint8_t* request, int requestSize)
{
    // The reply is read into the inbound chunk, as much as each receive brings: the one that
    // brings its last bytes may bring the remote's first ones with them, and those are the
    // client's. Every byte of the reply itself is taken off the socket and none reaches the client.
    static_assert(relayChunkSize >= socks5::connectReplyMaxSize, "a chunk holds the longest reply");
    char* bytes = pending[Inbound].bytes;
    const auto* reply = reinterpret_cast<const std::uint8_t*>(bytes);
    int have = 0;
    int size = 0;
    // REP is judged the moment its byte is in, so a refusal cut short fails at once. Then the
    // head tells the address type, and for a domain name its length byte tells the rest.
    // The client is watched from here on at the latest, while the server connects to the remote,
    // the slowest step of the exchange: there the read and the selection cost no time.
    if (sendWhole(proxySocket.get(), request, requestSize) && watchClient()
        && receiveFromProxy(bytes, relayChunkSize, have, 2) && reply[1] == socks5::replySucceeded) {
        size = socks5::connectReplySize(reply, have);
        while (size == 0 && receiveFromProxy(bytes, relayChunkSize, have, have + 1))
            size = socks5::connectReplySize(reply, have);
    }
    if (size > 0 && receiveFromProxy(bytes, relayChunkSize, have, size)) {
        // What followed the reply is the remote's; it goes out, and is counted, once the set-up is done.
        pending[Inbound].offset = 0;
        pending[Inbound].length = have - size;
        std::memmove(bytes, bytes + size, static_cast<std::size_t>(have - size));
        return true;
    }
    proxySocket.reset();
    mapping->status = MappingStatus::Failed;
    return false;
}
