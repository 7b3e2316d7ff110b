// The connections of a mapping while they are open.
#include "engine/open_connections.h"

#include "engine/mapping_event.h"

#include <algorithm>
#include <cstring>

namespace {

// Links a mapping's open connections in a list through which other threads read their figures and
// send them requests. The list holds only pointers, so a connection must be removed before it is
// destroyed. One lock guards the links and the server name, while counters, stage and requests are
// atomics read as the connection runs. A request is a bit and, once the connection waits, a set
// event; the connection's own thread then acts on it.
std::atomic<std::uint32_t> lastConnectionId{0};

}  // namespace

OpenConnection::OpenConnection(const sockaddr_storage* from) : id(++lastConnectionId), openedAt(eventTimeNow())
{
    if (from != nullptr) {
        clientAddress = *from;
        clientKnown = true;
    }
}

void OpenConnection::waitsOn(HANDLE clientEvent, HANDLE proxyEvent)
{
    // Set before wake, because ask reads alsoWake only after it has found wake set.
    alsoWake = proxyEvent;
    wake.store(clientEvent);
}

void OpenConnection::learnClient(SOCKET clientSocket)
{
    // Cleared before the lookup, so a request that arrives during it stays set for the next check.
    requests.fetch_and(static_cast<std::uint8_t>(~clientRequest));
    if (clientKnown.load())
        return;
    sockaddr_storage from = {};
    int size = sizeof from;
    // On failure the client stays unknown, and a later call can try again.
    if (getpeername(clientSocket, reinterpret_cast<sockaddr*>(&from), &size) != 0)
        return;
    // Written before clientKnown turns true, since client() reads it without a lock; after that it
    // is not written again.
    clientAddress = from;
    clientKnown.store(true);
}

void OpenConnection::learnClientIfAsked(SOCKET clientSocket)
{
    if (requests.load() & clientRequest)
        learnClient(clientSocket);
}

bool OpenConnection::client(sockaddr_storage& out) const
{
    if (!clientKnown.load())
        return false;
    out = clientAddress;
    return true;
}

void OpenConnections::add(OpenConnection& connection)
{
    std::lock_guard<std::mutex> guard(lock);
    connection.previous = last;
    connection.next = nullptr;
    (last != nullptr ? last->next : first) = &connection;
    last = &connection;
}

// The connection must be on the list: one with no neighbours is taken for the only one, and first
// and last both become null.
void OpenConnections::remove(OpenConnection& connection)
{
    std::lock_guard<std::mutex> guard(lock);
    (connection.previous != nullptr ? connection.previous->next : first) = connection.next;
    (connection.next != nullptr ? connection.next->previous : last) = connection.previous;
    connection.previous = connection.next = nullptr;
}

void OpenConnections::throughServer(OpenConnection& connection, const char* name)
{
    // figures copies the name under the same lock, so it never gets one half written.
    std::lock_guard<std::mutex> guard(lock);
    std::strncpy(connection.server, name, sizeof connection.server - 1);
    connection.server[sizeof connection.server - 1] = '\0';
}

void OpenConnections::ask(OpenConnection& connection, std::uint8_t request)
{
    // Stored before the event is read: either the thread sees the request once it has begun to
    // wait on its events, or this sees the event to set.
    connection.requests.fetch_or(request);
    // While wake is null the connection is not waiting yet, and the bit alone carries the request.
    if (HANDLE clientEvent = connection.wake.load()) {
        SetEvent(clientEvent);
        if (request == OpenConnection::closeRequest)
            SetEvent(connection.alsoWake);
    }
}

void OpenConnections::watch(bool on)
{
    if (!on) {
        --watchers;
        return;
    }
    // Raised before the walk, so the count already shows this watcher when a connection too late
    // for the walk is added.
    ++watchers;
    std::lock_guard<std::mutex> guard(lock);
    for (OpenConnection* connection = first; connection != nullptr; connection = connection->next)
        if (!connection->clientKnown.load())
            ask(*connection, OpenConnection::clientRequest);
}

std::vector<ConnectionFigures> OpenConnections::figures() const
{
    std::vector<ConnectionFigures> all;
    std::lock_guard<std::mutex> guard(lock);
    for (const OpenConnection* connection = first; connection != nullptr; connection = connection->next) {
        ConnectionFigures figures;
        figures.id = connection->id;
        figures.openedAt = connection->openedAt;
        figures.clientKnown = connection->client(figures.client);
        // The totals are read while the connection may still be relaying, so the two can be from
        // slightly different moments.
        figures.bytesOut = connection->bytesOut.load(std::memory_order_relaxed);
        figures.bytesIn = connection->bytesIn.load(std::memory_order_relaxed);
        figures.stage = connection->stage.load();
        figures.server = connection->server;
        all.push_back(figures);
    }
    return all;
}

// Gives how many connections were asked, not how many have closed; they may still be open on
// return. With 3 and 5 open, the ids 3, 3 and 9 give 1, as repeats count once and unknown ids are
// passed over.
int OpenConnections::askToClose(const std::vector<std::uint32_t>& ids)
{
    int asked = 0;
    std::lock_guard<std::mutex> guard(lock);
    for (OpenConnection* connection = first; connection != nullptr; connection = connection->next) {
        if (std::find(ids.begin(), ids.end(), connection->id) == ids.end())
            continue;
        ask(*connection, OpenConnection::closeRequest);
        ++asked;
    }
    return asked;
}
