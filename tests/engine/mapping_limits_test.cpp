// A mapping's limits: connections idle past its idle limit are closed in order, and clients past
// its most at once are closed at accept, said once a minute with how many.
#include "engine/event_log.h"
#include "engine/idle_limit.h"
#include "engine/log_queue.h"
#include "engine/port_mapping.h"
#include "engine/test_hooks.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

TEST(IdleLimit, ExactlyAtTheLimitIsNotPastItAndOneMillisecondMoreIs)
{
    const struct {
        std::uint64_t quietMs;
        std::uint32_t minutes;
        bool past;
    } cases[] = {
        {60000, 1, false},        {60001, 1, true},        {59999, 1, false},
        {86400000, 1440, false},  {86400001, 1440, true},  {~0ull, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pastIdleLimit(c.quietMs, c.minutes), c.past) << c.quietMs << " ms against " << c.minutes << " min";
}

TEST(IdleLimit, ABytesAnyWayAtEachLookKeepsItFromIdle)
{
    IdleWatch watch(0);
    // Bytes one way only still move the total, look after look.
    EXPECT_FALSE(watch.pastLimit(10, 50000, 1));
    EXPECT_FALSE(watch.pastLimit(11, 100000, 1));
    EXPECT_FALSE(watch.pastLimit(12, 150000, 1));
    EXPECT_FALSE(watch.pastLimit(12, 210000, 1)) << "exactly a minute after the last byte";
    EXPECT_TRUE(watch.pastLimit(12, 210001, 1));
}

std::vector<LogEntry> loggedEnds()
{
    std::vector<LogEntry> ends;
    LogEntry entries[16];
    int lost = 0;
    for (int taken; (taken = testEngine().logQueue.take(entries, 16, lost)) > 0;)
        for (int i = 0; i < taken; ++i)
            if (entries[i].kind == LogEntry::Kind::connectionEnded)
                ends.push_back(entries[i]);
    return ends;
}

bool echoes(SOCKET client, char byte)
{
    char back = 0;
    return sendAll(client, &byte, 1) && receiveExactly(client, &back, 1, 10000) && back == byte;
}

class MappingLimits : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        testEngine().eventLog.clear();
        ASSERT_TRUE(testEngine().logQueue.open(64));
        echo = startEchoServer();
        SocksScript script;
        script.relayTo = echo->port();
        server = std::make_unique<ScriptedSocksServer>(script);
        useProxy(server->port());
        mapping = loopbackMapping(echo->port(), localPort);
    }
    void TearDown() override { testEngine().logQueue.close(); }

    std::unique_ptr<LoopbackServer> echo;
    std::unique_ptr<ScriptedSocksServer> server;
    std::unique_ptr<PortMapping> mapping;
    std::uint16_t localPort = 0;
};

// The relay looks at its idle limit each time its wait of 5 s passes with nothing to do. Through
// Dante, which connects where each mapping asks: the busy one to a server that only reads.
TEST_F(MappingLimits, AConnectionIdlePastItsLimitIsClosedInOrderWhileOneBusyOneWayIsNot)
{
    ASSERT_NE(dantePort(), 0) << "the test run starts danted and exports its port";
    useProxy(dantePort());
    // Reads until the end, however long a pause between bytes lasts.
    auto sink = std::make_unique<LoopbackServer>([](Socket& client) {
        char bytes[64];
        for (int received; (received = recv(client.get(), bytes, sizeof bytes, 0)) != 0;)
            if (received < 0 && WSAGetLastError() != WSAETIMEDOUT)
                return;
    });
    std::uint16_t busyPort = 0;
    auto busyMapping = loopbackMapping(sink->port(), busyPort);
    mapping->state->idleMinutes = 1;
    busyMapping->state->idleMinutes = 1;
    Socket quiet = connectLoopback(localPort);
    ASSERT_TRUE(echoes(quiet.get(), 'q'));
    Socket busy = connectLoopback(busyPort);
    char byte = 'b';
    ASSERT_TRUE(sendAll(busy.get(), &byte, 1));
    ASSERT_TRUE(waitUntil([&] { return busyMapping->state->bytesOut.load() == 1; })) << "the busy one did not relay";
    loggedEnds();

    // Some 50 s of the engine's clock (45 s moved on, and the real time) between one byte and the
    // next on the busy one, and a look of the relay's after each: never a minute without a byte
    // there, while the quiet one has none for far longer.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(sendAll(busy.get(), &byte, 1));
        Sleep(5500);
        advanceEngineClock(45000);
    }
    EXPECT_EQ(mapping->state->connectionCount.load(), 0) << "the idle connection was not closed";
    EXPECT_EQ(busyMapping->state->connectionCount.load(), 1) << "the connection busy one way was closed";
    EXPECT_TRUE(endsWithoutData(quiet.get(), 5000)) << "the idle client did not see an orderly end";
    std::vector<LogEntry> ends;
    EXPECT_TRUE(waitUntil([&] {
        for (const LogEntry& end : loggedEnds())
            ends.push_back(end);
        return !ends.empty();
    }, 5000));
    ASSERT_EQ(ends.size(), 1u) << "the busy one ended too";
    EXPECT_EQ(ends[0].ending, ConnectionEnding::idle);
    EXPECT_EQ(ends[0].event.limit, 1u) << "the log would not say for how long";
    EXPECT_TRUE(sendAll(busy.get(), &byte, 1));
    EXPECT_TRUE(waitUntil([&] { return busyMapping->state->bytesOut.load() == 6; })) << "the busy one stopped relaying";
}

std::vector<MappingEvent> overLimitEvents()
{
    std::vector<MappingEvent> lines(EventLog::capacity);
    lines.resize(static_cast<std::size_t>(testEngine().eventLog.copyNewestFirst(lines.data())));
    std::erase_if(lines, [](const MappingEvent& line) { return line.kind != MappingEventKind::overClientLimit; });
    return lines;
}

TEST_F(MappingLimits, AClientPastTheMostIsClosedWithoutAByteAndSaidOnceAMinuteWithHowMany)
{
    mapping->state->mostClients = 2;
    Socket first = connectLoopback(localPort), second = connectLoopback(localPort);
    // Exactly at the limit both are relayed.
    ASSERT_TRUE(echoes(first.get(), '1'));
    ASSERT_TRUE(echoes(second.get(), '2'));
    // One past it is not.
    Socket third = connectLoopback(localPort);
    ASSERT_TRUE(third.valid());
    EXPECT_TRUE(endsWithoutData(third.get())) << "a client past the limit was relayed";
    EXPECT_EQ(server->connections(), 2) << "a client past the limit reached the SOCKS server";
    ASSERT_TRUE(waitUntil([] { return overLimitEvents().size() == 1; })) << "the refusal was not said";
    EXPECT_EQ(overLimitEvents()[0].refused, 1u);
    EXPECT_EQ(overLimitEvents()[0].limit, 2u);

    // Within the minute the refused are counted, not said.
    for (int i = 0; i < 5; ++i) {
        Socket more = connectLoopback(localPort);
        EXPECT_TRUE(endsWithoutData(more.get()));
    }
    EXPECT_EQ(overLimitEvents().size(), 1u);
    advanceEngineClock(60000);
    Socket later = connectLoopback(localPort);
    EXPECT_TRUE(endsWithoutData(later.get()));
    ASSERT_TRUE(waitUntil([] { return overLimitEvents().size() == 2; })) << "a minute later it was not said";
    EXPECT_EQ(overLimitEvents()[0].refused, 6u) << "the five within the minute and this one";

    // Once one goes, there is room again.
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 1; }));
    Socket again = connectLoopback(localPort);
    EXPECT_TRUE(echoes(again.get(), 'a')) << "a client within the limit again was not relayed";
}

}  // namespace
