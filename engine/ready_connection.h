// A connection to the SOCKS5 server made, greeted and logged in before any client needs it, so
// that a client's set-up is its CONNECT alone: one round trip instead of three or four.
#pragma once

#include "engine/handles.h"
#include "engine/proxy_settings.h"
#include "engine/socks_client.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

// Keeps the connection on a thread of its own, which it joins when it goes; the thread also ends
// at the shutdown event.
class ReadyConnectionKeeper {
public:
    // Greets the server of the settings given, as they are at each greeting.
    ReadyConnectionKeeper(const ProxySettings& settings, HANDLE shutdownEvent);
    ~ReadyConnectionKeeper();
    ReadyConnectionKeeper(const ReadyConnectionKeeper&) = delete;
    ReadyConnectionKeeper& operator=(const ReadyConnectionKeeper&) = delete;

    // On, one connection is kept ready from now on; off, the one kept is closed and none is made.
    void keep(bool on);
    // The server's address, port or login has changed: the connection kept is closed at once, and
    // one for the settings as they are now is made.
    void drop();
    // Keeps the connection for this server from now on, of a list of several: the first in order
    // that is up. A change drops the one kept, as drop() does.
    void aimAt(const ProxySettings& server);
    // The kept connection, if one is ready for the settings as they are and for that server;
    // false when none is, and the client sets up as usual. Either way the next one is made:
    // nothing waits for it.
    bool take(ReadyProxy& taken, const ProxySettings& server);
    // A client's CONNECT on a connection taken from here was answered: keeping one is worth it, and
    // after the next that the server ends unused the wait starts again from its first.
    void served();
    // How many connections have been made ready since the start, for a look from outside.
    int made() const { return madeCount; }

#ifdef QUILLOR_TEST_HOOKS
    // Whether the keeper holds a connection or is making one, and how often it has looked at its
    // rules since the start: what a test that moves the engine's clock on waits for between moves.
    bool busy();
    int looks() const { return lookCount; }
#endif

private:
    static unsigned __stdcall loop(void* keeper);
    void run();
    // Whether the kept connection still waits for its CONNECT: the server has neither ended it
    // nor sent anything on it.
    bool stillWaiting() const;
    bool makeOne(ReadyProxy& made);
    // After an attempt that failed, or a connection the server ended, the next one waits.
    void putOffNextAttempt(ULONGLONG time);

    const ProxySettings* settings;  // guarded by lock; the connection made is for it
    const HANDLE shutdownEvent;
    std::atomic<bool> on{false};  // read without the lock on every client's way in
    std::mutex lock;  // guards everything below but the events, which are made once
    bool threadStarted = false;
    bool leaving = false;  // set once, as the keeper goes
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

    EventHandle wake;        // auto-reset: something changed, look again
    EventHandle stop;        // auto-reset: a greeting under way gives up
    EventHandle readyEvent;  // auto-reset: notices of the connection kept or being made
    // Joined before another is started, and as the keeper goes.
    ThreadHandle thread;
};
