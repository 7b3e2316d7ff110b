// "Test" in "Server settings" and "Servers": the try of a server that the program runs for the dialog,
// and what it found, as a value for the dialog to word.
#pragma once

#include "engine/mapping_event.h"
#include "engine/server_check.h"
#include "engine/set_up_failure.h"
#include "persistence/settings_value.h"

#include <windows.h>

#include <cstdint>
#include <string>

struct ServerTestAnswer {
    // None: the server answered, and took the login where one was given.
    SetUpFailure failure;
    bool withLogin = false;
    // The server as it was tried; the host only its start where proxyHostCut.
    char proxyHost[shownNameLength + 1] = "";
    bool proxyHostCut = false;
    std::uint16_t proxyPort = 0;
    // What was tried, and where a server that connects without a client was asked to connect.
    ServerKind kind = ServerKind::socks5;
    std::string targetHost;
    std::uint16_t targetPort = 0;
};

// Where Test asks a server that can connect without a client (an HTTP proxy) to connect, as the
// user typed it in the server's dialog; "Servers" tests with the default.
struct ServerTestTarget {
    std::string host = defaultCheckTarget;
    std::uint16_t port = defaultCheckPort;
};

class ServerTester {
public:
    // Tries the server, port and login of the value, none of them saved; within about ten
    // seconds (a name's look-up aside) `message` is posted to the window with the number this
    // gives as its wParam, and the answer waits for takeAnswer.
    virtual std::uint32_t startTest(const ServerValue& typed, const ServerTestTarget& target, HWND window,
                                    UINT message) = 0;
    // The answer of the test with that number; false while it has not come, or once taken.
    virtual bool takeAnswer(std::uint32_t test, ServerTestAnswer& answer) = 0;

protected:
    ~ServerTester() = default;
};
