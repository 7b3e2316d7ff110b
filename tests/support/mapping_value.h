// A mapping as the dialog hands one on, made in one line for the tests.
#pragma once

#include "persistence/settings_value.h"

#include <cstdint>
#include <string>

inline MappingValue mappingValue(const std::string& address, std::uint16_t remotePort, std::uint16_t localPort,
                                 const std::string& name = "", bool forwarding = true)
{
    MappingValue value;
    value.address = address;
    value.remotePort = remotePort;
    value.localPort = localPort;
    value.name = name;
    value.forwarding = forwarding;
    return value;
}
