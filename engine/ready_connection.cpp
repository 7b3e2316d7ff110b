// A connection to the SOCKS5 server made, greeted and logged in before any client needs it, kept
// by a thread of its own.
#include "engine/ready_connection.h"

#include "engine/test_hooks.h"
#include "engine/threads.h"

#include <process.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Dante gives a connection that has not sent its request 30 s by default. A ready one is
// replaced well before that, so that a client never takes one the server is about to close.
constexpr ULONGLONG mostReadyAgeMs = 20000;
// An idle user holds nothing open at the server: once no client has come for this long, none
// is kept until the next one comes.
constexpr ULONGLONG idleLimitMs = 10 * 60 * 1000;
// A server that does not answer a step of the greeting within this is taken to be down.
constexpr DWORD greetingLimitMs = 10000;
// After a failed attempt, or a ready connection the server ended unused, the next one waits this
// long, twice as long after each further one up to the most, so that a server that is down, or
// one that drops connections that wait, is not asked again and again. A greeting that succeeds
// proves nothing of the second kind; only a client's CONNECT answered on a kept connection shows
// that keeping one is worth it, and starts the waits again from the first.
constexpr ULONGLONG firstRetryMs = 1000;
constexpr ULONGLONG mostRetryMs = 60000;

ULONGLONG now()
{
    return engineTickCount();
}

}  // namespace

ReadyConnectionKeeper::ReadyConnectionKeeper(const ProxySettings& server, HANDLE shutdown)
    : settings(&server), shutdownEvent(shutdown)
{
}

ReadyConnectionKeeper::~ReadyConnectionKeeper()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        leaving = true;
        on = false;
        if (threadStarted) {
            SetEvent(stop.get());
            SetEvent(wake.get());
        }
    }
    if (thread.valid())
        WaitForSingleObject(thread.get(), INFINITE);
    watchEngineClock(nullptr, this);
}

void ReadyConnectionKeeper::keep(bool wanted)
{
    std::lock_guard<std::mutex> guard(lock);
    const bool ticked = wanted && !on;
    on = wanted;
    if (ticked) {
        // What a server did while the box was ticked before says nothing of it now.
        retryMs = 0;
        retryAt = 0;
    }
    if (wanted) {
        // Ticking the box counts as a client: a connection is made for the one to come.
        lastClientAt = now();
        if (!threadStarted && !leaving) {
            // One that ended at the shutdown event has let go of the lock for good.
            if (thread.valid())
                WaitForSingleObject(thread.get(), INFINITE);
            thread.reset();
            wake.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            stop.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            readyEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            if (wake.valid() && stop.valid() && readyEvent.valid())
                thread.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, workerStackReservation, loop, this,
                                                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
            // Without its thread nothing is kept, and clients set up as usual; the next tick tries again.
            threadStarted = thread.valid();
            watchEngineClock([](void* keeper) { SetEvent(static_cast<ReadyConnectionKeeper*>(keeper)->wake.get()); },
                             this);
        }
    } else if (threadStarted) {
        SetEvent(stop.get());
    }
    if (threadStarted)
        SetEvent(wake.get());
}

void ReadyConnectionKeeper::drop()
{
    std::lock_guard<std::mutex> guard(lock);
    ++generation;
    // What the old server did says nothing of the new one: its first connection is made at once.
    retryMs = 0;
    retryAt = 0;
    if (threadStarted) {
        SetEvent(stop.get());
        SetEvent(wake.get());
    }
}

void ReadyConnectionKeeper::aimAt(const ProxySettings& server)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (settings == &server)
            return;
        settings = &server;
    }
    drop();
}

bool ReadyConnectionKeeper::take(ReadyProxy& taken, const ProxySettings& server)
{
    if (!on)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!threadStarted || settings != &server)
        return false;
    ULONGLONG time = now();
    lastClientAt = time;
    // One the server has ended, or one past its age, is the keeper's to replace, never a client's.
    bool fit = ready.socket.valid() && readyGeneration == generation && time - readyAt < mostReadyAgeMs
               && WaitForSingleObject(readyEvent.get(), 0) == WAIT_TIMEOUT;
    if (fit)
        taken = std::move(ready);
    // The next one is made at once; one that is not fit is looked at.
    SetEvent(wake.get());
    return fit;
}

void ReadyConnectionKeeper::served()
{
    std::lock_guard<std::mutex> guard(lock);
    retryMs = 0;
}

bool ReadyConnectionKeeper::stillWaiting() const
{
    char byte;
    int peeked = recv(ready.socket.get(), &byte, 1, MSG_PEEK);
    return peeked < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
}

void ReadyConnectionKeeper::putOffNextAttempt(ULONGLONG time)
{
    retryMs = retryMs == 0 ? firstRetryMs : std::min(retryMs * 2, mostRetryMs);
    retryAt = time + retryMs;
}

bool ReadyConnectionKeeper::makeOne(ReadyProxy& made)
{
    // A drop that came before this reset has changed the generation already, so the connection
    // made here would not be kept anyway.
    ResetEvent(stop.get());
    const ProxySettings* server;
    {
        std::lock_guard<std::mutex> guard(lock);
        server = settings;
    }
    SocksClient greeting(SocketHandle(), readyEvent.get(), stop.get(), greetingLimitMs, *server);
    SetUpResult result = greeting.greet();
    if (!result.succeeded())
        return false;
    made.socket = std::move(result.proxySocket);
    std::memcpy(made.host, result.proxyHost, sizeof made.host);
    made.port = result.proxyPort;
    return true;
}

unsigned __stdcall ReadyConnectionKeeper::loop(void* argument)
{
    static_cast<ReadyConnectionKeeper*>(argument)->run();
    return 0;
}

void ReadyConnectionKeeper::run()
{
    HANDLE waits[3] = {wake.get(), readyEvent.get(), shutdownEvent};
    for (;;) {
        DWORD waitMs = INFINITE;
        bool make = false;
        std::uint32_t makingFor = 0;
        SocketHandle dropped;  // closed once the lock is let go
        {
            std::lock_guard<std::mutex> guard(lock);
            if (leaving) {
                ready.socket.reset();
                return;
            }
            ULONGLONG time = now();
            bool wanted = on && time - lastClientAt < idleLimitMs;
            if (ready.socket.valid()) {
                bool current = readyGeneration == generation;
                bool endedByServer = !stillWaiting();
                if (!wanted || !current || time - readyAt >= mostReadyAgeMs || endedByServer)
                    dropped = std::move(ready.socket);
                else
                    waitMs = static_cast<DWORD>(
                        std::min(mostReadyAgeMs - (time - readyAt), idleLimitMs - (time - lastClientAt)));
                // A server that drops connections that wait is not sent new ones at once, over and
                // over. One for the settings before a change tells nothing of the new server, and
                // one closed while none is wanted is no longer the server's to end.
                if (endedByServer && current && wanted)
                    putOffNextAttempt(time);
            }
            if (!ready.socket.valid() && wanted) {
                if (time >= retryAt) {
                    make = true;
                    makingFor = generation;
                } else {
                    waitMs = static_cast<DWORD>(retryAt - time);
                }
            }
            making = make;
            ++lookCount;
        }
        dropped.reset();
        if (make) {
            ReadyProxy made;
            bool succeeded = makeOne(made);
            std::lock_guard<std::mutex> guard(lock);
            making = false;
            if (succeeded) {
                ++madeCount;
                if (on && makingFor == generation) {
                    ready = std::move(made);
                    readyAt = now();
                    readyGeneration = makingFor;
                }
            } else if (makingFor == generation) {
                // A greeting that a change of settings stopped is no failure of the new server's.
                putOffNextAttempt(now());
            }
            continue;
        }
        DWORD woke = WaitForMultipleObjects(3, waits, FALSE, waitMs);
        // At Exit, and should the wait fail, nothing is kept any more.
        if (woke == WAIT_OBJECT_0 + 2 || woke == WAIT_FAILED) {
            std::lock_guard<std::mutex> guard(lock);
            ready.socket.reset();
            on = false;
            threadStarted = false;
            return;
        }
    }
}

#ifdef QUILLOR_TEST_HOOKS
bool ReadyConnectionKeeper::busy()
{
    std::lock_guard<std::mutex> guard(lock);
    return ready.socket.valid() || making;
}
#endif
