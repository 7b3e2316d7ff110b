// Starts Windows Sockets for a test program and points the proxy settings at a closed port, so
// that any connection a loaded mapping takes in fails at once, on loopback.
#pragma once

#include "engine/proxy_settings.h"
#include "tests/support/loopback.h"
#include "tests/support/test_engine.h"

#include <gtest/gtest.h>

class ClosedProxyEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        startNetworkOnce();
        testEngine().proxySettings.setHost("127.0.0.1");
        testEngine().proxySettings.port = freeLoopbackPort();
    }
};

inline testing::Environment* const closedProxyEnvironment =
    testing::AddGlobalTestEnvironment(new ClosedProxyEnvironment);
