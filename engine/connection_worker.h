// The threads that relayed connections run on. A worker whose connection has ended waits a while
// for the next one, with the kit its last connection left, so that a client that comes soon
// after another is spared making a thread and the kit's handles.
#pragma once

#include "engine/connection_kit.h"

#include <atomic>

// One connection's whole life, as a worker runs it.
class ConnectionTask {
public:
    // Runs on the worker's thread with the worker's kit; the task is gone when this returns.
    virtual void run(ConnectionKit& kit) = 0;

protected:
    ~ConnectionTask() = default;
};

class ConnectionWorker {
public:
    // Hands the task to a parked worker, or else to a new one on a new thread. False when no
    // thread could be had; the task is still the caller's then.
    static bool start(ConnectionTask* task);

    // The workers waiting for a connection now, and all that exist, waiting or running one.
    static int parkedCount();
    static int workerCount();

    ConnectionWorker(const ConnectionWorker&) = delete;
    ConnectionWorker& operator=(const ConnectionWorker&) = delete;

private:
    ConnectionWorker();
    ~ConnectionWorker();

    static unsigned __stdcall loop(void* worker);
    // Readies the kit for the next connection and joins the parked workers if there is room.
    bool park();
    // Leaves the parked workers; false when a task was handed over meanwhile.
    bool unpark();

    ConnectionKit kit;
    EventHandle wake;  // auto-reset: set once for each task handed to the parked worker
    // Stored by whoever hands the task over before it wakes or makes the thread, and taken by the
    // worker's thread.
    std::atomic<ConnectionTask*> task{nullptr};
};
