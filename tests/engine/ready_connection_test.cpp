// A connection to the SOCKS server kept ready: made and greeted before any client, the same bytes
// on the wire, and a client served whatever became of it meanwhile.
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "engine/ready_connection.h"
#include "engine/test_hooks.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// In milliseconds, the unit the engine clock is advanced by below, so 10 * minute is 600000.
constexpr std::uint64_t minute = 60 * 1000;

// Plays one whole client: connects, sends the word and reads back exactly as many bytes. A failed
// connect, a short answer or different bytes all give false.
bool echoesThrough(std::uint16_t localPort, const std::string& word = "hello")
{
    Socket client = connectLoopback(localPort);
    std::string answer(word.size(), '\0');
    return client.valid() && sendAll(client.get(), word.data(), word.size())
           && receiveExactly(client.get(), answer.data(), answer.size()) && answer == word;
}

Bytes connectRequestTo(std::uint16_t port)
{
    return {5, 1, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF)};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The engine's clock, run on in steps whenever the keeper neither holds nor makes a connection and
// has looked at the last step, so that minutes of its waits pass in seconds while each connection
// still lives its real time and no step is taken before the keeper has seen the one before.
class SteppedClock {
public:
    explicit SteppedClock(const ScriptedSocksServer& watched) : server(watched), start(engineTickCount()) {}

    // Runs until the condition holds or the engine's time has passed span; false when the real
    // time allowed ran out first.
    bool runUntil(const std::function<bool()>& condition, std::uint64_t span, unsigned realLimitMs = 120000)
    {
        const ULONGLONG realStart = GetTickCount64();
        for (;;) {
            note();
            if (condition() || engineTickCount() - start >= span)
                return true;
            if (GetTickCount64() - realStart > realLimitMs)
                return false;
            if (server.endedConnections() == server.connections() && !testEngine().readyConnection.busy()) {
                const int looks = testEngine().readyConnection.looks();
                advanceEngineClock(stepMs);
                if (!waitUntil([&] { return testEngine().readyConnection.looks() > looks; }, 10000))
                    return false;
            }
            Sleep(1);
        }
    }

    // When each connection the server got came, in engine milliseconds since the start.
    const std::vector<std::uint64_t>& connectionTimes()
    {
        note();
        return times;
    }

private:
    static constexpr std::uint64_t stepMs = 250;

    void note()
    {
        while (static_cast<int>(times.size()) < server.connections())
            times.push_back(engineTickCount() - start);
    }

    const ScriptedSocksServer& server;
    const std::uint64_t start;
    std::vector<std::uint64_t> times;
};

class ReadyConnection : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        echo = startEchoServer();
    }
    void TearDown() override
    {
        testEngine().readyConnection.keep(false);
        // The one kept goes before the server that holds it.
        if (proxy) {
            EXPECT_TRUE(waitUntil([&] { return proxy->endedConnections() == proxy->connections(); }))
                << "the connection kept ready is closed once the box is unticked";
        }
    }

    // A scripted server that relays to the echo server, as the settings' SOCKS server: on
    // 127.0.0.1, or at ::1 for AF_INET6.
    void startProxy(SocksScript script = {}, int family = AF_INET)
    {
        script.relayTo = echo->port();
        proxy = std::make_unique<ScriptedSocksServer>(script, family);
        useProxy(proxy->port(), family == AF_INET6 ? "::1" : "127.0.0.1");
    }

    // Ticks the box and waits for the first connection made ready, as the next client finds it.
    void tickTheBox()
    {
        const int before = testEngine().readyConnection.made();
        testEngine().readyConnection.keep(true);
        ASSERT_TRUE(waitUntil([&] { return testEngine().readyConnection.made() > before; })) << "no connection was made ready";
    }

    // Declared before the proxy, so destroyed after it: the proxy relays to this server.
    std::unique_ptr<LoopbackServer> echo;
    std::unique_ptr<ScriptedSocksServer> proxy;
};

TEST_F(ReadyConnection, IsGreetedBeforeAnyClientAndAClientThenSendsOnlyItsConnect)
{
    startProxy();
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    ASSERT_EQ(proxy->firstRequest(), Bytes({5, 1, 0})) << "the greeting arrives before any client";
    ASSERT_EQ(proxy->connections(), 1);

    EXPECT_TRUE(echoesThrough(localPort));
    // The same first connection is read again: its greeting is now followed by the client's
    // CONNECT, with no second greeting between them.
    EXPECT_EQ(proxy->firstRequest(), concat({5, 1, 0}, connectRequestTo(echo->port())))
        << "the same bytes as without it, in the same order, on one connection";
    EXPECT_TRUE(waitUntil([&] { return proxy->connections() == 2; })) << "the next one is made right after";
    // Two connections but one CONNECT: the replacement has asked for no remote yet.
    EXPECT_EQ(proxy->connectRequests().size(), 1u);
}

TEST_F(ReadyConnection, IsMadeAndTakenTheSameWayAtAServerOnIpv6)
{
    startProxy({}, AF_INET6);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    ASSERT_EQ(proxy->firstRequest(), Bytes({5, 1, 0})) << "the greeting arrives before any client";

    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(proxy->firstRequest(), concat({5, 1, 0}, connectRequestTo(echo->port())))
        << "the client took the one made ready";
    EXPECT_TRUE(waitUntil([&] { return proxy->connections() == 2; })) << "the next one is made right after";
}

TEST_F(ReadyConnection, LogsInWhereTheServerAsksBeforeAnyClient)
{
    SocksScript login;
    login.methodReply = {5, 2};
    startProxy(login);
    testEngine().proxySettings.setLogin("alice", "s3cret");
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    const Bytes greetingAndLogin = {5, 2, 0, 2, 1, 5, 'a', 'l', 'i', 'c', 'e', 6, 's', '3', 'c', 'r', 'e', 't'};
    EXPECT_EQ(proxy->firstRequest(), greetingAndLogin) << "the login comes before any client";

    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(proxy->firstRequest(), concat(greetingAndLogin, connectRequestTo(echo->port())));
}

struct StaleReady {
    const char* name;
    SocksScript script;
};

// Adds only the parameter interface, because the fixture already derives from testing::Test and
// TestWithParam would bring in a second copy of it.
class StaleReadyConnection : public ReadyConnection, public testing::WithParamInterface<StaleReady> {};

TEST_P(StaleReadyConnection, LeavesTheClientServedByAFreshSetUp)
{
    startProxy(GetParam().script);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    // Only a server that closes on a timer ends the connection before a client comes. In the other
    // case there is no end to wait for until the first CONNECT.
    if (GetParam().script.closeUnusedAfterMs != 0) {
        ASSERT_TRUE(waitUntil([&] { return proxy->endedConnections() >= 1; })) << "the server drops the idle one";
    }

    // The first client is the one to meet the stale connection; the later ones show that the
    // mapping goes on serving.
    for (int client = 0; client < 5; ++client)
        EXPECT_TRUE(echoesThrough(localPort)) << "client " << client;
    EXPECT_NE(mapping->state->status.load(), MappingStatus::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    WhateverTheServerDidWithIt, StaleReadyConnection,
    testing::Values(StaleReady{"ClosedByTheServerWhileUnused",
                               [] {
                                   SocksScript script;
                                   script.closeUnusedAfterMs = 200;
                                   return script;
                               }()},
                    StaleReady{"EndedByTheServerWhenUsed",
                               [] {
                                   SocksScript script;
                                   script.endFirstConnectRequest = true;
                                   return script;
                               }()}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ReadyConnection, IsReplacedOnce20SecondsOldAndNoneIsKeptAfter10MinutesWithoutAClient)
{
    startProxy();
    const int before = testEngine().readyConnection.made();
    testEngine().readyConnection.keep(true);
    ASSERT_TRUE(waitUntil([&] { return testEngine().readyConnection.made() == before + 1; })) << "no ready connection was made";

    advanceEngineClock(21 * 1000);
    EXPECT_TRUE(waitUntil([&] { return proxy->endedConnections() == 1 && proxy->connections() == 2; }))
        << "an old one is closed and a new one made";
    ASSERT_TRUE(waitUntil([&] { return testEngine().readyConnection.made() == before + 2; }))
        << "no second ready connection was made";

    advanceEngineClock(10 * minute);
    EXPECT_TRUE(waitUntil([&] { return proxy->endedConnections() == 2; })) << "an idle user holds nothing open";
    EXPECT_EQ(proxy->connections(), 2) << "and no new one is made";

    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    EXPECT_TRUE(echoesThrough(localPort)) << "the next client sets up as usual";
    EXPECT_TRUE(waitUntil([&] { return proxy->connections() == 4; })) << "and one is kept ready again after it";
}

TEST_F(ReadyConnection, ANewServerOrLoginDropsTheOneKeptAtOnce)
{
    startProxy();
    testEngine().readyConnection.keep(true);
    ASSERT_TRUE(waitUntil([&] { return proxy->connections() == 1; })) << "the SOCKS server never got a connection";

    ScriptedSocksServer other(SocksScript{});
    useProxy(other.port());
    testEngine().readyConnection.drop();
    EXPECT_TRUE(waitUntil([&] { return proxy->endedConnections() == 1; })) << "the old server's is closed";
    EXPECT_TRUE(waitUntil([&] { return other.connections() == 1; })) << "the new server gets one";
    EXPECT_EQ(proxy->connections(), 1);

    testEngine().readyConnection.keep(false);
    EXPECT_TRUE(waitUntil([&] { return other.endedConnections() == 1; }))
        << "the other server's connection was never ended";
}

// Regression: every greeting that succeeded set the wait back to nothing, so a server that closes
// unused connections got a new one every second and a half for the whole ten minutes.
TEST_F(ReadyConnection, AServerThatClosesUnusedOnesGetsFewerEachMinuteUpToOneAMinute)
{
    SocksScript closing;
    closing.closeUnusedAfterMs = 500;
    startProxy(closing);
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    SteppedClock clock(*proxy);
    ASSERT_TRUE(clock.runUntil([] { return false; }, 5 * minute)) << "five minutes did not pass within two";

    const std::vector<std::uint64_t>& times = clock.connectionTimes();
    std::vector<int> perMinute(5, 0);
    for (std::uint64_t at : times)
        if (at < 5 * minute)
            ++perMinute[at / minute];
    // Waits of 1, 2, 4, 8, 16 and 32 s fit in the first minute, and from then on each is 60 s.
    EXPECT_EQ(perMinute, (std::vector<int>{6, 1, 1, 1, 1})) << "at " << testing::PrintToString(times) << " ms";
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::uint64_t wait = std::min<std::uint64_t>(1000ull << std::min<std::size_t>(i - 1, 6), minute);
        ASSERT_GE(times[i] - times[i - 1], wait) << "connection " << i << " came before its wait was over";
    }
}

TEST_F(ReadyConnection, AClientServedOnOneStartsTheWaitsAgainFromASecond)
{
    SocksScript closing;
    closing.closeUnusedAfterMs = 1500;
    startProxy(closing);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    const int before = testEngine().readyConnection.made();
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    SteppedClock clock(*proxy);
    // Three closed unused: the wait after the next one would be 8 s.
    ASSERT_TRUE(clock.runUntil([&] { return testEngine().readyConnection.made() == before + 4; }, 5 * minute));
    ASSERT_EQ(testEngine().readyConnection.made(), before + 4) << "the fourth was not made within five minutes";

    EXPECT_TRUE(echoesThrough(localPort));
    ASSERT_EQ(proxy->connectRequests().size(), 1u);
    // The one made after the client is closed unused; the wait after it is the first again.
    ASSERT_TRUE(clock.runUntil([&] { return proxy->connections() == 6; }, 5 * minute));
    const std::vector<std::uint64_t>& times = clock.connectionTimes();
    ASSERT_EQ(times.size(), 6u);
    EXPECT_LT(times[5] - times[4], 6000u) << "the wait went on doubling after a client was served";
}

// Regression: a change of server waited out the back-off that the old one's failures had built.
TEST_F(ReadyConnection, ANewServerGetsOneAtOnceWhateverTheOldOneFailed)
{
    SocksScript refusing;
    refusing.methodReply = {};
    startProxy(refusing);
    testEngine().readyConnection.keep(true);
    SteppedClock clock(*proxy);
    // Seven failed greetings: the next wait is a minute.
    ASSERT_TRUE(clock.runUntil([&] { return proxy->endedConnections() == 7; }, 10 * minute));
    ASSERT_EQ(proxy->endedConnections(), 7);

    ScriptedSocksServer other(SocksScript{});
    useProxy(other.port());
    testEngine().readyConnection.drop();
    // The clock runs at its own pace from here: the old wait would take a minute of it.
    EXPECT_TRUE(waitUntil([&] { return other.connections() == 1; }, 10000))
        << "the new server waited for the old one's back-off";
    testEngine().readyConnection.keep(false);
    EXPECT_TRUE(waitUntil([&] { return other.endedConnections() == 1; }))
        << "the other server's connection was never ended";
}

// Regression: a kept connection whose events could not be moved to the client's set-up was taken
// for one that had sent its CONNECT, and the client's bytes went to the server as the request.
TEST_F(ReadyConnection, OneThatCannotBeWatchedLeavesTheClientToAFreshSetUp)
{
    startProxy();
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    ASSERT_NO_FATAL_FAILURE(tickTheBox());
    injectFaults(FaultPoint::readyEventSelect, 1);
    EXPECT_TRUE(echoesThrough(localPort));
    injectFaults(FaultPoint::readyEventSelect, 0);
    ASSERT_EQ(proxy->connectRequests().size(), 1u);
    EXPECT_EQ(proxy->connectRequests()[0], connectRequestTo(echo->port()));
    EXPECT_NE(mapping->state->status.load(), MappingStatus::Failed);
}

TEST_F(ReadyConnection, ABurstTakesItForOneClientAndSetsUpTheRestAsUsual)
{
    startProxy();
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    ASSERT_NO_FATAL_FAILURE(tickTheBox());

    constexpr int clients = 30;
    std::vector<Socket> burst;
    // All clients connect before any sends, so their set-ups overlap. Each then sends its own
    // word, which would expose an answer delivered to the wrong client.
    for (int i = 0; i < clients; ++i)
        burst.push_back(connectLoopback(localPort));
    for (int i = 0; i < clients; ++i) {
        const std::string word = "client" + std::to_string(i);
        ASSERT_TRUE(sendAll(burst[i].get(), word.data(), word.size()));
        std::string answer(word.size(), '\0');
        EXPECT_TRUE(receiveExactly(burst[i].get(), answer.data(), answer.size()) && answer == word) << word;
    }
    // One CONNECT per client, 30 in all: the one that took the ready connection sends its own too,
    // and replacements add none.
    EXPECT_EQ(proxy->connectRequests().size(), static_cast<std::size_t>(clients));
}

TEST_F(ReadyConnection, UntickedNothingGoesToTheServerBeforeAClient)
{
    startProxy();
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(proxy->connections(), 1);
    EXPECT_EQ(proxy->firstRequest(), concat({5, 1, 0}, connectRequestTo(echo->port())));
}

struct RealServer {
    const char* name;
    std::uint16_t (*port)();
    bool withLogin;
    const char* host = "127.0.0.1";
};

class ReadyThroughARealServer : public testing::TestWithParam<RealServer> {
protected:
    void TearDown() override { testEngine().readyConnection.keep(false); }
};

TEST_P(ReadyThroughARealServer, RelaysEveryByteForAHundredClientsInARow)
{
    startNetworkOnce();
    auto echo = startEchoServer();
    useProxy(GetParam().port(), GetParam().host);
    if (GetParam().withLogin)
        testEngine().proxySettings.setLogin(loginProxyUser().c_str(), loginProxyPassword().c_str());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    const int before = testEngine().readyConnection.made();
    testEngine().readyConnection.keep(true);
    ASSERT_TRUE(waitUntil([&] { return testEngine().readyConnection.made() > before; })) << "no ready connection was made again";

    const Bytes payload = patternBytes(16 * 1024, 51);
    for (int client = 0; client < 100; ++client) {
        Socket socket = connectLoopback(localPort);
        Bytes echoed(payload.size());
        ASSERT_TRUE(sendAll(socket.get(), payload.data(), payload.size())
                    && receiveExactly(socket.get(), echoed.data(), echoed.size()))
            << "client " << client;
        ASSERT_EQ(echoed, payload) << "client " << client;
    }
    EXPECT_GT(testEngine().readyConnection.made(), before + 50) << "most clients took one made ready";
    EXPECT_NE(mapping->state->status.load(), MappingStatus::Failed);
}

INSTANTIATE_TEST_SUITE_P(BoxTicked, ReadyThroughARealServer,
                         testing::Values(RealServer{"Microsocks", microsocksPort, false},
                                         RealServer{"Dante", dantePort, false},
                                         RealServer{"DanteOverIpv6", dantePort, false, "::1"},
                                         RealServer{"MicrosocksWithALogin", loginProxyPort, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
