// "Test" in "Server settings" and "Servers", as the program runs it.
#include "app/server_tests.h"

#include "engine/proxy_settings.h"
#include "engine/server_check.h"
#include "engine/text_field.h"
#include "engine/threads.h"

#include <process.h>

#include <algorithm>

struct ServerTests::Test {
    ~Test() { server.setLogin("", ""); }

    ServerTests* owner = nullptr;
    std::uint32_t number = 0;
    HWND window = nullptr;
    UINT message = 0;
    ProxySettings server;
    // Where an HTTP proxy is asked to connect.
    ServerTestTarget target;
    ServerTestAnswer answer;
    bool done = false;
    ThreadHandle thread;
};

ServerTests::ServerTests() : stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

ServerTests::~ServerTests()
{
    SetEvent(stop.get());
    for (const auto& test : tests)
        WaitForSingleObject(test->thread.get(), INFINITE);
}

std::uint32_t ServerTests::startTest(const ServerValue& typed, const ServerTestTarget& target, HWND window,
                                     UINT message)
{
    joinDone(0);
    auto test = std::make_unique<Test>();
    test->owner = this;
    test->window = window;
    test->message = message;
    test->server.setHost(typed.host.c_str());
    test->server.port = typed.port;
    test->server.setLogin(typed.user.c_str(), typed.password.c_str());
    test->server.kind = typed.kind;
    test->server.loginAtOnce = typed.loginAtOnce;
    test->server.windowsSignIn = typed.windowsSignIn;
    test->target = target;
    test->answer.withLogin = !typed.user.empty();
    test->answer.kind = typed.kind;
    test->answer.targetHost = target.host;
    test->answer.targetPort = target.port;
    Test& started = *test;
    {
        std::lock_guard<std::mutex> guard(lock);
        started.number = ++lastNumber;
        if (lastNumber == 0)
            started.number = ++lastNumber;
        tests.push_back(std::move(test));
    }
    started.thread.reset(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, workerStackReservation, run, &started, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
    if (!started.thread.valid()) {
        std::lock_guard<std::mutex> guard(lock);
        started.answer.failure = {SetUpFault::noSocket, 0, static_cast<int>(GetLastError())};
        started.done = true;
        PostMessageW(window, message, started.number, 0);
    }
    return started.number;
}

namespace {

// The one place the tests call the engine's check: the server as typed, and where a server that
// is asked to connect somewhere (an HTTP proxy, a SOCKS4a server, a direct connection) connects.
SetUpResult checkTyped(const ProxySettings& server, const ServerTestTarget& target, HANDLE stop)
{
    return checkServer(server, target.host.c_str(), target.port, stop);
}

}  // namespace

unsigned __stdcall ServerTests::run(void* argument)
{
    Test& test = *static_cast<Test*>(argument);
    SetUpResult result = checkTyped(test.server, test.target, test.owner->stop.get());
    test.server.setLogin("", "");
    {
        std::lock_guard<std::mutex> guard(test.owner->lock);
        test.answer.failure = result.failure;
        test.answer.proxyHostCut = copyCut(test.answer.proxyHost, result.proxyHost);
        test.answer.proxyPort = result.proxyPort;
        test.done = true;
    }
    // The dialog may be gone by now; the answer then waits for the next test or the end.
    PostMessageW(test.window, test.message, test.number, 0);
    return 0;
}

bool ServerTests::takeAnswer(std::uint32_t number, ServerTestAnswer& answer)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = std::find_if(tests.begin(), tests.end(), [&](const auto& test) { return test->number == number; });
        if (found == tests.end() || !(*found)->done)
            return false;
        answer = (*found)->answer;
    }
    joinDone(number);
    return true;
}

void ServerTests::joinDone(std::uint32_t taken)
{
    std::vector<std::unique_ptr<Test>> joined;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto kept = std::stable_partition(tests.begin(), tests.end(), [&](const auto& test) {
            return !test->done || (taken != 0 && test->number != taken);
        });
        joined.assign(std::make_move_iterator(kept), std::make_move_iterator(tests.end()));
        tests.erase(kept, tests.end());
    }
    // Each is done, so its thread ends at once, if it has not already.
    for (const auto& test : joined)
        if (test->thread.valid())
            WaitForSingleObject(test->thread.get(), INFINITE);
}
