// The last events of every mapping, kept in memory for the user to read: failures and recoveries.
#include "engine/event_log.h"

#include "engine/text_field.h"

#include <windows.h>

#include <cstring>

static_assert(sizeof MappingEvent::remoteAddress == sizeof(MappingState::AddressText),
              "an event holds all of a mapping's address");
static_assert(sizeof MappingEvent::name == sizeof(MappingState::NameText), "an event holds all of a mapping's name");

MappingEvent eventAbout(const MappingState& mapping, MappingEventKind kind)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = kind;
    event.mappingId = mapping.id;
    event.localPort = mapping.localPort.load();
    std::uint16_t remotePort;
    mapping.readTarget(event.remoteAddress, remotePort);
    event.remotePort = remotePort;
    mapping.readName(event.name);
    return event;
}

std::uint64_t eventTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

bool MappingEvent::sameAs(const MappingEvent& other) const
{
    return mappingId == other.mappingId && kind == other.kind && failure.fault == other.failure.fault
           && failure.replyCode == other.failure.replyCode && failure.error == other.failure.error
           && failure.serverKind == other.failure.serverKind && std::strcmp(failure.words, other.failure.words) == 0
           && localPort == other.localPort && remotePort == other.remotePort && proxyPort == other.proxyPort
           && proxyHostCut == other.proxyHostCut && std::strcmp(remoteAddress, other.remoteAddress) == 0
           && std::strcmp(name, other.name) == 0 && std::strcmp(proxyHost, other.proxyHost) == 0
           && std::strcmp(client, other.client) == 0 && refused == other.refused && limit == other.limit;
}

void EventLog::record(const MappingEvent& event)
{
    if (logQueue.isOpen() && event.kind != MappingEventKind::logNotWritten) {
        LogEntry entry;
        entry.event = event;
        logQueue.push(entry);
    }
    std::lock_guard<std::mutex> guard(lock);
    // The mapping's newest line, if it says the same and came within the window, counts this one
    // and moves up to be the newest.
    for (int back = size - 1; back >= 0; --back) {
        MappingEvent& line = lines[(oldest + back) % capacity];
        if (line.mappingId != event.mappingId)
            continue;
        if (!line.sameAs(event) || event.when < line.when || event.when - line.when > repeatWindow)
            break;
        MappingEvent counted = line;
        counted.when = event.when;
        ++counted.count;
        for (int later = back; later < size - 1; ++later)
            lines[(oldest + later) % capacity] = lines[(oldest + later + 1) % capacity];
        lines[(oldest + size - 1) % capacity] = counted;
        ++changes;
        return;
    }
    MappingEvent line = event;
    line.serial = ++lastSerial;
    if (size == capacity) {
        lines[oldest] = line;
        oldest = (oldest + 1) % capacity;
    } else {
        lines[(oldest + size++) % capacity] = line;
    }
    ++changes;
}

int EventLog::copyNewestFirst(MappingEvent* out) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < size; ++i)
        out[i] = lines[(oldest + size - 1 - i) % capacity];
    return size;
}

void EventLog::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    oldest = 0;
    size = 0;
    // Counted up, not reset, so a reader comparing versions notices the emptying.
    ++changes;
}

MappingEvent eventAbout(const MappingState& mapping, const SetUpResult& setUp, MappingEventKind kind)
{
    MappingEvent event = eventAbout(mapping, kind);
    event.failure = setUp.failure;
    // Where this connection was to go, as it read it: the mapping may have changed since.
    copyCut(event.remoteAddress, setUp.remoteAddress);
    event.remotePort = setUp.remotePort;
    event.proxyHostCut = copyCut(event.proxyHost, setUp.proxyHost);
    event.proxyPort = setUp.proxyPort;
    return event;
}

void recordSetUpFailure(MappingState& mapping, const MappingEvent& event)
{
    mapping.noteFailure(event);
    mapping.status = MappingStatus::Failed;
    mapping.eventLog.record(event);
}

void recordListenerFailure(MappingState& mapping, int error)
{
    MappingEvent event = eventAbout(mapping, MappingEventKind::listenerFailed);
    event.failure.error = error;
    mapping.noteFailure(event);
    mapping.eventLog.record(event);
}

void recordRecovery(const MappingState& mapping, MappingEventKind kind)
{
    mapping.eventLog.record(eventAbout(mapping, kind));
}

void recordClientRefused(const MappingState& mapping, const char* address)
{
    MappingEvent event = eventAbout(mapping, MappingEventKind::clientRefused);
    copyCut(event.client, address);
    mapping.eventLog.record(event);
}

void recordOverClientLimit(const MappingState& mapping, std::uint32_t refused, std::uint32_t limit)
{
    MappingEvent event = eventAbout(mapping, MappingEventKind::overClientLimit);
    event.refused = refused;
    event.limit = limit;
    mapping.eventLog.record(event);
}

void recordClosedByUser(const MappingState& mapping, const sockaddr* client)
{
    MappingEvent event = eventAbout(mapping, MappingEventKind::closedByUser);
    formatSocketAddress(client, event.client);
    mapping.eventLog.record(event);
}

void recordResumed(EventLog& log, std::uint32_t checked)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = MappingEventKind::resumed;
    event.limit = checked;
    log.record(event);
}

void recordWindowsProxyDirect(EventLog& log)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = MappingEventKind::windowsProxyDirect;
    log.record(event);
}

void recordWindowsProxyScriptFailed(EventLog& log, unsigned long error)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = MappingEventKind::windowsProxyScriptFailed;
    event.failure.error = static_cast<int>(error);
    log.record(event);
}

void recordLogNotWritten(EventLog& log, int error)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = MappingEventKind::logNotWritten;
    event.failure.error = error;
    log.record(event);
}

void recordValueKept(EventLog& log, const char* value, const char* copy, int error)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = MappingEventKind::valueKept;
    event.failure.error = error;
    copyCut(event.remoteAddress, value);
    copyCut(event.name, copy);
    log.record(event);
}
