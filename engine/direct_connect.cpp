// A connection made from here to the remote, on what ProxyExchange shares with the servers.
#include "engine/direct_connect.h"

#include <utility>

DirectConnect::DirectConnect(const ProxySettings& server, SOCKET clientSocket, HANDLE clientNotices,
                             HANDLE proxyNotices, SocketHandle spare, int family, OpenConnection& open)
    : ProxyExchange(server, ServerKind::direct, clientSocket, clientNotices, proxyNotices, std::move(spare), family,
                    open)
{
    namesResolvedHere = true;
}

DirectConnect::DirectConnect(HANDLE proxyNotices, HANDLE stopEvent, DWORD limitMs, const ProxySettings& server)
    : ProxyExchange(SocketHandle(), proxyNotices, stopEvent, limitMs, server, ServerKind::direct)
{
    namesResolvedHere = true;
}

void DirectConnect::connectThrough()
{
    // There is no server to name: the events tell the remote.
    result.proxyHost[0] = '\0';
    result.proxyPort = result.remotePort;
    // The remote takes the time it takes: nothing is tried after it. From its connect on the
    // client is watched, as every exchange's last step does.
    if (socketFor(remoteFound.family) && connectToProxy(remoteFound) && connectSucceeded())
        watchClient();
    SetUpFailure& failure = result.failure;
    if (failure.fault == SetUpFault::proxyUnreachable || failure.fault == SetUpFault::proxyEnded) {
        failure.fault = SetUpFault::remoteUnreachable;
        // A wait that ran out says so with no error of its own.
        if (failure.error == 0)
            failure.error = WSAETIMEDOUT;
    }
}
