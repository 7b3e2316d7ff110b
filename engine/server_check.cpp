// Whether a SOCKS5 server answers and takes a login, for settings the user has not saved yet.
#include "engine/server_check.h"

#include "engine/handles.h"
#include "engine/socks_client.h"

SetUpResult checkProxyServer(const ProxySettings& server)
{
    SetUpResult result;
    EventHandle proxyEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Never set: a check is not stopped, only bounded.
    EventHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!proxyEvent.valid() || !stop.valid()) {
        result.failure = {SetUpFault::noSocket, 0, static_cast<int>(GetLastError())};
        return result;
    }
    SocksClient check(SocketHandle(), proxyEvent.get(), stop.get(), serverCheckLimitMs / 3, server);
    result = check.greet();
    // What was greeted is closed here: the check leaves nothing open at the server.
    result.proxySocket.reset();
    return result;
}
