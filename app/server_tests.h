// "Test" in "Server settings" and "Servers", as the program runs it: each test on a thread of this
// object's, which it joins; what a test found kept as a value until the dialog takes it.
#pragma once

#include "engine/handles.h"
#include "ui/server_tester.h"

#include <memory>
#include <mutex>
#include <vector>

class ServerTests final : public ServerTester {
public:
    ServerTests();
    // Stops the tests under way and waits for their threads.
    ~ServerTests();
    ServerTests(const ServerTests&) = delete;
    ServerTests& operator=(const ServerTests&) = delete;

    std::uint32_t startTest(const ServerValue& typed, const ServerTestTarget& target, HWND window,
                            UINT message) override;
    bool takeAnswer(std::uint32_t test, ServerTestAnswer& answer) override;

private:
    struct Test;
    static unsigned __stdcall run(void* test);
    // Joins the tests that are done and whose answers nobody waits for any more: the one taken,
    // or all that are done when a new one starts.
    void joinDone(std::uint32_t taken);

    EventHandle stop;  // manual-reset: set as the object goes, and every check gives up
    std::mutex lock;   // guards tests, lastNumber, and each test's answer and done
    std::vector<std::unique_ptr<Test>> tests;
    std::uint32_t lastNumber = 0;
};
