// An HTTP proxy of the tests' own that answers each CONNECT as told.
#include "tests/support/scripted_http_proxy.h"

#include "tests/support/scripted_socks_server.h"

namespace {

// The request's header, read a byte at a time so that nothing after its blank line is taken;
// false when the connection ends first.
bool receiveRequest(SOCKET s, std::string& header)
{
    header.clear();
    char byte;
    while (header.size() < 65536) {
        if (!receiveExactly(s, &byte, 1, 60000))
            return false;
        header.push_back(byte);
        if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0)
            return true;
    }
    return false;
}

}  // namespace

bool answerCloses(const std::string& answer)
{
    std::size_t end = answer.find("\r\n\r\n");
    std::string header = answer.substr(0, end);
    return header.find("Connection: close") != std::string::npos;
}

ScriptedHttpProxy::ScriptedHttpProxy(HttpScript told, int family) : script(std::move(told))
{
    server = std::make_unique<LoopbackServer>([this](Socket& client) { serve(client); }, family);
}

std::vector<HttpRequest> ScriptedHttpProxy::requests() const
{
    std::lock_guard<std::mutex> guard(recordLock);
    return received;
}

std::string ScriptedHttpProxy::strayBytes() const
{
    std::lock_guard<std::mutex> guard(recordLock);
    return stray;
}

void ScriptedHttpProxy::serve(Socket& client)
{
    int connection;
    {
        std::lock_guard<std::mutex> guard(recordLock);
        connection = ++served;
    }
    std::string header;
    while (receiveRequest(client.get(), header)) {
        std::size_t index;
        {
            std::lock_guard<std::mutex> guard(recordLock);
            index = std::min(received.size(), script.answers.size() - 1);
            received.push_back({header, connection});
        }
        if (script.silent) {
            receiveUntilEnd(client.get(), 150000);
            return;
        }
        const std::string answer = script.answerFor ? script.answerFor(header) : script.answers[index];
        bool sent = true;
        if (script.inPieces) {
            for (char byte : answer) {
                sent = sent && sendAll(client.get(), &byte, 1);
                Sleep(2);
            }
        } else {
            sent = sendAll(client.get(), answer.data(), answer.size());
        }
        if (!sent)
            return;
        if (answer.find("HTTP/1.1 2") != std::string::npos || answer.find("HTTP/1.0 2") != std::string::npos) {
            if (script.relayTo != 0) {
                Socket remote = connectLoopback(script.relayTo);
                relayBetween(client.get(), remote.get());
            } else {
                receiveUntilEnd(client.get(), 150000);
            }
            return;
        }
        if (answerCloses(answer))
            return;
        // Whatever comes now that is not a request is kept: a client must send nothing but its
        // next request after a refusal.
        char byte;
        int peeked = recv(client.get(), &byte, 1, MSG_PEEK);
        if (peeked == 1 && byte != 'C') {
            std::string rest = receiveUntilEnd(client.get(), 5000);
            std::lock_guard<std::mutex> guard(recordLock);
            stray += rest;
            return;
        }
    }
}
