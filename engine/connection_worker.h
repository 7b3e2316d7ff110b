// The threads that relayed connections run on. A worker whose connection has ended waits a while
// for the next one, with the kit its last connection left, so that a client that comes soon
// after another is spared making a thread and the kit's handles.
#pragma once

#include "engine/connection_kit.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// One connection's whole life, as a worker runs it.
class ConnectionTask {
public:
    virtual ~ConnectionTask() = default;
    // Runs on the worker's thread with the worker's kit; the worker destroys the task once this
    // returns.
    virtual void run(ConnectionKit& kit) = 0;
    // Asked from another thread, at most once and only while run has not returned: the task is
    // to end soon, as when the user closes its connection.
    virtual void end() = 0;
};

class ConnectionWorker;

// Every worker of the engine, and the thread of each: its destruction asks each task that runs
// to end and waits for every thread.
class ConnectionWorkers {
public:
    // Parked workers leave once the event is set.
    explicit ConnectionWorkers(HANDLE shutdownEvent);
    ~ConnectionWorkers();
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    // Hands the task to a parked worker, or else to a new one on a new thread. False when no
    // thread could be had; the task is destroyed then.
    bool start(std::unique_ptr<ConnectionTask> task);

    // The workers waiting for a connection now, and all that exist, waiting or running one.
    int parkedCount() const;
    int workerCount() const { return existing.load(); }

private:
    // The worker's thread: runs each task handed to it, parking in between, until it leaves.
    void serve(ConnectionWorker& worker);
    // The worker's task has returned and is no longer to be asked to end; false when there is no
    // room among the parked workers, and the worker leaves.
    bool leave(ConnectionWorker& worker);
    // Readies the kit for the next connection and joins the parked workers if there is room.
    bool park(ConnectionWorker& worker);
    // Leaves the parked workers; false when a task was handed over meanwhile.
    bool unpark(ConnectionWorker& worker);
    // The worker's thread is about to end: the worker waits to be joined and freed.
    void retire(ConnectionWorker& worker);
    // Joins and frees the workers that have retired.
    void joinRetired();

    friend class ConnectionWorker;
    static constexpr int mostParked = 8;

    const HANDLE shutdownEvent;
    // Guards everything below but existing and retiredWorkers' reads on the way in, and each
    // worker's task for an end and its mark as retired. A worker is taken out of parked under it, so only one caller can ever hand a task to
    // a parked worker, and a worker that leaves is never handed one.
    mutable std::mutex lock;
    ConnectionWorker* parked[mostParked] = {};
    int parkedWorkers = 0;
    // Every worker whose thread has been made and not yet joined.
    std::vector<std::unique_ptr<ConnectionWorker>> workers;
    std::atomic<int> retiredWorkers{0};  // written under the lock
    bool ending = false;
    std::atomic<int> existing{0};
};
