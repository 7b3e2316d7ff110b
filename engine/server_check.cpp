// Whether a server answers as its kind should, for settings the user has not saved yet.
#include "engine/server_check.h"

#include "engine/direct_connect.h"
#include "engine/handles.h"
#include "engine/http_connect.h"
#include "engine/socks4_client.h"
#include "engine/socks_client.h"

namespace {

// An exchange of a kind that goes to a target, without a client.
template <typename Exchange>
SetUpResult checkThrough(Exchange& check, const char* targetHost, std::uint16_t targetPort)
{
    if (check.aimAt(targetHost, targetPort))
        check.connectThrough();
    return check.finish();
}

// Only the connection to the server, for a kind whose every step needs a target.
class ServerReach final : public ProxyExchange {
public:
    ServerReach(HANDLE proxyNotices, HANDLE stopEvent, const ProxySettings& server, ServerKind serverKind)
        : ProxyExchange(SocketHandle(), proxyNotices, stopEvent, serverCheckLimitMs / 3, server, serverKind)
    {
    }
    SetUpResult reach()
    {
        if (reachServer())
            connectSucceeded();
        return finish();
    }
};

}  // namespace

SetUpResult checkServer(const ProxySettings& server, const char* targetHost, std::uint16_t targetPort,
                        HANDLE stopEvent)
{
    SetUpResult result;
    EventHandle proxyEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!proxyEvent.valid()) {
        result.failure = {SetUpFault::noSocket, 0, static_cast<int>(GetLastError())};
        return result;
    }
    const DWORD limit = serverCheckLimitMs / 3;
    switch (ServerKind kind = server.kind.load()) {
    case ServerKind::http: {
        HttpConnect check(proxyEvent.get(), stopEvent, limit, server);
        result = targetHost != nullptr ? checkThrough(check, targetHost, targetPort)
                                       : ServerReach(proxyEvent.get(), stopEvent, server, kind).reach();
        break;
    }
    case ServerKind::socks4a: {
        Socks4Client check(proxyEvent.get(), stopEvent, limit, server);
        result = targetHost != nullptr ? checkThrough(check, targetHost, targetPort)
                                       : ServerReach(proxyEvent.get(), stopEvent, server, kind).reach();
        break;
    }
    case ServerKind::direct: {
        DirectConnect check(proxyEvent.get(), stopEvent, limit, server);
        if (targetHost != nullptr)
            result = checkThrough(check, targetHost, targetPort);
        break;
    }
    default: {
        SocksClient check(SocketHandle(), proxyEvent.get(), stopEvent, limit, server);
        result = check.greet();
        break;
    }
    }
    // What was reached is closed here: the check leaves nothing open at the server.
    result.proxySocket.reset();
    return result;
}

SetUpResult checkProxyServer(const ProxySettings& server, HANDLE stopEvent)
{
    return checkServer(server, nullptr, 0, stopEvent);
}
