// The shutdown event ends every accept thread; connections already relaying go on until the
// engine ends, which closes them and waits for every thread it started.
#include "engine/engine.h"
#include "engine/port_mapping.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/process_threads.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace {

// Regression: connection threads were detached and deleted their own connections, and the
// keeper's thread was never joined, so nothing ended them before the process did. Here the
// servers are processes of their own, so every thread that comes and goes is the engine's; the
// test comes first in its program, before the test engine exists.
TEST(EngineEnd, ClosesTheConnectionsThatOutliveTheirMappingAndJoinsEveryThreadItStarted)
{
    startNetworkOnce();
    const int before = threadCount();
    Socket live;
    {
        Engine engine;
        engine.proxySettings.setHost("127.0.0.1");
        engine.proxySettings.port = dantePort();
        engine.readyConnection.keep(true);
        ASSERT_TRUE(waitUntil([&] { return engine.readyConnection.made() > 0; })) << "no connection was made ready";
        const std::uint16_t port = freeLoopbackPort();
        {
            PortMapping mapping(engine, "127.0.0.1", echoPort(), port);
            live = connectLoopback(port);
            char answer;
            ASSERT_TRUE(sendAll(live.get(), "a", 1));
            ASSERT_TRUE(receiveExactly(live.get(), &answer, 1)) << "the connection does not relay";
        }
        char answer;
        ASSERT_TRUE(sendAll(live.get(), "b", 1));
        ASSERT_TRUE(receiveExactly(live.get(), &answer, 1)) << "the connection ended with its mapping";
        engine.signalShutdown();
    }
    EXPECT_TRUE(endsWithoutData(live.get(), 5000)) << "the connection outlived the engine";
    EXPECT_EQ(threadCount(), before) << "a thread of the engine's outlived it";
}

TEST(Shutdown, EndsEveryAcceptThreadAndLeavesLiveConnectionsAlone)
{
    auto echo = startEchoServer();
    SocksScript good;
    good.relayTo = echo->port();
    ScriptedSocksServer proxy(good);
    useProxy(proxy.port());

    std::vector<std::unique_ptr<PortMapping>> mappings;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < 3; ++i) {
        std::uint16_t port;
        mappings.push_back(loopbackMapping(echo->port(), port));
        ports.push_back(port);
    }
    Socket live = connectLoopback(ports[0]);
    ASSERT_TRUE(sendAll(live.get(), "a", 1));
    char answer;
    ASSERT_TRUE(receiveExactly(live.get(), &answer, 1));
    // One more through a mapping of its own that has ended, so that a worker waits for the next
    // connection.
    std::uint16_t parkingPort;
    auto parking = loopbackMapping(echo->port(), parkingPort);
    {
        Socket done = connectLoopback(parkingPort);
        ASSERT_TRUE(sendAll(done.get(), "d", 1));
        ASSERT_TRUE(receiveExactly(done.get(), &answer, 1));
    }
    ASSERT_TRUE(waitUntil([] { return testEngine().workers.parkedCount() > 0; })) << "a worker parks after its connection";

    testEngine().signalShutdown();
    EXPECT_TRUE(waitUntil([] { return testEngine().workers.parkedCount() == 0; })) << "parked workers leave at Exit";

    // The listening sockets stay open until the mappings go, but nobody accepts any more:
    // a client's connect completes in the backlog and then waits for ever.
    for (std::uint16_t port : ports) {
        Socket late = connectLoopback(port);
        ASSERT_TRUE(late.valid());
        sendAll(late.get(), "b", 1);
        EXPECT_FALSE(receiveExactly(late.get(), &answer, 1, 1500)) << "no accept after shutdown";
    }
    EXPECT_EQ(mappings[0]->state->connectionCount.load(), 1);
    EXPECT_EQ(mappings[1]->state->connectionCount.load(), 0);

    ASSERT_TRUE(sendAll(live.get(), "c", 1));
    EXPECT_TRUE(receiveExactly(live.get(), &answer, 1)) << "the live connection keeps relaying";

    // Each destructor joins an accept thread that has already returned.
    mappings.clear();
}

}  // namespace
