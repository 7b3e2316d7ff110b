// The client side of an HTTP proxy's CONNECT for one accepted client: the request, the logins a
// 407 asks for (Basic, or Negotiate and NTLM through Windows' sign-in), and the answer's header,
// ending in one SetUpResult.
#pragma once

#include "engine/http_answer.h"
#include "engine/proxy_exchange.h"
#include "engine/sign_in_exchange.h"

#include <array>
#include <memory>
#include <string>

class HttpConnect final : public ProxyExchange {
public:
    // To the proxy of the settings given, for the client; see ProxyExchange.
    HttpConnect(const ProxySettings& settings, SOCKET clientSocket, HANDLE clientEvent, HANDLE proxyEvent,
                SocketHandle spareSocket, int spareFamily, OpenConnection& connection);
    // With no client, for a check: each wait for the proxy ends after answerLimitMs, or when
    // stopEvent is set.
    HttpConnect(HANDLE proxyEvent, HANDLE stopEvent, DWORD answerLimitMs, const ProxySettings& settings);

    // After aimAt: connects to the proxy and asks it to CONNECT, logging in as its 407s ask.
    void connectThrough();

private:
    // Sends one CONNECT and reads its answer's header; what followed the header stays in `read`
    // from headerSize on.
    bool ask(const std::string& authorization, http::Answer& answer);
    // The login to send after a 407, in the header's words ("Basic ..."), or false with why.
    bool loginFor(const http::Answer& answer, std::string& authorization);
    // Gets the connection ready for the next request: a new one where the proxy closes this one
    // or its answer's body has no known end, else past the body.
    bool readyForNextLeg(const http::Answer& answer);
    // The authority the CONNECT names: a name as given, an IPv4 address, or a bracketed IPv6 one.
    bool authority(std::string& out);

    std::array<char, httpHeaderMost> read;
    int have = 0;
    int headerSize = 0;
    std::unique_ptr<SignInExchange> signIn;
    const char* signInScheme = nullptr;
    bool basicSent = false;
};
