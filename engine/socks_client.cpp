// The client side of the SOCKS5 exchange: the greeting, the login where one is set, and the
// CONNECT, on what ProxyExchange shares with the other kinds of server.
#include "engine/socks_client.h"

#include "engine/socks5_messages.h"
#include "engine/test_hooks.h"

#include <cstring>
#include <utility>

SocksClient::SocksClient(const ProxySettings& server, SOCKET clientSocket, HANDLE clientNotices, HANDLE proxyNotices,
                         SocketHandle spare, int family, OpenConnection& open)
    : ProxyExchange(server, ServerKind::socks5, clientSocket, clientNotices, proxyNotices, std::move(spare), family,
                    open)
{
}

SocksClient::SocksClient(SocketHandle proxySocket, HANDLE proxyNotices, HANDLE stopEvent, DWORD limitMs,
                         const ProxySettings& server)
    : ProxyExchange(std::move(proxySocket), proxyNotices, stopEvent, limitMs, server, ServerKind::socks5)
{
}

SetUpResult SocksClient::greet()
{
    if (!socksGreet())
        result.proxySocket.reset();
    return std::move(result);
}

void SocksClient::greetAndConnect()
{
    if (socksGreet())
        connectTo();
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

bool SocksClient::socksGreet()
{
    return reachServer() && negotiateMethod();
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
