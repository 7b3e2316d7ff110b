// A test of the main window on the test's own thread: a registry that starts and ends without
// Quillor's key, a SOCKS server nobody listens at, and the mappings the window shows.
#pragma once

#include "app/app_state.h"
#include "app/engine_events.h"
#include "app/running_mappings.h"
#include "app/server_tests.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/running_program.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"

#include <windows.h>

#include <gtest/gtest.h>

class MainWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        // Every change confirmed here is saved at once, into a registry that starts empty.
        deleteSettingsKey();
        // A client that a test lets in must not look up the default server's name.
        useProxy(freeLoopbackPort());
        appRunning = 1;
    }

    void TearDown() override
    {
        if (window && IsWindow(window))
            DestroyWindow(window);
        running.destroyAllMappings();
        deleteSettingsKey();
        // Nothing of a test's settings may reach the next one through the engine's own.
        running.applySettings(SettingsValue{});
    }

    // What the program gives its window: the mappings it runs, their events and the server tests.
    RunningMappings running{testEngine()};
    EngineEvents events{testEngine().eventLog};
    ServerTests serverTests;
    HWND window = nullptr;
};
