// The threads that relayed connections run on, each with what its last connection left for the next.
#include "engine/connection_worker.h"

#include "engine/handles.h"
#include "engine/test_hooks.h"
#include "engine/threads.h"

#include <process.h>

#include <algorithm>
#include <new>

namespace {

// A few wait, for a while: enough for clients that come one after another, and under Wine each
// parked thread holds about 1 MiB, so a program at rest holds no more than that.
constexpr DWORD parkedForMs = 30000;

}  // namespace

class ConnectionWorker {
public:
    explicit ConnectionWorker(ConnectionWorkers& of) : pool(of) {}

    static unsigned __stdcall loop(void* argument)
    {
        auto* worker = static_cast<ConnectionWorker*>(argument);
        worker->pool.serve(*worker);
        return 0;
    }

    ConnectionWorkers& pool;
    ConnectionKit kit;
    EventHandle wake;  // auto-reset: set once for each task handed to the parked worker
    // Stored by whoever hands the task over before it wakes or makes the thread, and taken by the
    // worker's thread, which owns it from then on.
    std::atomic<ConnectionTask*> handed{nullptr};
    // The task it runs, for an end asked at Exit; guarded by the pool's lock.
    ConnectionTask* current = nullptr;
    bool retired = false;  // guarded by the pool's lock
    ThreadHandle thread;
};

ConnectionWorkers::ConnectionWorkers(HANDLE shutdown) : shutdownEvent(shutdown) {}

ConnectionWorkers::~ConnectionWorkers()
{
    // Nothing is handed to a worker from now on. Each task that runs is asked to end, and parked
    // workers leave at the shutdown event; a worker whose thread was being made meanwhile is
    // taken in the next round.
    for (;;) {
        std::vector<std::unique_ptr<ConnectionWorker>> left;
        {
            std::lock_guard<std::mutex> guard(lock);
            ending = true;
            for (const auto& worker : workers)
                if (worker->current != nullptr)
                    worker->current->end();
            left.swap(workers);
        }
        if (left.empty())
            return;
        for (const auto& worker : left)
            WaitForSingleObject(worker->thread.get(), INFINITE);
    }
}

bool ConnectionWorkers::start(std::unique_ptr<ConnectionTask> given)
{
    joinRetired();
    ConnectionWorker* worker = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (ending)
            return false;
        if (parkedWorkers > 0) {
            worker = parked[--parkedWorkers];
            worker->current = given.get();
        }
    }
    if (worker != nullptr) {
        worker->handed = given.release();
        SetEvent(worker->wake.get());
        return true;
    }

    std::unique_ptr<ConnectionWorker> made(new (std::nothrow) ConnectionWorker(*this));
    if (made == nullptr)
        return false;
    made->wake.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!made->wake.valid() || !made->kit.make())
        return false;
    // Nothing but this call knows the new worker until its thread parks it, and its thread cannot
    // do that before it has run the task: so the task is in place before the thread exists.
    made->current = given.get();
    made->handed = given.release();
    ++existing;
    made->thread.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, workerStackReservation, ConnectionWorker::loop,
                                                               made.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
    pauseAt(PausePoint::workerThreadMade);
    if (!made->thread.valid()) {
        --existing;
        delete made->handed.exchange(nullptr);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    workers.push_back(std::move(made));
    return true;
}

int ConnectionWorkers::parkedCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return parkedWorkers;
}

void ConnectionWorkers::serve(ConnectionWorker& worker)
{
    HANDLE waits[2] = {worker.wake.get(), shutdownEvent};
    for (;;) {
        std::unique_ptr<ConnectionTask> task(worker.handed.exchange(nullptr));
        task->run(worker.kit);
        bool room = leave(worker);
        task.reset();
        if (!room || !park(worker))
            break;
        if (WaitForMultipleObjects(2, waits, FALSE, parkedForMs) == WAIT_OBJECT_0)
            continue;
        if (unpark(worker))
            break;
        // A task was handed over just as the wait ended; its wake-up is on its way.
        WaitForSingleObject(worker.wake.get(), INFINITE);
    }
    retire(worker);
}

bool ConnectionWorkers::leave(ConnectionWorker& worker)
{
    std::lock_guard<std::mutex> guard(lock);
    worker.current = nullptr;
    return parkedWorkers < mostParked && !ending;
}

bool ConnectionWorkers::park(ConnectionWorker& worker)
{
    // Made off the next client's path, and outside the lock: it costs calls into the system.
    worker.kit.readyForNext();
    std::lock_guard<std::mutex> guard(lock);
    if (parkedWorkers == mostParked || ending)
        return false;
    parked[parkedWorkers++] = &worker;
    return true;
}

bool ConnectionWorkers::unpark(ConnectionWorker& worker)
{
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < parkedWorkers; ++i) {
        if (parked[i] == &worker) {
            parked[i] = parked[--parkedWorkers];
            return true;
        }
    }
    return false;
}

void ConnectionWorkers::retire(ConnectionWorker& worker)
{
    // What the kit holds goes now, not when the next client comes and the worker is joined.
    worker.kit = ConnectionKit();
    --existing;
    std::lock_guard<std::mutex> guard(lock);
    worker.retired = true;
    ++retiredWorkers;
}

void ConnectionWorkers::joinRetired()
{
    // Read without the lock on every client's way in; one retired meanwhile is joined next time.
    if (retiredWorkers.load(std::memory_order_relaxed) == 0)
        return;
    std::vector<std::unique_ptr<ConnectionWorker>> joined;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (ending)
            return;
        auto kept = std::stable_partition(workers.begin(), workers.end(), [](const auto& w) { return !w->retired; });
        joined.assign(std::make_move_iterator(kept), std::make_move_iterator(workers.end()));
        workers.erase(kept, workers.end());
        retiredWorkers -= static_cast<int>(joined.size());
    }
    // Each has retired, so its thread ends at once, if it has not already.
    for (const auto& worker : joined)
        WaitForSingleObject(worker->thread.get(), INFINITE);
}
