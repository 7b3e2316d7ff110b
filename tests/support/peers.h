// The real SOCKS5 servers that the test run starts, and routes through them.
#pragma once

#include "engine/port_mapping.h"
#include "engine/server_pool.h"
#include "persistence/settings_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

std::uint16_t dantePort();
std::uint16_t microsocksPort();
// A microsocks that asks for the user and password these give, made up for each test run.
std::uint16_t loginProxyPort();
std::string loginProxyUser();
std::string loginProxyPassword();
// Squid on both stacks: one port takes a CONNECT without a login, the other asks for Basic with
// the user and password these give, made up for each test run. Through either, a CONNECT to
// 127.0.0.2 is refused by its ACL (403).
std::uint16_t squidPort();
std::uint16_t squidLoginPort();
std::string squidUser();
std::string squidPassword();
// An echo server outside the test program, so its connections cost the program no threads.
std::uint16_t echoPort();

// Points the process-wide proxy settings at a loopback SOCKS5 server, with no login and remote
// names resolved here.
void useProxy(std::uint16_t proxyPort, const char* host = "127.0.0.1");
// The list as the program hands it on: the first server into the engine's own settings, then the
// whole list, with the server the mappings that take any use alone ("" for all in order).
void useServers(const std::vector<ListedServer>& servers, const std::string& pinned = "");

// What the user would set for a mapping on a free local port to 127.0.0.1:remotePort.
MappingValue loopbackMappingValue(std::uint16_t remotePort, const char* name = "");

// A mapping on a free local port to 127.0.0.1:remotePort; localPort receives the port.
std::unique_ptr<PortMapping> loopbackMapping(std::uint16_t remotePort, std::uint16_t& localPort,
                                             const char* address = "127.0.0.1");
