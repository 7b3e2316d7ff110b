// One forwarding rule: a listener on a local port whose clients are relayed to address:remotePort.
#pragma once

#include "engine/allowed_clients.h"
#include "engine/handles.h"
#include "engine/mapping_state.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>

class Engine;

// Whether a mapping forwards, that is listens on its local port, and where its listener takes
// clients from: every interface, or this computer alone (127.0.0.1).
struct ListenerChoice {
    bool forwarding = true;
    bool lanClients = true;
};

class PortMapping {
public:
    // Note the order: the remote port comes before the local port. Starts listening at once, on
    // every interface, unless there was no memory for its state (see newPortMapping). Its clients
    // are relayed on the engine given.
    PortMapping(Engine& engine, const char* address, std::uint16_t remotePort, std::uint16_t localPort);
    // Listens only when the choice says it forwards.
    PortMapping(Engine& engine, const char* address, std::uint16_t remotePort, std::uint16_t localPort,
                ListenerChoice choice);
    // Stops the listener; connections still relaying keep the shared state alive.
    ~PortMapping();

    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

    void startListening();
    // Returns once the accept thread has ended.
    void stopListening();
    // Restarts the listener when the local port changes, and brings back one that could not open;
    // a mapping that does not forward only keeps the values for when it does.
    void update(const char* address, std::uint16_t remotePort, std::uint16_t localPort);
    // Tries again to open a listener that could not open; nothing for one that is open, or for a
    // mapping that does not forward.
    void retryListening();
    // Off, the listener closes at once and nothing reopens it until it is on again; connections
    // already open go on. On, it opens as a new listener does.
    void setForwarding(bool on);
    // Moves a forwarding mapping's listener to where the choice says, as a change of local port
    // would: counters and open connections stay.
    void setLanClients(bool allowed);
    // The clients the listener takes from other computers; null or empty, every one. The
    // listener stays as it is, and the next client it accepts meets the new list.
    void setAllowedClients(std::shared_ptr<const AllowedClients> allowed) { allowedClients.store(std::move(allowed)); }
    bool forwarding() const { return choice.forwarding; }
    bool lanClients() const { return choice.lanClients; }

    // Whether the last start of listening opened, and if not, the Winsock or system error why.
    bool listenerOpened() const { return listenerOpen; }
    int listenerError() const { return listenError; }

    const char* address() const { return state->address(); }
    std::uint16_t remotePort() const { return state->remotePort(); }
    std::uint16_t localPort() const { return localPortValue; }

    // Written by the UI thread (constructor, update, destructor) and read by the accept thread.
    std::atomic<std::int32_t> listening{0};
    // Null only when memory ran out during construction.
    const MappingRef state;

private:
    static unsigned __stdcall acceptLoop(void* mapping);

    Engine& engine;

    std::uint16_t localPortValue;  // 0 lets the system choose; the chosen port is not read back
    ListenerChoice choice;  // UI thread only
    EventHandle acceptEvent;
    ThreadHandle acceptThread;  // joined by stopListening
    // The IPv4 listener, and the IPv6 one beside it where the system has IPv6; both take the
    // same port, and their clients are the mapping's alike.
    SocketHandle listenSocket[2];
    // The last start of listening opened a listener and its accept thread; cleared by an accept
    // thread that had to give up.
    std::atomic<bool> listenerOpen{false};
    int listenError = 0;  // UI thread only
    std::atomic<std::shared_ptr<const AllowedClients>> allowedClients;
};

// Whether a mapping's listeners could open on the local port now, on both stacks, on every
// interface or on this computer alone (127.0.0.1 and ::1); when not, the Winsock error why.
// Nothing stays open afterwards.
bool canListenOn(std::uint16_t localPort, bool lanClients, int& error);

// A new mapping, listening as the choice says, or null when there was no memory for it.
std::unique_ptr<PortMapping> newPortMapping(Engine& engine, const char* address, std::uint16_t remotePort,
                                            std::uint16_t localPort, ListenerChoice choice = {});
