// The one SOCKS5 server that every mapping's connections go through.
#include "engine/proxy_settings.h"

#include <cstring>

ProxySettings proxySettings;

void ProxySettings::copyHost(HostText& out) const
{
    std::lock_guard<std::mutex> guard(hostLock);
    std::memcpy(out, host, sizeof host);
}

void ProxySettings::setHost(const char* text)
{
    std::lock_guard<std::mutex> guard(hostLock);
    std::size_t length = strnlen(text, maxHostLength);
    std::memcpy(host, text, length);
    host[length] = '\0';
}
