// The client side of the SOCKS5 exchange: method negotiation and CONNECT. The socket towards the
// server is non-blocking from its making on, and every wait in the exchange is for its event:
// under a system where each call is dear, a connect that completes into an event costs fewer
// calls than one that blocks.
#include "engine/connection_kit.h"
#include "engine/host_lookup.h"
#include "engine/proxy_settings.h"
#include "engine/relay_connection.h"
#include "engine/socks5_messages.h"

#include <cstring>

namespace {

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

int RelayConnection::receiveFromProxy(char* into, int size)
{
    // A wait follows only a receive that found nothing. That receive asks for the next notice
    // of data, and an end that came before it shows in its result, not in a notice that an
    // earlier wait may already have taken.
    for (;;) {
        int received = recv(proxySocket, into, size, 0);
        if (received >= 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            return received;
        if (WaitForSingleObject(proxyEvent, INFINITE) != WAIT_OBJECT_0)
            return SOCKET_ERROR;
    }
}

bool RelayConnection::socksGreet()
{
    in_addr proxyAddress;
    if (!resolveProxyHost(proxyAddress)) {
        mapping->status = MappingStatus::Failed;
        return false;
    }
    // The kit this connection took may hold a socket made ready when an earlier one ended.
    if (proxySocket == INVALID_SOCKET)
        proxySocket = openProxySocket(proxyEvent);
    if (proxySocket == INVALID_SOCKET)
        return false;

    // The second resolution decides where to connect: a change of host in between applies.
    std::uint8_t reply[socks5::methodReplySize];
    if (resolveProxyHost(proxyAddress)) {
        sockaddr_in server;
        std::memset(&server, 0, sizeof server);
        server.sin_family = AF_INET;
        server.sin_port = htons(proxySettings.port.load());
        server.sin_addr = proxyAddress;
        // FD_CONNECT is the socket's first notice, whether the connect succeeds or fails; a
        // failed one shows in the send after it. A stray notice left by a connect that was done
        // at once only costs the first receive a wait that ends at once.
        bool connected = connect(proxySocket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0
                         || (WSAGetLastError() == WSAEWOULDBLOCK
                             && WaitForSingleObject(proxyEvent, INFINITE) == WAIT_OBJECT_0);
        if (connected && sendWhole(proxySocket, socks5::greeting.data(), socks5::greeting.size())) {
            int have = 0;
            while (have < socks5::methodReplySize) {
                int received = receiveFromProxy(reinterpret_cast<char*>(reply) + have, socks5::methodReplySize - have);
                if (received <= 0)
                    break;
                have += received;
            }
            if (have == socks5::methodReplySize && reply[1] == socks5::methodNoAuthentication)
                return true;
        }
    }
    mapping->status = MappingStatus::Failed;
    closesocket(proxySocket);
    proxySocket = INVALID_SOCKET;
    return false;
}

bool RelayConnection::socksSendConnect(const in_addr& remoteIp, std::uint16_t remotePort)
{
    std::array<std::uint8_t, 4> ip;
    std::memcpy(ip.data(), &remoteIp, ip.size());
    const auto request = socks5::connectRequest(ip, remotePort);
    if (sendWhole(proxySocket, request.data(), static_cast<int>(request.size())))
        return true;
    closesocket(proxySocket);
    proxySocket = INVALID_SOCKET;
    mapping->status = MappingStatus::Failed;
    return false;
}

bool RelayConnection::socksReceiveConnectReply(int& fromRemote)
{
    // The reply is read into the inbound chunk, as much as each receive brings: the one that
    // brings its last bytes may bring the remote's first ones with them, and those are the
    // client's. Every byte of the reply itself is taken off the socket and none reaches the client.
    static_assert(relayChunkSize >= socks5::connectReplyMaxSize, "a chunk holds the longest reply");
    char* bytes = pending[Inbound].bytes;
    const auto* reply = reinterpret_cast<const std::uint8_t*>(bytes);
    int have = 0;
    int size = 0;
    bool succeeded = true;
    while (succeeded && (size == 0 || have < size)) {
        int received = receiveFromProxy(bytes + have, relayChunkSize - have);
        succeeded = received > 0;
        if (succeeded) {
            have += received;
            size = socks5::connectReplySize(reply, have);
            succeeded = size >= 0 && (have < socks5::connectReplyHeadSize || reply[1] == socks5::replySucceeded);
        }
    }
    if (succeeded) {
        fromRemote = have - size;
        std::memmove(bytes, bytes + size, static_cast<std::size_t>(fromRemote));
        return true;
    }
    closesocket(proxySocket);
    proxySocket = INVALID_SOCKET;
    mapping->status = MappingStatus::Failed;
    return false;
}
