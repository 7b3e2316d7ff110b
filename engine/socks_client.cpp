// The client side of the SOCKS5 exchange: method negotiation and CONNECT, on blocking sockets.
#include "engine/host_lookup.h"
#include "engine/proxy_settings.h"
#include "engine/relay_connection.h"
#include "engine/socks5_messages.h"

#include <cstring>

namespace {

// Replies are read as the stream they are: one recv may bring part of a message.
bool receiveExactly(SOCKET socket, std::uint8_t* into, int size)
{
    while (size > 0) {
        int received = recv(socket, reinterpret_cast<char*>(into), size, 0);
        if (received <= 0)
            return false;
        into += received;
        size -= received;
    }
    return true;
}

// The proxy host as it stands now; the UI thread may replace it between two calls.
bool resolveProxyHost(in_addr& address)
{
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    return lookUpIpv4(host, address);
}

}  // namespace

bool RelayConnection::socksGreet()
{
    in_addr proxyAddress;
    if (!resolveProxyHost(proxyAddress)) {
        mapping->status = MappingStatus::Failed;
        return false;
    }
    // The kit this connection took may hold a socket made ready when an earlier one ended.
    if (proxySocket == INVALID_SOCKET)
        proxySocket = socket(AF_INET, SOCK_STREAM, 0);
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
        // A failed connect shows up as the reply that never comes.
        connect(proxySocket, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        send(proxySocket, reinterpret_cast<const char*>(socks5::greeting.data()), socks5::greeting.size(), 0);
        if (receiveExactly(proxySocket, reply, sizeof reply) && reply[1] == socks5::methodNoAuthentication)
            return true;
    }
    mapping->status = MappingStatus::Failed;
    closesocket(proxySocket);
    proxySocket = INVALID_SOCKET;
    return false;
}

void RelayConnection::socksSendConnect(const in_addr& remoteIp, std::uint16_t remotePort)
{
    std::array<std::uint8_t, 4> ip;
    std::memcpy(ip.data(), &remoteIp, ip.size());
    const auto request = socks5::connectRequest(ip, remotePort);
    // A failed send shows up as the reply that never comes.
    send(proxySocket, reinterpret_cast<const char*>(request.data()), request.size(), 0);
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
        int received = recv(proxySocket, bytes + have, relayChunkSize - have, 0);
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
