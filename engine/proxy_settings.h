// The one SOCKS5 server that every mapping's connections go through, and how they log in to it;
// the engine's is set by the program, and a check of the server typed in has one of its own.
#pragma once

#include "engine/server_kind.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class ProxySettings {
public:
    static constexpr int maxHostLength = 255;
    // RFC 1929 carries user and password with one length byte each.
    static constexpr int maxLoginLength = 255;
    using HostText = char[maxHostLength + 1];
    using LoginText = char[maxLoginLength + 1];
    // What a first start has, before the user sets a server: a name looked up where the program
    // runs, and the port such servers are often set up on.
    static constexpr char defaultHost[] = "socks";
    static constexpr std::uint16_t defaultPort = 3080;

    ProxySettings();

    // Connection threads read these while the UI thread may be replacing them; each copy is
    // taken whole. Longer text is cut to the most each holds.
    void copyHost(HostText& out) const;
    void setHost(const char* text);
    // An empty user means no login: the server is offered no authentication only.
    void copyLogin(LoginText& user, LoginText& password) const;
    void setLogin(const char* user, const char* password);

    // Host order.
    std::atomic<std::uint16_t> port{defaultPort};
    // Remote addresses that are names, not IPv4 or IPv6 addresses, go to the server unresolved.
    std::atomic<bool> remoteNames{false};
    std::atomic<ServerKind> kind{ServerKind::socks5};
    // An HTTP proxy's login: Basic with the user and password from the first CONNECT on, rather
    // than after a 407 asks for it; or the proxy's Negotiate or NTLM through Windows' own
    // sign-in (the user's, or the one typed).
    std::atomic<bool> loginAtOnce{false};
    std::atomic<bool> windowsSignIn{false};
    // Relayed connections probe both peers when idle, and end when one stops answering.
    std::atomic<bool> keepAlive{true};

private:
    mutable std::mutex textLock;  // guards host, user and password
    HostText host = "";
    LoginText user = "";
    LoginText password = "";
};

// Overwrites a secret in memory once it is no longer needed, in a way no compiler leaves out.
void wipe(char* secret, std::size_t size);
