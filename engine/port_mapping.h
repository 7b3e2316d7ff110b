// One forwarding rule: a listener on a local port whose clients are relayed to address:remotePort.
#pragma once

#include "engine/handles.h"
#include "engine/mapping_state.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>

class PortMapping {
public:
    // Note the order: the remote port comes before the local port. Starts listening at once,
    // unless there was no memory for its state (see newPortMapping).
    PortMapping(const char* address, std::uint16_t remotePort, std::uint16_t localPort);
    // Stops the listener; connections still relaying keep the shared state alive.
    ~PortMapping();

    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

    void startListening();
    // Returns once the accept thread has ended.
    void stopListening();
    // Restarts the listener when the local port changes, and brings back one that could not open.
    void update(const char* address, std::uint16_t remotePort, std::uint16_t localPort);
    // Tries again to open a listener that could not open; nothing for one that is open.
    void retryListening();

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

    std::uint16_t localPortValue;  // 0 lets the system choose; the chosen port is not read back
    EventHandle acceptEvent;
    HANDLE acceptThread = nullptr;  // joined and closed by stopListening
    // The IPv4 listener, and the IPv6 one beside it where the system has IPv6; both take the
    // same port, and their clients are the mapping's alike.
    SocketHandle listenSockets[2];
    // The last start of listening opened a listener and its accept thread; cleared by an accept
    // thread that had to give up.
    std::atomic<bool> listenerOpen{false};
    int listenError = 0;  // UI thread only
};

// Whether listeners take clients from other computers too (all interfaces) or from this one
// only (127.0.0.1 and ::1). startListening reads it; the UI thread alone changes it, with
// setLanClients (mapping_list.h), which moves the listeners.
extern bool lanClients;

// Whether a mapping's listeners could open on the local port now, where listeners listen
// (lanClients), on both stacks; when not, the Winsock error why. Nothing stays open afterwards.
bool canListenOn(std::uint16_t localPort, int& error);

// A new listening mapping, or null when there was no memory for it.
PortMapping* newPortMapping(const char* address, std::uint16_t remotePort, std::uint16_t localPort);
