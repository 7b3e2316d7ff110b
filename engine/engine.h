// What the parts of the engine share while the program runs: the SOCKS server's settings, the
// recent events and the log's queue, the connection kept ready, the relays' buffers, the threads
// that connections run on and the event that ends the listeners. The program makes one at start and hands it to what
// needs it; every mapping is made with it and ends before it. Its end ends every thread the
// engine started and waits for each.
#pragma once

#include "engine/buffer_pool.h"
#include "engine/connection_worker.h"
#include "engine/event_log.h"
#include "engine/handles.h"
#include "engine/log_queue.h"
#include "engine/proxy_settings.h"
#include "engine/ready_connection.h"
#include "engine/server_pool.h"
#include "engine/windows_proxy.h"

#include <memory>
#include <mutex>

class Engine {
public:
    // After networkStartup.
    Engine();
    // Signals the shutdown; then its members, in reverse order, end their threads: each relayed
    // connection is asked to close and waited for, then the keeper of the ready connection.
    ~Engine() { signalShutdown(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Every accept thread returns, the parked workers leave and nothing more is kept ready. At
    // Exit; a second call changes nothing.
    void signalShutdown();
    // False when the shutdown event could not be made: no mapping can listen then, and each shows
    // that it failed.
    bool started() const { return shutdownEvent.valid(); }

    ProxySettings proxySettings;
    LogQueue logQueue;
    EventLog eventLog{logQueue};
    // Manual-reset, set by signalShutdown and never reset.
    const EventHandle shutdownEvent;
    ReadyConnectionKeeper readyConnection{proxySettings, shutdownEvent.get()};
    // Before the workers, so that it ends after them: a connection gives its buffers back as it ends.
    BufferPool bufferPool{BufferPool::keptByEngine};
    // The servers after the first, and which of all of them answer; it aims the keeper above.
    ServerPool servers{proxySettings, eventLog, readyConnection, shutdownEvent.get()};

    // Windows' proxy setting, read from the first time a server of that kind is used: until then
    // no thread of its own and no WinHTTP session. It ends after the workers that ask it.
    WindowsProxy& windowsProxy();
    // After sleep or a change of addresses: read again, where it is read at all.
    void windowsProxyNetworkChanged();

private:
    std::mutex windowsProxyLock;  // guards windowsProxyReader's making
    std::unique_ptr<WindowsProxy> windowsProxyReader;

public:
    ConnectionWorkers workers{shutdownEvent.get()};
};
