// One accepted client, its connection through a server of the list, and the relay between the two.
#include "engine/relay_connection.h"

#include "engine/direct_connect.h"
#include "engine/engine.h"
#include "engine/event_log.h"
#include "engine/http_connect.h"
#include "engine/idle_limit.h"
#include "engine/keep_alive.h"
#include "engine/test_hooks.h"
#include "engine/log_queue.h"
#include "engine/relay_direction.h"
#include "engine/socks4_client.h"
#include "engine/socks_client.h"
#include "engine/time_left.h"

#include <array>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// Once a connection ends at once (a reset, a failed send), how long its peers get to take what is
// still owed to them and to end their own side. Closing a socket that still holds unread data
// resets it, which can destroy bytes its peer has not read yet; past this limit the sockets are
// closed all the same, whatever still arrives.
constexpr DWORD closeGraceMs = 3000;

// Each relaying wait is bounded only so that the loop waits anew now and then; a way that holds a
// large buffer looks at its size as often as that may change, so that a connection gone quiet soon
// gives it back.
constexpr DWORD relayWaitMs = 5000;

}  // namespace

bool RelayConnection::launch(Engine& engine, const MappingRef& mapping, SocketHandle clientSocket,
                             const sockaddr_storage* client)
{
    std::unique_ptr<RelayConnection> connection(new (std::nothrow)
                                                    RelayConnection(engine, mapping, std::move(clientSocket), client));
    return connection != nullptr && engine.workers.start(std::move(connection));
}

RelayConnection::RelayConnection(Engine& relaying, const MappingRef& owner, SocketHandle socket,
                                 const sockaddr_storage* client)
    : engine(relaying), mapping(owner), clientSocket(std::move(socket)), open(client)
{
    ++mapping->connectionCount;
    mapping->connections.add(open);
}

RelayConnection::~RelayConnection()
{
    mapping->connections.remove(open);
    --mapping->connectionCount;
}

void RelayConnection::connectionLoop(ConnectionKit& kit)
{
    open.waitsOn(kit.clientEvent.get(), kit.proxyEvent.get());
    SetUpResult setUp = establish(kit);
    ConnectionEnding ending = ConnectionEnding::setUpFailed;
    if (setUp.succeeded()) {
        ending = relay(setUp, kit);
        logEnd(setUp, nullptr, ending);
    } else {
        learnClientWhereWanted();
        clientSocket.reset();
        if (open.closeAsked()) {
            ending = ConnectionEnding::closedByUser;
            logEnd(setUp, nullptr, ending);
        } else {
            MappingEvent failure = eventAbout(*mapping, setUp, MappingEventKind::setUpFailed);
            recordSetUpFailure(*mapping, failure);
            logEnd(setUp, &failure, ending);
        }
    }
    if (ending == ConnectionEnding::closedByUser) {
        sockaddr_storage client;
        recordClosedByUser(*mapping, open.client(client) ? reinterpret_cast<const sockaddr*>(&client) : nullptr);
    }
}

void RelayConnection::end()
{
    mapping->connections.askToClose({open.id});
}

void RelayConnection::learnClientWhereWanted()
{
    if (open.closeAsked() || engine.logQueue.isOpen())
        open.learnClient(clientSocket.get());
    else
        open.learnClientIfAsked(clientSocket.get());
}

void RelayConnection::logEnd(const SetUpResult& setUp, const MappingEvent* failure, ConnectionEnding ending) const
{
    if (!engine.logQueue.isOpen())
        return;
    MappingEvent about = failure != nullptr ? *failure : eventAbout(*mapping, setUp, MappingEventKind::setUpFailed);
    if (ending == ConnectionEnding::idle)
        about.limit = mapping->idleMinutes.load();
    sockaddr_storage client;
    bool known = open.client(client);
    logConnectionEnd(engine.logQueue, about, known ? &client : nullptr, open.openedAt,
                     open.bytesOut.load(std::memory_order_relaxed), open.bytesIn.load(std::memory_order_relaxed), ending);
}

SetUpResult RelayConnection::establish(ConnectionKit& kit)
{
    std::array<int, ServerPool::mostServers> order;
    MappingState::NameText chosen;
    mapping->readServer(chosen);
    int candidates = engine.servers.tryOrder(chosen, order);
    bool several = engine.servers.count() > 1;
    // A server that fails for a reason of its own gives the client to the next one, with every
    // byte the client sent meanwhile; the client sees only the last server's answer, or, where
    // every one failed, the first one's reason.
    SetUpResult firstFailure;
    int failedServers = 0;
    ClientSoFar client;
    for (int tried = 0; tried < candidates; ++tried) {
        mapping->connections.throughServer(open, engine.servers.nameOf(order[static_cast<std::size_t>(tried)]).c_str());
        bool connectAnswered = false;
        SetUpResult setUp = setUpAt(kit, order[static_cast<std::size_t>(tried)], tried > 0 ? &client : nullptr,
                                    tried + 1 < candidates, client, connectAnswered);
        if (setUp.succeeded() || !serverOwnFailure(setUp.failure, connectAnswered) || open.closeAsked())
            return setUp;
        if (several && marksServerDown(setUp.failure))
            engine.servers.failedAt(order[static_cast<std::size_t>(tried)], setUp.failure);
        if (failedServers++ == 0)
            firstFailure = std::move(setUp);
        // The closed socket's last notices must not pass for the next server's.
        ResetEvent(kit.proxyEvent.get());
    }
    firstFailure.failure.otherServers = failedServers - 1;
    return firstFailure;
}

SetUpResult RelayConnection::setUpAt(ConnectionKit& kit, int server, const ClientSoFar* earlier, bool limited,
                                     ClientSoFar& client, bool& connectAnswered)
{
    const ProxySettings& settings = engine.servers.server(server);
    if (settings.kind == ServerKind::windowsProxy)
        return setUpByWindows(kit, server, earlier, limited, client, connectAnswered);
    return setUpWith(kit, settings, server, earlier, limited, client, connectAnswered);
}

SetUpResult RelayConnection::setUpWith(ConnectionKit& kit, const ProxySettings& settings, int server,
                                       const ClientSoFar* earlier, bool limited, ClientSoFar& client,
                                       bool& connectAnswered)
{
    SOCKET from = clientSocket.get();
    HANDLE clientEvent = kit.clientEvent.get(), proxyEvent = kit.proxyEvent.get();
    int family = kit.proxyFamily;
    switch (settings.kind.load()) {
    case ServerKind::http: {
        HttpConnect exchange(settings, from, clientEvent, proxyEvent, std::move(kit.proxySocket), family, open);
        return setUpThrough(exchange, kit, server, earlier, limited, client, connectAnswered);
    }
    case ServerKind::socks4a: {
        Socks4Client exchange(settings, from, clientEvent, proxyEvent, std::move(kit.proxySocket), family, open);
        return setUpThrough(exchange, kit, server, earlier, limited, client, connectAnswered);
    }
    case ServerKind::direct: {
        // The remote's time is its own, and its failures are the target's: no step is bounded.
        DirectConnect exchange(settings, from, clientEvent, proxyEvent, std::move(kit.proxySocket), family, open);
        return setUpThrough(exchange, kit, server, earlier, false, client, connectAnswered);
    }
    default: {
        // SOCKS5, and any kind not named above.
        SocksClient exchange(settings, from, clientEvent, proxyEvent, std::move(kit.proxySocket), family, open);
        return setUpThrough(exchange, kit, server, earlier, limited, client, connectAnswered);
    }
    }
}

SetUpResult RelayConnection::setUpByWindows(ConnectionKit& kit, int server, const ClientSoFar* earlier, bool limited,
                                            ClientSoFar& client, bool& connectAnswered)
{
    MappingState::AddressText address;
    std::uint16_t remotePort = 0;
    mapping->readTarget(address, remotePort);
    WindowsProxy::Answer answer = engine.windowsProxy().candidatesFor(address, remotePort);
    if (answer.tellScriptError)
        recordWindowsProxyScriptFailed(engine.eventLog, answer.scriptError);
    connectAnswered = false;
    if (answer.candidates.empty()) {
        if (earlier != nullptr)
            client = *earlier;
        SetUpResult none;
        none.failure.fault = SetUpFault::noWindowsProxyWay;
        none.failure.serverKind = ServerKind::windowsProxy;
        return none;
    }
    SetUpResult firstFailure;
    bool failed = false;
    const ClientSoFar* from = earlier;
    for (std::size_t i = 0; i < answer.candidates.size(); ++i) {
        const ProxyCandidate& candidate = answer.candidates[i];
        // Names go to the proxy, as a browser given the same setting sends them; a proxy that
        // asks for a login gets the user's own Windows sign-in, with no password stored.
        ProxySettings way;
        way.kind = candidate.kind;
        way.port = candidate.port;
        way.setHost(candidate.host.c_str());
        way.remoteNames = true;
        way.windowsSignIn = candidate.kind == ServerKind::http;
        bool last = i + 1 == answer.candidates.size();
        SetUpResult setUp = setUpWith(kit, way, server, from, limited || !last, client, connectAnswered);
        // Going straight to the remote is one way among the setting's: where it fails, the ways
        // after it are what the setting says to try next.
        bool wayFailed = serverOwnFailure(setUp.failure, connectAnswered) || (candidate.kind == ServerKind::direct && !last);
        if (setUp.succeeded() || !wayFailed || open.closeAsked())
            return setUp;
        if (!failed) {
            firstFailure = std::move(setUp);
            failed = true;
        }
        from = &client;
        ResetEvent(kit.proxyEvent.get());
    }
    return firstFailure;
}

template <typename Exchange>
SetUpResult RelayConnection::setUpThrough(Exchange& exchange, ConnectionKit& kit, int server,
                                          const ClientSoFar* earlier, bool limited, ClientSoFar& client,
                                          bool& connectAnswered)
{
    if (earlier != nullptr)
        exchange.goOnFrom(*earlier);
    if (limited)
        exchange.limitServerSteps();
    if (exchange.aimAt(*mapping)) {
        bool settled = false;
        if constexpr (std::is_same_v<Exchange, SocksClient>) {
            // A connection made ready before the client came spares it the greeting. Should it
            // turn out stale when used, the client gets a fresh set-up as if there had been none.
            // It is kept for the first server in order that is up.
            ReadyProxy ready;
            if (engine.readyConnection.take(ready, engine.servers.server(server))) {
                settled = exchange.connectOnReady(std::move(ready));
                if (exchange.connectAnswered())
                    engine.readyConnection.served();
            }
        }
        if (!settled)
            exchange.connectThrough();
    }
    connectAnswered = exchange.connectAnswered();
    client = exchange.clientSoFar();
    SetUpResult setUp = exchange.finish();
    // A connection made ready before may have taken the place of the kit's socket, which then
    // stays for the next connection.
    kit.proxySocket = exchange.unusedSpare();
    kit.proxyFamily = exchange.proxyFamily();
    return setUp;
}

ConnectionEnding RelayConnection::relay(SetUpResult& setUp, const ConnectionKit& kit)
{
    SocketHandle proxySocket = std::move(setUp.proxySocket);
    HANDLE clientEvent = kit.clientEvent.get(), proxyEvent = kit.proxyEvent.get();
    BufferPool& pool = engine.bufferPool;
    RelayDirection outbound(clientSocket.get(), proxySocket.get(), clientEvent, proxyEvent, *mapping, open,
                            RelayDirection::Way::out, pool);
    RelayDirection inbound(proxySocket.get(), clientSocket.get(), proxyEvent, clientEvent, *mapping, open,
                           RelayDirection::Way::in, pool);
    open.stage = ConnectionStage::relaying;

    // What either side sent during the set-up goes out now, and is counted.
    outbound.begin(setUp.fromClient, setUp.clientEnded);
    inbound.begin(setUp.fromRemote, false);
    // The set-up's waits took the server's notices, and one of them may have been an end that
    // came with the reply, which only a receive now finds; it runs while the client's first
    // bytes travel, and it asks for the next notice of data. The client needs the same only when
    // its end, or more than the set-up's chunk, came during the set-up.
    bool whole = inbound.burst(outbound.finished())
                 && (!(setUp.clientEnded || setUp.clientUnread) || outbound.burst(inbound.finished()));
    // While the first bytes travel, and before an orderly end can make the address unreadable.
    learnClientWhereWanted();

    // The side that was not served last comes first in the next wait, so that when both are due
    // neither can keep the other waiting.
    RelayDirection* first = &outbound;
    RelayDirection* second = &inbound;
    // Which way ended first, once one has.
    ConnectionEnding ending = ConnectionEnding::clientEnded;
    bool oneEnded = false;
    IdleWatch idleWatch(engineTickCount());
    bool idled = false;
    // A peer that vanishes without a word would otherwise hold the connection for ever. Probes
    // matter only once it is quiet, so keep-alive starts at the first wait that passes with
    // nothing to do: a short connection never pays the two calls.
    bool keptAlive = false;
    while (whole && !(outbound.finished() && inbound.finished())) {
        if (!oneEnded && (outbound.finished() || inbound.finished())) {
            oneEnded = true;
            ending = outbound.finished() ? ConnectionEnding::clientEnded : ConnectionEnding::remoteEnded;
            open.stage = ConnectionStage::closing;
        }
        HANDLE events[2] = {first == &outbound ? clientEvent : proxyEvent, first == &outbound ? proxyEvent : clientEvent};
        bool large = outbound.holdsLarge() || inbound.holdsLarge();
        DWORD woke = WSAWaitForMultipleEvents(2, events, FALSE, large ? relayLookMs : relayWaitMs, FALSE);
        if (large) {
            ULONGLONG now = GetTickCount64();
            outbound.look(now);
            inbound.look(now);
        }
        // What the user asks wakes the wait too; the steps below take such a wake for a notice
        // that brought nothing.
        if (open.asked()) {
            if (open.closeAsked())
                break;
            open.learnClientIfAsked(clientSocket.get());
        }
        if (woke == WSA_WAIT_TIMEOUT && !keptAlive && engine.proxySettings.keepAlive) {
            keptAlive = true;
            startKeepAlive(clientSocket.get());
            startKeepAlive(proxySocket.get());
            outbound.watchForSilence();
            inbound.watchForSilence();
        }
        if (woke == WSA_WAIT_TIMEOUT
            && idleWatch.pastLimit(open.bytesOut.load(std::memory_order_relaxed) + open.bytesIn.load(std::memory_order_relaxed),
                                   engineTickCount(), mapping->idleMinutes.load())) {
            idled = true;
            break;
        }
        if (woke != WSA_WAIT_EVENT_0 && woke != WSA_WAIT_EVENT_0 + 1)
            continue;
        RelayDirection& side = woke == WSA_WAIT_EVENT_0 ? *first : *second;
        RelayDirection& back = &side == &outbound ? inbound : outbound;
        first = &back;
        second = &side;
        // The wait has reset the event. What woke it is not looked up: each step it may call for
        // is tried instead, and one with nothing to do costs a single call, less than reading the
        // network events would. This side may have room again: the way towards it goes on. While
        // bytes of this side's wait for room at the other, this side is not read.
        whole = (!back.waiting() || back.burst(side.finished()))
                && (side.finished() || side.waiting() || side.burst(back.finished()));
    }
    // Both may have ended within the last wake; the one served first in it ended first.
    if (!oneEnded && (outbound.finished() || inbound.finished()))
        ending = outbound.finished() && (!inbound.finished() || first == &outbound) ? ConnectionEnding::clientEnded
                                                                                    : ConnectionEnding::remoteEnded;
    // Idle past the limit: what is pending goes, then both sides see an orderly end.
    if (idled && !open.closeAsked()) {
        ending = ConnectionEnding::idle;
        drainAndClose(outbound, inbound);
    }
    if (!whole && !open.closeAsked()) {
        open.stage = ConnectionStage::closing;
        ending = outbound.sourceReset() || inbound.destinationFailed() ? ConnectionEnding::clientReset
                                                                       : ConnectionEnding::remoteReset;
        if (ending == ConnectionEnding::clientReset && (outbound.sourceSilent() || inbound.destinationSilent()))
            ending = ConnectionEnding::clientSilent;
        else if (ending == ConnectionEnding::remoteReset && (inbound.sourceSilent() || outbound.destinationSilent()))
            ending = ConnectionEnding::remoteSilent;
        drainAndClose(outbound, inbound);
    }
    // Closed by the user, both sockets close at once, whatever either way still holds. An end that
    // both sides gave in order leaves nothing unread on either.
    if (open.closeAsked())
        ending = ConnectionEnding::closedByUser;
    learnClientWhereWanted();
    proxySocket.reset();
    clientSocket.reset();
    return ending;
}

void RelayConnection::drainAndClose(RelayDirection& outbound, RelayDirection& inbound)
{
    // What was received already still goes to a destination that works, within the grace.
    ULONGLONG start = GetTickCount64();
    outbound.flushWaiting(closeGraceMs);
    inbound.flushWaiting(remainingMs(start, closeGraceMs));

    // Both peers see an orderly end after the last byte. What either still sends is dropped,
    // but it is read before the socket closes, for as long as the grace lasts. A side whose end
    // was read has nothing more to send.
    outbound.endDestination();
    inbound.endDestination();
    if (!inbound.sourceDone())
        inbound.awaitSourceEnd(remainingMs(start, closeGraceMs));
    if (!outbound.sourceDone())
        outbound.awaitSourceEnd(remainingMs(start, closeGraceMs));
}
