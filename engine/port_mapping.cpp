// One forwarding rule: a listener on a local port whose clients are relayed to address:remotePort.
#include "engine/port_mapping.h"

#include "engine/client_refusals.h"
#include "engine/engine.h"
#include "engine/event_log.h"
#include "engine/listener_bind.h"
#include "engine/relay_connection.h"
#include "engine/test_hooks.h"
#include "engine/threads.h"

#include <process.h>
#include <ws2tcpip.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// A burst of simultaneous connects (a browser opening a page) must not overflow the queue
// while the accept thread works through it.
constexpr int listenBacklog = SOMAXCONN;

}  // namespace

PortMapping::PortMapping(Engine& relaying, const char* address, std::uint16_t remotePort, std::uint16_t localPort)
    : PortMapping(relaying, address, remotePort, localPort, ListenerChoice{})
{
}

PortMapping::PortMapping(Engine& relaying, const char* address, std::uint16_t remotePort, std::uint16_t localPort,
                         ListenerChoice listener)
    : state(MappingState::create(relaying.eventLog, address, remotePort)), engine(relaying), localPortValue(localPort),
      choice(listener)
{
    if (!state)
        return;
    state->localPort = localPort;
    if (choice.forwarding)
        startListening();
}

std::unique_ptr<PortMapping> newPortMapping(Engine& engine, const char* address, std::uint16_t remotePort,
                                            std::uint16_t localPort, ListenerChoice choice)
{
    std::unique_ptr<PortMapping> mapping(new (std::nothrow) PortMapping(engine, address, remotePort, localPort, choice));
    if (mapping && !mapping->state)
        mapping.reset();
    return mapping;
}

PortMapping::~PortMapping()
{
    stopListening();
}

namespace {

sockaddr_in listenAddress(std::uint16_t localPort, bool lanClients)
{
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr.s_addr = htonl(lanClients ? INADDR_ANY : INADDR_LOOPBACK);
    return local;
}

sockaddr_in6 listenAddress6(std::uint16_t localPort, bool lanClients)
{
    sockaddr_in6 local;
    std::memset(&local, 0, sizeof local);
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(localPort);
    local.sin6_addr = lanClients ? in6addr_any : in6addr_loopback;
    return local;
}

// The IPv6 listener beside the IPv4 one on its port, or none where the system has no IPv6: the
// stack absent, or off so that ::1 is not there. A client that finds nothing at ::1 goes on to
// 127.0.0.1, so there IPv4 alone serves as it always did. Any other failure is the mapping's:
// a client might reach another program at the address it tries first. The error is set only
// for a failure.
bool openIpv6Listener(std::uint16_t localPort, bool lanClients, int backlog, SocketHandle& listener, int& error)
{
    listener.reset(faultInjected(FaultPoint::ipv6Socket) ? INVALID_SOCKET : socket(AF_INET6, SOCK_STREAM, 0));
    // Windows' default, set all the same: a listener on [::] that took IPv4 clients as well could
    // not share the port with the IPv4 one.
    DWORD ipv6Only = 1;
    sockaddr_in6 local = listenAddress6(localPort, lanClients);
    bool bound = listener.valid()
                 && setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&ipv6Only),
                               sizeof ipv6Only) == 0
                 && bindListener(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (bound && listen(listener.get(), backlog) == 0)
        return true;
    int failed = WSAGetLastError();
    listener.reset();
    if (!bound && (failed == WSAEAFNOSUPPORT || failed == WSAEADDRNOTAVAIL))
        return true;
    error = failed;
    return false;
}

// Both listeners of the local port, bound and listening on every interface or on this computer
// alone; false with the Winsock error, and neither open, when the mapping cannot listen there.
bool openListeners(std::uint16_t localPort, bool lanClients, int backlog, SocketHandle (&listeners)[2], int& error)
{
    listeners[0].reset(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in local = listenAddress(localPort, lanClients);
    int size = sizeof local;
    bool opened = listeners[0].valid()
                  && bindListener(listeners[0].get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0
                  && listen(listeners[0].get(), backlog) == 0
                  // The port the system chose for port 0 is taken on both stacks.
                  && (localPort != 0 || getsockname(listeners[0].get(), reinterpret_cast<sockaddr*>(&local), &size) == 0);
    error = opened ? 0 : WSAGetLastError();
    opened = opened && openIpv6Listener(ntohs(local.sin_port), lanClients, backlog, listeners[1], error);
    if (!opened) {
        listeners[0].reset();
        listeners[1].reset();
    }
    return opened;
}

}  // namespace

bool canListenOn(std::uint16_t localPort, bool lanClients, int& error)
{
    SocketHandle probes[2];
    return openListeners(localPort, lanClients, 1, probes, error);
}

void PortMapping::startListening()
{
    bool hadFailed = listenError != 0;
    listening = 1;
    state->status = MappingStatus::Idle;

    // Made once and kept across restarts; made again by a start after one that could not make it.
    // Auto-reset: the wait that wakes the accept thread also resets the event, which spares a
    // call into the system on every client's way in. accept() asks for the next notice.
    if (!acceptEvent.valid() && !faultInjected(FaultPoint::acceptEvent))
        acceptEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));

    // A listener nobody accepts on would take clients into its queue and leave them waiting, so
    // it opens only with its event and its thread; short of either the mapping shows it failed.
    bool opened = acceptEvent.valid() && engine.started();
    int error = opened ? 0 : static_cast<int>(GetLastError());
    if (opened)
        opened = openListeners(localPortValue, choice.lanClients, listenBacklog, listenSocket, error);
    // One event for both: the accept thread tries each listener when it wakes.
    for (SocketHandle& listener : listenSocket) {
        if (opened && listener.valid() && WSAEventSelect(listener.get(), acceptEvent.get(), FD_ACCEPT) != 0) {
            opened = false;
            error = WSAGetLastError();
        }
    }
    if (opened && !faultInjected(FaultPoint::acceptThread)) {
        acceptThread.reset(reinterpret_cast<HANDLE>(_beginthreadex(
            nullptr, workerStackReservation, acceptLoop, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
        if (!acceptThread.valid())
            error = static_cast<int>(GetLastError());
    }
    listenerOpen = opened && acceptThread.valid();
    if (listenerOpen) {
        listenError = 0;
        if (hadFailed)
            recordRecovery(*state, MappingEventKind::listening);
        return;
    }
    for (SocketHandle& listener : listenSocket)
        listener.reset();
    // Every failure has a number, so that its event can say one.
    listenError = error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
    // A listener that never opened must not look like one waiting for its first client.
    state->status = MappingStatus::Failed;
    recordListenerFailure(*state, listenError);
}

void PortMapping::stopListening()
{
    if (listening == 0)
        return;
    // Stored before the signal; the accept thread's wait takes the signal before it reads the
    // flag, so the request cannot be missed.
    listening = 0;
    WSASetEvent(acceptEvent.get());
    if (acceptThread.valid()) {
        WaitForSingleObject(acceptThread.get(), INFINITE);
        acceptThread.reset();
    }
    for (SocketHandle& listener : listenSocket)
        listener.reset();
}

void PortMapping::update(const char* address, std::uint16_t remotePort, std::uint16_t localPort)
{
    state->setTarget(address, remotePort);
    std::uint16_t previous = localPortValue;
    localPortValue = localPort;
    state->localPort = localPort;
    // The same port again is how a user brings back a listener whose port was taken.
    if (choice.forwarding && (previous != localPort || !listenerOpen)) {
        stopListening();
        startListening();
    }
}

void PortMapping::retryListening()
{
    if (!choice.forwarding || listenerOpen)
        return;
    stopListening();
    startListening();
}

void PortMapping::setForwarding(bool on)
{
    if (on == choice.forwarding)
        return;
    choice.forwarding = on;
    if (on) {
        startListening();
        return;
    }
    stopListening();
    listenerOpen = false;
    // Turned off, a port that could not be had is no longer this mapping's concern: turned on
    // again, it starts as a new listener would.
    listenError = 0;
}

void PortMapping::setLanClients(bool allowed)
{
    if (allowed == choice.lanClients)
        return;
    choice.lanClients = allowed;
    if (choice.forwarding) {
        stopListening();
        startListening();
    }
}

unsigned __stdcall PortMapping::acceptLoop(void* argument)
{
    auto* mapping = static_cast<PortMapping*>(argument);
    // The shutdown event comes first, so it wins when both are signalled.
    HANDLE events[2] = {mapping->engine.shutdownEvent.get(), mapping->acceptEvent.get()};
    ClientRefusals refusals;
    for (;;) {
        DWORD woke = WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
        if (woke == WSA_WAIT_EVENT_0)
            return 0;
        // A wait that fails would fail again at once, and accepting after it would spin.
        if (woke != WSA_WAIT_EVENT_0 + 1) {
            mapping->listenerOpen = false;
            mapping->state->status = MappingStatus::Failed;
            return 0;
        }
        if (mapping->listening == 0)
            return 0;
        // The notice does not say which listener has a client waiting, so each is asked. The
        // client's address costs the accept a call of its own where each call is dear, and every
        // client of a burst waits for this thread: it is asked for here only while a window shows
        // it at once. The connection reads it itself for the log, or for a window opened later.
        bool wanted = mapping->state->connections.watched();
        // With a list of allowed addresses, every client's address is needed to check it.
        std::shared_ptr<const AllowedClients> allowed = mapping->allowedClients.load();
        bool checked = allowed && !allowed->any();
        wanted = wanted || checked;
        for (const SocketHandle& listener : mapping->listenSocket) {
            if (!listener.valid())
                continue;
            sockaddr_storage from = {};
            int fromSize = sizeof from;
            SocketHandle client(wanted ? accept(listener.get(), reinterpret_cast<sockaddr*>(&from), &fromSize)
                                       : accept(listener.get(), nullptr, nullptr));
            if (client.valid() && checked
                && !refusals.admit(*mapping->state, *allowed, client.get(), reinterpret_cast<const sockaddr*>(&from)))
                continue;
            if (client.valid() && !refusals.roomFor(*mapping->state))
                continue;
            if (client.valid())
                RelayConnection::launch(mapping->engine, mapping->state, std::move(client), wanted ? &from : nullptr);
        }
    }
}
