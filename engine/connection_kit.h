// What a relayed connection leaves for the next one on the same worker: the two events its relay
// waits on and a fresh socket towards the SOCKS5 server. Where every call into the system is dear,
// making these is a good part of a connection's set-up, and a kit made off the path spares the
// next client all of it.
#pragma once

#include "engine/handles.h"

struct ConnectionKit {
    // New events, not signalled; false when the system gave none.
    bool make();
    // Once the connection that used the kit has closed its sockets: no stale notice is left in
    // the events, and a socket towards the server waits unconnected.
    void readyForNext();

    EventHandle clientEvent;   // auto-reset
    EventHandle proxyEvent;    // auto-reset
    SocketHandle proxySocket;  // from openProxySocket and never connected, or none
    // Of proxySocket, and of the next one made: the family the SOCKS server was last reached by.
    int proxyFamily = AF_INET;
};
