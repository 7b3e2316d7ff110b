// What happened to a mapping, as its Failed row and the list of recent events tell the user.
#pragma once

#include "engine/mapping_limits.h"
#include "engine/set_up_failure.h"
#include "engine/socket_address.h"

#include <cstdint>

enum class MappingEventKind : std::uint8_t {
    setUpFailed,     // a client's set-up failed; failure says why
    listenerFailed,  // the local port could not be opened; failure.error says why
    workingAgain,    // a mapping that had failed relays data again
    listening,       // a listener that could not open has opened
    closedByUser,    // the user closed a connection of the mapping; client says whose
    logNotWritten,   // the log on disk could not be written, for failure.error; of no mapping
    // A registry value could not be read at start and was copied aside, or could not be copied
    // for failure.error: remoteAddress holds the value's name, name the copy's; of no mapping.
    valueKept,
    clientRefused,   // a client whose address is not in the allowed list; client says which
    overClientLimit, // clients beyond the mapping's limit were closed; refused and limit say how many
    resumed,         // after sleep or a change of addresses, limit mappings were checked; of no mapping
    // A SOCKS server of the list failed a client for a reason of its own (failure) and is down
    // until it answers again: name holds its name, remoteAddress the name of the one the next
    // clients go to ("" where none is up); of no mapping.
    serverDown,
    // Such a server answered two probes in a row and is in use again: name holds its name.
    serverBack,
    // Windows' proxy setting reads as no proxy, since auto-detection found no setup script; of no
    // mapping, said once until the setting reads otherwise in between.
    windowsProxyDirect,
    // Windows' proxy setting's setup script could not be fetched or run (failure.error: WinHTTP's
    // error), so connections take what the setting gives without it; of no mapping.
    windowsProxyScriptFailed,
};

// The most of a name that an event shows; a longer one is cut, and shown as cut.
constexpr int shownNameLength = 64;

struct MappingEvent {
    // Whether the two say the same thing about the same mapping, time and count aside.
    bool sameAs(const MappingEvent& other) const;

    std::uint64_t when = 0;  // UTC, in 100 ns units since 1601, as GetSystemTimeAsFileTime gives it
    // Which line of the log it is, from 1 on, kept while the line counts repeats; 0 until logged.
    std::uint32_t serial = 0;
    int count = 1;           // how often it happened, each time within the repeat window of the last
    MappingEventKind kind = MappingEventKind::setUpFailed;
    SetUpFailure failure;
    std::uint32_t mappingId = 0;
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::uint16_t proxyPort = 0;
    bool proxyHostCut = false;       // the host was longer than proxyHost holds
    char remoteAddress[maxRemoteAddressLength + 1] = "";  // all a mapping's address holds
    // The mapping's name as it was when this happened, UTF-8; empty for a mapping without one.
    char name[maxMappingNameBytes + 1] = "";
    char proxyHost[shownNameLength + 1] = "";
    // The client of the connection the event is about, where it is about one.
    SocketAddressText client = "";
    // For overClientLimit: how many clients were closed since it was said last, and the limit.
    std::uint32_t refused = 0;
    std::uint32_t limit = 0;
};

// The time now, as MappingEvent::when holds it.
std::uint64_t eventTimeNow();
