// The client side of a SOCKS4a server's CONNECT, on what ProxyExchange shares with the other
// kinds of server.
#include "engine/socks4_client.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr std::uint8_t version = 4;
constexpr std::uint8_t commandConnect = 1;
constexpr std::uint8_t granted = 90;
constexpr int replySize = 8;

//  +----+----+----+----+----+----+----+----+----...----+----+----...----+----+
//  | VN | CD | DSTPORT |       DSTIP       |  USERID   |  0 |  NAME     |  0 |
//  +----+----+----+----+----+----+----+----+----...----+----+----...----+----+
//     4    1   2 bytes   an IPv4 address,   the server's       only after
//                        or 0.0.0.1 before  user               0.0.0.1
//                        a NAME
std::string connectRequest(const std::uint8_t* ipv4, const char* name, std::uint16_t port, const char* user)
{
    static const std::uint8_t forName[4] = {0, 0, 0, 1};
    const std::uint8_t* ip = name != nullptr ? forName : ipv4;
    std::string request = {static_cast<char>(version), static_cast<char>(commandConnect),
                           static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
    request.append(reinterpret_cast<const char*>(ip), 4);
    request.append(user).push_back('\0');
    if (name != nullptr)
        request.append(name).push_back('\0');
    return request;
}

}  // namespace

Socks4Client::Socks4Client(const ProxySettings& server, SOCKET clientSocket, HANDLE clientNotices,
                           HANDLE proxyNotices, SocketHandle spare, int family, OpenConnection& open)
    : ProxyExchange(server, ServerKind::socks4a, clientSocket, clientNotices, proxyNotices, std::move(spare), family,
                    open)
{
}

Socks4Client::Socks4Client(HANDLE proxyNotices, HANDLE stopEvent, DWORD limitMs, const ProxySettings& server)
    : ProxyExchange(SocketHandle(), proxyNotices, stopEvent, limitMs, server, ServerKind::socks4a)
{
}

void Socks4Client::connectThrough()
{
    if (!byName && remoteFound.family != AF_INET) {
        fail(SetUpFault::ipv6NotCarried);
        return;
    }
    if (!reachServer())
        return;
    ProxySettings::LoginText user, password;
    settings.copyLogin(user, password);
    wipe(password, sizeof password);
    std::string request = connectRequest(remoteFound.bytes.data(), byName ? result.remoteAddress : nullptr,
                                         result.remotePort, user);
    // As with SOCKS5's CONNECT: the reply is read into the remote's chunk, and what follows it in
    // the same receive is the remote's.
    char* bytes = result.fromRemote.bytes;
    int have = 0;
    if (!sendToProxy(reinterpret_cast<const std::uint8_t*>(request.data()), static_cast<int>(request.size()))
        || !watchClient() || !receiveFromProxy(bytes, chunkSize, have, 2))
        return;
    connectReplyCame = true;
    // VN is 0 in the reply; CD says what came of the request.
    auto code = static_cast<std::uint8_t>(bytes[1]);
    if (code < granted || code > granted + 3) {
        fail(SetUpFault::notSocks5, code);
        return;
    }
    if (code != granted) {
        fail(SetUpFault::connectRefused, code);
        return;
    }
    if (!receiveFromProxy(bytes, chunkSize, have, replySize))
        return;
    std::memmove(bytes, bytes + replySize, static_cast<std::size_t>(have - replySize));
    result.fromRemote.hold(have - replySize);
}
