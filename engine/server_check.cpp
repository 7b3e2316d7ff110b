// Whether a SOCKS5 server answers and takes a login, for settings the user has not saved yet.
#include "engine/server_check.h"

#include "engine/handles.h"
#include "engine/socks_client.h"

SetUpResult checkProxyServer(const ProxySettings& server, HANDLE stopEvent)
{
    SetUpResult result;
    EventHandle proxyEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!proxyEvent.valid()) {
        result.failure = {SetUpFault::noSocket, 0, static_cast<int>(GetLastError())};
        return result;
    }
    SocksClient check(SocketHandle(), proxyEvent.get(), stopEvent, serverCheckLimitMs / 3, server);
    result = check.greet();
    // What was greeted is closed here: the check leaves nothing open at the server.
    result.proxySocket.reset();
    return result;
}
