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
    // The remote takes the time it takes: nothing is tried after it.
    bool connected = socketFor(remoteFound.family) && connectToProxy(remoteFound);
    // With no request to send, the connect's own notice tells whether it succeeded; one that has
    // not come yet is waited for. The receive that starts the relay asks for the next notice.
    while (connected) {
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(result.proxySocket.get(), nullptr, &events) != 0) {
            connected = fail(SetUpFault::remoteUnreachable, 0, WSAGetLastError());
        } else if (events.lNetworkEvents & FD_CONNECT) {
            int error = events.iErrorCode[FD_CONNECT_BIT];
            // From here on the client is watched, as every exchange's last step does.
            connected = (error == 0 || fail(SetUpFault::remoteUnreachable, 0, error)) && watchClient();
            break;
        } else {
            connected = awaitProxy();
        }
    }
    SetUpFailure& failure = result.failure;
    if (failure.fault == SetUpFault::proxyUnreachable || failure.fault == SetUpFault::proxyEnded) {
        failure.fault = SetUpFault::remoteUnreachable;
        // A wait that ran out says so with no error of its own.
        if (failure.error == 0)
            failure.error = WSAETIMEDOUT;
    }
}
