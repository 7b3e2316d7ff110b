// The real SOCKS5 servers that the test run starts, and routes through them.
#include "tests/support/peers.h"

#include "engine/proxy_settings.h"
#include "tests/support/loopback.h"
#include "tests/support/test_engine.h"

#include <cstdlib>

namespace {

// Finds the outside servers through environment variables, and points the proxy settings and new
// port mappings at loopback ports. A variable that is not set gives port 0 or an empty string, and
// text that does not start with a number also gives 0.
std::uint16_t portFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? static_cast<std::uint16_t>(std::atoi(value)) : 0;
}

}  // namespace

std::uint16_t dantePort()
{
    return portFromEnvironment("QUILLOR_DANTE_PORT");
}

std::uint16_t microsocksPort()
{
    return portFromEnvironment("QUILLOR_MICROSOCKS_PORT");
}

std::uint16_t loginProxyPort()
{
    return portFromEnvironment("QUILLOR_LOGIN_PROXY_PORT");
}

std::string loginProxyUser()
{
    const char* value = std::getenv("QUILLOR_LOGIN_PROXY_USER");
    return value ? value : "";
}

std::string loginProxyPassword()
{
    const char* value = std::getenv("QUILLOR_LOGIN_PROXY_PASSWORD");
    return value ? value : "";
}

std::uint16_t squidPort()
{
    return portFromEnvironment("QUILLOR_SQUID_PORT");
}

std::uint16_t squidLoginPort()
{
    return portFromEnvironment("QUILLOR_SQUID_LOGIN_PORT");
}

std::string squidUser()
{
    const char* value = std::getenv("QUILLOR_SQUID_USER");
    return value ? value : "";
}

std::string squidPassword()
{
    const char* value = std::getenv("QUILLOR_SQUID_PASSWORD");
    return value ? value : "";
}

std::uint16_t echoPort()
{
    return portFromEnvironment("QUILLOR_ECHO_PORT");
}

void useProxy(std::uint16_t proxyPort, const char* host)
{
    testEngine().proxySettings.setHost(host);
    testEngine().proxySettings.port = proxyPort;
    testEngine().proxySettings.setLogin("", "");
    testEngine().proxySettings.remoteNames = false;
    testEngine().proxySettings.kind = ServerKind::socks5;
    testEngine().proxySettings.loginAtOnce = false;
    testEngine().proxySettings.windowsSignIn = false;
}

void useServers(const std::vector<ListedServer>& servers, const std::string& pinned)
{
    ProxySettings& first = testEngine().proxySettings;
    const ListedServer& listed = servers.front();
    first.port = listed.port;
    first.setHost(listed.host.c_str());
    first.setLogin(listed.user.c_str(), listed.password.c_str());
    first.remoteNames = listed.remoteNames;
    first.kind = listed.kind;
    first.loginAtOnce = listed.loginAtOnce;
    first.windowsSignIn = listed.windowsSignIn;
    testEngine().servers.setList(servers, pinned);
}

MappingValue loopbackMappingValue(std::uint16_t remotePort, const char* name)
{
    MappingValue value;
    value.address = "127.0.0.1";
    value.remotePort = remotePort;
    value.localPort = freeLoopbackPort();
    value.name = name;
    return value;
}

std::unique_ptr<PortMapping> loopbackMapping(std::uint16_t remotePort, std::uint16_t& localPort, const char* address)
{
    startNetworkOnce();
    localPort = freeLoopbackPort();
    return std::make_unique<PortMapping>(testEngine(), address, remotePort, localPort);
}
