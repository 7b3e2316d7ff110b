// What a mapping shares with its relayed connections: where they go and the figures they keep.
#include "engine/mapping_state.h"

#include <cstring>
#include <new>

// Makes, shares and frees the state that a mapping and its connections use together. It starts
// with one holder, and the release that takes the count from 1 to 0 deletes it. Target, name and
// server are fixed arrays that setters fill and readers copy out under targetLock, so no copy
// mixes two updates. The last failure has a lock of its own, so noting one does not hold up those
// readers.
MappingState* MappingState::create(EventLog& log, const char* address, std::uint16_t remotePort)
{
    return new (std::nothrow) MappingState(log, address, remotePort);
}

namespace {

// Raised before it is used, so the first state gets 1, and 0, the mappingId of an event about no
// mapping, stays free.
std::atomic<std::uint32_t> lastId{0};

}  // namespace

MappingState::MappingState(EventLog& log, const char* address, std::uint16_t remotePort)
    : id(++lastId), eventLog(log)
{
    // target has no initial values, so it is filled before create hands the state out.
    setTarget(address, remotePort);
}

void MappingState::release()
{
    // The last holder must see every write the others made before it frees the state.
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void MappingState::setTarget(const char* address, std::uint16_t remotePort)
{
    std::lock_guard<std::mutex> guard(targetLock);
    // An address of 300 characters gives length 253, and the terminator then goes to index 253,
    // the last of the array.
    std::size_t length = strnlen(address, maxAddressLength);
    std::memcpy(target.address, address, length);
    target.address[length] = '\0';
    target.remotePort = remotePort;
}

void MappingState::setName(const char* utf8)
{
    std::lock_guard<std::mutex> guard(targetLock);
    std::size_t length = strnlen(utf8, maxMappingNameBytes);
    std::memcpy(shownName, utf8, length);
    shownName[length] = '\0';
}

void MappingState::setServer(const char* utf8)
{
    std::lock_guard<std::mutex> guard(targetLock);
    std::size_t length = strnlen(utf8, maxMappingNameBytes);
    std::memcpy(serverName, utf8, length);
    serverName[length] = '\0';
}

void MappingState::readServer(NameText& server) const
{
    std::lock_guard<std::mutex> guard(targetLock);
    std::memcpy(server, serverName, sizeof serverName);
}

void MappingState::readName(NameText& name) const
{
    std::lock_guard<std::mutex> guard(targetLock);
    std::memcpy(name, shownName, sizeof shownName);
}

void MappingState::readTarget(AddressText& address, std::uint16_t& remotePort) const
{
    std::lock_guard<std::mutex> guard(targetLock);
    std::memcpy(address, target.address, sizeof target.address);
    remotePort = target.remotePort;
}

// A new failure replaces the one before, and failed stays true from then on.
void MappingState::noteFailure(const MappingEvent& event)
{
    std::lock_guard<std::mutex> guard(failureLock);
    failure = event;
    failed = true;
}

bool MappingState::lastFailure(MappingEvent& event) const
{
    std::lock_guard<std::mutex> guard(failureLock);
    // The caller's event is left untouched while there is no failure.
    if (failed)
        event = failure;
    return failed;
}
