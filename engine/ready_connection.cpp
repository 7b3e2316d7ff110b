// A connection to the SOCKS5 server made, greeted and logged in before any client needs it, kept
// by a thread of its own.
#include "engine/ready_connection.h"

#include "engine/network.h"
#include "engine/socks_client.h"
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

class Keeper {
public:
    void setOn(bool wanted);
    void drop();
    bool take(ReadyProxy& taken);
    void served();
    int made() const { return madeCount; }
    bool busy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return ready.socket.valid() || making;
    }
    int looks() const { return lookCount; }
    void wakeUp() const { SetEvent(wake.get()); }

private:
    static unsigned __stdcall loop(void* keeper);
    void run();
    // Whether the kept connection still waits for its CONNECT: the server has neither ended it
    // nor sent anything on it.
    bool stillWaiting() const;
    bool makeOne(ReadyProxy& made);
    // After an attempt that failed, or a connection the server ended, the next one waits.
    void putOffNextAttempt(ULONGLONG time);

    std::atomic<bool> on{false};  // read without the lock on every client's way in
    std::mutex lock;  // guards everything below but the events, which are made once
    bool threadStarted = false;
    ReadyProxy ready;
    ULONGLONG readyAt = 0;
    ULONGLONG lastClientAt = 0;
    // Grows at each drop: a connection made for an older value is never kept.
    std::uint32_t generation = 0;
    std::uint32_t readyGeneration = 0;
    ULONGLONG retryMs = 0;
    ULONGLONG retryAt = 0;
    std::atomic<int> madeCount{0};
    bool making = false;  // a greeting is under way
    std::atomic<int> lookCount{0};

    EventHandle wake;         // auto-reset: something changed, look again
    EventHandle stop;         // auto-reset: a greeting under way gives up
    EventHandle readyEvent;   // auto-reset: notices of the connection kept or being made
};

// Never destroyed: its thread may still be running while the process ends.
Keeper& keeper()
{
    static Keeper& one = *new Keeper;
    return one;
}

ULONGLONG now()
{
    return engineTickCount();
}

void Keeper::setOn(bool wanted)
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
        if (!threadStarted) {
            wake.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            stop.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            readyEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            uintptr_t thread = 0;
            if (wake.valid() && stop.valid() && readyEvent.valid())
                thread = _beginthreadex(nullptr, workerStackReservation, loop, this, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                        nullptr);
            // Without its thread nothing is kept, and clients set up as usual; the next tick tries again.
            threadStarted = thread != 0;
            watchEngineClock([] { keeper().wakeUp(); });
            if (threadStarted)
                CloseHandle(reinterpret_cast<HANDLE>(thread));
        }
    } else if (threadStarted) {
        SetEvent(stop.get());
    }
    if (threadStarted)
        SetEvent(wake.get());
}

void Keeper::drop()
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

bool Keeper::take(ReadyProxy& taken)
{
    if (!on)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!threadStarted)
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

void Keeper::served()
{
    std::lock_guard<std::mutex> guard(lock);
    retryMs = 0;
}

bool Keeper::stillWaiting() const
{
    char byte;
    int peeked = recv(ready.socket.get(), &byte, 1, MSG_PEEK);
    return peeked < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
}

void Keeper::putOffNextAttempt(ULONGLONG time)
{
    retryMs = retryMs == 0 ? firstRetryMs : std::min(retryMs * 2, mostRetryMs);
    retryAt = time + retryMs;
}

bool Keeper::makeOne(ReadyProxy& made)
{
    // A drop that came before this reset has changed the generation already, so the connection
    // made here would not be kept anyway.
    ResetEvent(stop.get());
    SocksClient greeting(SocketHandle(), readyEvent.get(), stop.get(), greetingLimitMs);
    SetUpResult result = greeting.greet();
    if (!result.succeeded())
        return false;
    made.socket = std::move(result.proxySocket);
    std::memcpy(made.host, result.proxyHost, sizeof made.host);
    made.port = result.proxyPort;
    return true;
}

unsigned __stdcall Keeper::loop(void* argument)
{
    static_cast<Keeper*>(argument)->run();
    return 0;
}

void Keeper::run()
{
    HANDLE waits[3] = {wake.get(), readyEvent.get(), shutdownEvent};
    for (;;) {
        DWORD waitMs = INFINITE;
        bool make = false;
        std::uint32_t makingFor = 0;
        SocketHandle dropped;  // closed once the lock is let go
        {
            std::lock_guard<std::mutex> guard(lock);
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

}  // namespace

void keepReadyConnection(bool on)
{
    keeper().setOn(on);
}

void dropReadyConnection()
{
    keeper().drop();
}

bool takeReadyConnection(ReadyProxy& taken)
{
    return keeper().take(taken);
}

void readyConnectionServed()
{
    keeper().served();
}

int readyConnectionsMade()
{
    return keeper().made();
}

#ifdef QUILLOR_TEST_HOOKS
bool readyKeeperBusy()
{
    return keeper().busy();
}

int readyKeeperLooks()
{
    return keeper().looks();
}
#endif
