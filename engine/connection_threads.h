// Threads for relayed connections: each connection has one to itself, and a thread whose
// connection ended waits a while to serve the next one instead of ending.
#pragma once

// Runs body(argument) on a thread of its own, one that finished an earlier body if one is
// waiting, a new one otherwise. False when no thread could be had; body is then not run.
bool runOnConnectionThread(unsigned(__stdcall* body)(void*), void* argument);
