// The one SOCKS5 server that every mapping's connections go through.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class ProxySettings {
public:
    static constexpr int maxHostLength = 255;
    using HostText = char[maxHostLength + 1];

    // Connection threads read the host while the UI thread may be replacing it.
    void copyHost(HostText& out) const;
    // Longer text is cut to maxHostLength characters.
    void setHost(const char* text);

    // Host order.
    std::atomic<std::uint16_t> port{3080};

private:
    mutable std::mutex hostLock;  // guards host
    HostText host = "socks";
};

extern ProxySettings proxySettings;
