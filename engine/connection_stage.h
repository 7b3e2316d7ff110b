// Where a relayed connection is in its life, as the connections window shows it.
#pragma once

#include <cstdint>

enum class ConnectionStage : std::uint8_t {
    settingUp,  // the SOCKS5 exchange runs
    relaying,   // both ways are open
    closing,    // one way has ended, or the connection ends after a reset
};
