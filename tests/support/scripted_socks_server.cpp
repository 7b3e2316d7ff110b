// A SOCKS5 server of the tests' own that answers as told, for faults a real server won't produce.
#include "tests/support/scripted_socks_server.h"

namespace {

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

ScriptedSocksServer::ScriptedSocksServer(SocksScript told) : script(std::move(told))
{
    server = std::make_unique<LoopbackServer>([this](Socket& client) { serve(client); });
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
    std::uint8_t greeting[3];
    if (!receiveExactly(client.get(), greeting, sizeof greeting))
        return;
    {
        std::lock_guard<std::mutex> guard(recordLock);
        if (recorded.empty())
            recorded.assign(greeting, greeting + sizeof greeting);
    }
    // Bounded, so that a client that never goes cannot keep the test waiting for ever.
    if (script.silent) {
        receiveUntilEnd(client.get(), 150000);
        return;
    }
    if (script.methodReply.empty() || !sendReply(client.get(), script.methodReply, script.inPieces))
        return;
    if (script.methodReply.size() < 2 || script.methodReply[1] != 0) {
        receiveUntilEnd(client.get(), 5000);
        return;
    }
    std::uint8_t request[10];
    if (!receiveExactly(client.get(), request, sizeof request))
        return;
    {
        std::lock_guard<std::mutex> guard(recordLock);
        if (recorded.size() == 3)
            recorded.insert(recorded.end(), request, request + sizeof request);
        requests.emplace_back(request, request + sizeof request);
    }
    Sleep(script.connectReplyDelayMs);
    if (script.refusedPort != 0 && (request[8] << 8 | request[9]) == script.refusedPort) {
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
