// Whether a server answers as its kind should, for settings the user has not saved yet.
#include "engine/server_check.h"

#include "engine/direct_connect.h"
#include "engine/handles.h"
#include "engine/http_connect.h"
#include "engine/socks4_client.h"
#include "engine/socks_client.h"
#include "engine/windows_proxy.h"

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

// Windows' proxy setting has no server of its own. A probe finds it well: its ways are each
// connection's to try, and a connection that none of them serves marks it down only until then.
// Test goes through the ways it gives for the target in turn, as a connection would, with the
// kind of the way that answered in the result for its words.
SetUpResult checkWindowsProxy(const char* targetHost, std::uint16_t targetPort, HANDLE stopEvent)
{
    SetUpResult result;
    if (targetHost == nullptr)
        return result;
    WindowsProxy setting;
    // Its first read is waited for here, where the stop is watched too: the program may be
    // leaving meanwhile.
    for (ULONGLONG start = GetTickCount64(); setting.reading() && setting.reads() == 0;) {
        if (WaitForSingleObject(stopEvent, 50) == WAIT_OBJECT_0
            || GetTickCount64() - start >= WindowsProxy::firstReadLimitMs) {
            result.failure = {SetUpFault::noWindowsProxyWay, 0, 0};
            result.failure.serverKind = ServerKind::windowsProxy;
            return result;
        }
    }
    WindowsProxy::Answer answer = setting.candidatesFor(targetHost, targetPort);
    result.failure = {SetUpFault::noWindowsProxyWay, 0, 0};
    result.failure.serverKind = ServerKind::windowsProxy;
    bool failed = false;
    for (const ProxyCandidate& candidate : answer.candidates) {
        ProxySettings way;
        way.kind = candidate.kind;
        way.port = candidate.port;
        way.setHost(candidate.host.c_str());
        way.remoteNames = true;
        way.windowsSignIn = candidate.kind == ServerKind::http;
        SetUpResult tried = checkServer(way, targetHost, targetPort, stopEvent);
        tried.failure.serverKind = candidate.kind;
        if (tried.succeeded() || !serverOwnFailure(tried.failure, false))
            return tried;
        if (!failed) {
            result = std::move(tried);
            failed = true;
        }
    }
    return result;
}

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
    case ServerKind::windowsProxy:
        result = checkWindowsProxy(targetHost, targetPort, stopEvent);
        break;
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
