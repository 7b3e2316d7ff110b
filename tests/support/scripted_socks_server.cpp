// A SOCKS5 server of the tests' own that answers as told, for faults a real server won't produce.
#include "tests/support/scripted_socks_server.h"

#include "tests/support/peers.h"

namespace {

// Stops at the first byte that cannot be sent and returns false, so the caller drops the
// connection. In pieces, a ten-byte CONNECT reply is ten sends with 20 ms after each, about 200 ms
// in all.
bool sendReply(SOCKET s, const std::vector<std::uint8_t>& reply, bool inPieces)
{
    if (!inPieces)
        return sendAll(s, reply.data(), reply.size());
    for (std::uint8_t byte : reply) {
        if (!sendAll(s, &byte, 1))
            return false;
        Sleep(20);
    }
    return true;
}

}  // namespace

ScriptedSocksServer::ScriptedSocksServer(SocksScript told, int family) : script(std::move(told))
{
    // Built last, since its handler runs serve, which reads the script. The member is also
    // declared last, so it is destroyed first, while the script and the records the handler uses
    // still exist.
    server = std::make_unique<LoopbackServer>([this](Socket& client) { serve(client); }, family);
}

std::vector<std::uint8_t> ScriptedSocksServer::firstRequest() const
{
    std::lock_guard<std::mutex> guard(recordLock);
    return recorded;
}

std::vector<std::vector<std::uint8_t>> ScriptedSocksServer::connectRequests() const
{
    std::lock_guard<std::mutex> guard(recordLock);
    return requests;
}

void ScriptedSocksServer::serve(Socket& client)
{
    bool first;
    {
        std::lock_guard<std::mutex> guard(recordLock);
        // Read and raised under one lock, so of two connections that arrive together just one sees
        // 0 and gets its bytes recorded.
        first = served++ == 0;
    }
    // Takes the next size bytes off the connection, recording them for the first client.
    std::vector<std::uint8_t> message;
    // Appends to message and works from an offset, because resize may move the bytes. A size of 0
    // succeeds without a read, as for an empty user name.
    auto take = [&](std::size_t size) {
        std::size_t start = message.size();
        message.resize(start + size);
        if (size > 0 && !receiveExactly(client.get(), message.data() + start, size))
            return false;
        if (first) {
            std::lock_guard<std::mutex> guard(recordLock);
            recorded.insert(recorded.end(), message.begin() + static_cast<std::ptrdiff_t>(start), message.end());
        }
        return true;
    };
    // The greeting is a version, a count and that many methods: for 5, 1, 0 the second take reads
    // one byte. The || order matters, as message[1] exists once the first take is done.
    if (!take(2) || !take(message[1]))
        return;
    // Bounded, so that a client that never goes cannot keep the test waiting for ever.
    if (script.silent) {
        receiveUntilEnd(client.get(), 150000);
        return;
    }
    if (script.methodReply.empty() || !sendReply(client.get(), script.methodReply, script.inPieces))
        return;
    bool login = script.methodReply.size() >= 2 && script.methodReply[1] == 2;
    if (login) {
        message.clear();
        // The lengths come from the bytes themselves: for 1, 3, "bob", 2, "pw" the takes are 2, 3,
        // 1 and 2, the last size being message.back(), the password's length.
        if (!take(2) || !take(message[1]) || !take(1) || !take(message.back()))
            return;
        if (script.silentAtLogin) {
            receiveUntilEnd(client.get(), 150000);
            return;
        }
        if (!sendReply(client.get(), script.loginReply, script.inPieces))
            return;
    }
    // No CONNECT can follow a method that is neither 0 nor 2, a reply cut short or a refused
    // login, so the connection is held up to 5 seconds for the client to leave first.
    if (script.methodReply.size() < 2 || (script.methodReply[1] != 0 && !login)
        || (login && (script.loginReply.size() < 2 || script.loginReply[1] != 0))) {
        receiveUntilEnd(client.get(), 5000);
        return;
    }
    message.clear();
    if (script.closeUnusedAfterMs != 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(client.get(), &readable);
        // Milliseconds split into seconds and microseconds: 1500 gives 1 and 500000.
        timeval limit{static_cast<long>(script.closeUnusedAfterMs / 1000),
                      static_cast<long>(script.closeUnusedAfterMs % 1000 * 1000)};
        if (select(0, &readable, nullptr, nullptr, &limit) != 1)
            return;
    }
    if (!take(4))
        return;
    bool known = true;
    // Byte 3 is the address type and sets how much is left: 4 + 2 port bytes for IPv4, a length
    // byte, the name and 2 for a name, 16 + 2 for IPv6.
    switch (message[3]) {
    case 1:
        known = take(6);
        break;
    case 3:
        known = take(1) && take(message[4] + 2u);
        break;
    case 4:
        known = take(18);
        break;
    default:
        return;
    }
    if (!known)
        return;
    const std::vector<std::uint8_t> request = message;
    bool unanswered;
    {
        std::lock_guard<std::mutex> guard(recordLock);
        requests.push_back(request);
        // Counted over every connection, under the lock of the push, so two requests cannot share
        // a number. The size is at least 1 here, so 0 matches nothing.
        unanswered = static_cast<int>(requests.size()) == script.unansweredConnect;
    }
    if (unanswered) {
        receiveUntilEnd(client.get(), 150000);
        return;
    }
    if (script.endFirstConnectRequest) {
        std::lock_guard<std::mutex> guard(recordLock);
        if (!connectEnded) {
            connectEnded = true;
            return;
        }
    }
    // The port is the last two bytes, high byte first, whatever the address type: 0x1F, 0x90 is
    // 8080.
    std::uint16_t port = static_cast<std::uint16_t>(request[request.size() - 2] << 8 | request.back());
    Sleep(script.connectReplyDelayMs);
    if (script.refusedPort != 0 && port == script.refusedPort) {
        const std::vector<std::uint8_t> refusal = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
        sendReply(client.get(), refusal, false);
        return;
    }
    if (script.connectReply.empty() || !sendReply(client.get(), script.connectReply, script.inPieces))
        return;
    // A refusal or a reply cut short is followed by the end of the connection.
    if (script.connectReply.size() < 10 || script.connectReply[1] != 0) {
        if (script.keepOpenAfterRefusal)
            receiveUntilEnd(client.get(), 30000);
        return;
    }
    if (!script.afterReply.empty())
        sendAll(client.get(), script.afterReply.data(), script.afterReply.size());
    // Ends this side's sending alone; the client reads the end but can still send until it closes.
    if (script.endAfterReply)
        shutdown(client.get(), SD_SEND);
    if (script.relayTo == 0) {
        receiveUntilEnd(client.get());
        return;
    }
    Socket remote = connectLoopback(script.relayTo);
    if (remote.valid())
        relayBetween(client.get(), remote.get());
}

void relayBetween(SOCKET a, SOCKET b)
{
    SOCKET ends[2] = {a, b};
    bool sending[2] = {true, true};
    char chunk[16384];
    // A side that has ended is left out of the set, since it would stay readable and spin the
    // loop. Thirty seconds without a byte either way end the relay too.
    while (sending[0] || sending[1]) {
        fd_set readable;
        FD_ZERO(&readable);
        for (int i = 0; i < 2; ++i)
            if (sending[i])
                FD_SET(ends[i], &readable);
        timeval limit{30, 0};
        if (select(0, &readable, nullptr, nullptr, &limit) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!sending[i] || !FD_ISSET(ends[i], &readable))
                continue;
            SOCKET to = ends[1 - i];
            int received = recv(ends[i], chunk, sizeof chunk, 0);
            if (received < 0 || (received > 0 && !sendAll(to, chunk, static_cast<std::size_t>(received))))
                return;
            if (received == 0) {
                shutdown(to, SD_SEND);
                sending[i] = false;
            }
        }
    }
}

void useScriptedServer(std::unique_ptr<ScriptedSocksServer>& holder, SocksScript script)
{
    holder = std::make_unique<ScriptedSocksServer>(std::move(script));
    useProxy(holder->port());
}

SocksScript withMethodReply(std::vector<std::uint8_t> reply)
{
    SocksScript script;
    script.methodReply = std::move(reply);
    return script;
}

SocksScript withConnectReply(std::vector<std::uint8_t> reply)
{
    SocksScript script;
    script.connectReply = std::move(reply);
    return script;
}
