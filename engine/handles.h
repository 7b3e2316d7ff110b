// Move-only owners of a socket, an event and a thread: each closes what it holds when it goes.
#pragma once

#include <winsock2.h>

template <typename Kind>
class OwnedHandle {
public:
    using Value = typename Kind::Value;

    OwnedHandle() = default;
    explicit OwnedHandle(Value value) : handle(value) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Value get() const { return handle; }
    bool valid() const { return handle != Kind::none; }
    // Gives the handle up without closing it.
    Value release()
    {
        Value given = handle;
        handle = Kind::none;
        return given;
    }
    // Closes the handle held, if any, and holds `value` instead.
    void reset(Value value = Kind::none)
    {
        if (handle != Kind::none)
            Kind::close(handle);
        handle = value;
    }

private:
    Value handle = Kind::none;
};

struct SocketKind {
    using Value = SOCKET;
    static constexpr SOCKET none = INVALID_SOCKET;
    static void close(SOCKET socket) { closesocket(socket); }
};

struct EventKind {
    using Value = HANDLE;
    static constexpr HANDLE none = nullptr;
    static void close(HANDLE event) { CloseHandle(event); }
};

// Closing the handle leaves the thread running: whoever started it waits for it first.
struct ThreadKind {
    using Value = HANDLE;
    static constexpr HANDLE none = nullptr;
    static void close(HANDLE thread) { CloseHandle(thread); }
};

using SocketHandle = OwnedHandle<SocketKind>;
using EventHandle = OwnedHandle<EventKind>;
using ThreadHandle = OwnedHandle<ThreadKind>;
