// The threads connections run on: one per worker whatever the timing, none spinning or waiting
// for a listener that could not open, and none left parked once the program exits.
#include "engine/connection_worker.h"
#include "engine/network.h"
#include "engine/port_mapping.h"
#include "engine/test_hooks.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/process_threads.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Regression: a worker whose first set-up failed at once could park before its maker had noted
// that it had a thread; another mapping's accept thread then took it from the parked ones and
// gave it a second thread on the same object, and both later freed it.
TEST(WorkerPool, SetUpsFailingAtOnceOnManyMappingsNeverGiveAWorkerTwoThreads)
{
    startNetworkOnce();
    // Holds each new worker's maker just after the thread is made, where that note was made.
    setPause(PausePoint::workerThreadMade, 30);
    // Nothing listens there, so every set-up fails at its connect, within a millisecond or so.
    useProxy(freeLoopbackPort());
    constexpr int mappingCount = 4, rounds = 10;
    std::vector<std::unique_ptr<PortMapping>> mappings;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < mappingCount; ++i) {
        std::uint16_t port;
        mappings.push_back(loopbackMapping(80, port));
        ports.push_back(port);
    }
    const int others = threadCount() - testEngine().workers.workerCount();

    for (int round = 0; round < rounds; ++round) {
        // One client after another, each to the next mapping, so that a worker whose set-up has
        // just failed is wanted by another mapping while its maker is still held.
        for (std::uint16_t port : ports) {
            Socket client = connectLoopback(port);
            ASSERT_TRUE(endsWithoutData(client.get())) << "round " << round << ": the failed set-up ends its client";
        }
        ASSERT_TRUE(waitUntil([&] {
            for (auto& mapping : mappings)
                if (mapping->state->connectionCount != 0)
                    return false;
            return true;
        })) << "round " << round << ": every connection ends";
        // Quiet again: every worker is parked or gone, and each has exactly one thread.
        EXPECT_TRUE(waitUntil([&] {
            int workers = testEngine().workers.workerCount();
            return workers == testEngine().workers.parkedCount() && threadCount() == others + workers;
        })) << "round " << round << ": " << threadCount() - others << " worker threads for "
            << testEngine().workers.workerCount() << " workers, " << testEngine().workers.parkedCount() << " parked";
    }
    setPause(PausePoint::workerThreadMade, 0);
}

struct MissingPiece {
    const char* name;
    FaultPoint point;
};

class ListenerWithout : public testing::TestWithParam<MissingPiece> {};

TEST_P(ListenerWithout, ShowsFailedTakesNoClientAndOpensOnTheNextUpdate)
{
    startNetworkOnce();
    const int before = threadCount();
    injectFaults(GetParam().point, 1);
    std::uint16_t port = freeLoopbackPort();
    PortMapping mapping(testEngine(), "127.0.0.1", 9, port);

    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Failed) << "never Idle and deaf";
    EXPECT_FALSE(acceptsConnections(port)) << "no client may wait in a queue that nobody takes from";
    EXPECT_LE(threadCount(), before) << "no accept thread waits, or spins, without a listener";

    // The same port again, now that the system gives what the listener needs.
    mapping.update("127.0.0.1", 9, port);
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Idle);
    EXPECT_TRUE(acceptsConnections(port));
}

INSTANTIATE_TEST_SUITE_P(EveryPieceALoneListenerNeeds, ListenerWithout,
                         testing::Values(MissingPiece{"ItsAcceptEvent", FaultPoint::acceptEvent},
                                         MissingPiece{"ItsAcceptThread", FaultPoint::acceptThread}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
