// The owner of the running mappings alone, without a window: adds, changes, switches and deletes,
// and the rows it gives as values.
#include "app/app_state.h"
#include "app/running_mappings.h"
#include "engine/port_mapping.h"
#include "resources/resource.h"
#include "tests/support/mapping_value.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets its own list of mappings on the shared test engine, changes it through the list's
// methods and reads it back as copied values. Where a mapping should listen or stay silent, the
// tests try its port with real loopback connections, so a value that changed without its listener
// is caught. The traffic tests need no connections: they write the byte counters into a mapping's
// state and hand noteTraffic a time of their own, so minutes of traffic pass without waiting.
class RunningMappingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        // Must be set before worded is called, since it passes this instance on to refusalVerdict.
        appInstance = GetModuleHandleA(nullptr);
        // A client let in must not look up the default server's name.
        useProxy(freeLoopbackPort());
    }

    static MappingValue value(std::uint16_t localPort, const char* name = "", bool forwarding = true)
    {
        return mappingValue("127.0.0.1", 80, localPort, name, forwarding);
    }

    // As the dialogs say it.
    static Verdict worded(const MappingRefusal& refusal) { return refusalVerdict(appInstance, refusal); }

    RunningMappings running{testEngine()};
};

TEST_F(RunningMappingsTest, RowsAreValuesOfWhatTheUserSetAndWhatTheConnectionsMadeOfIt)
{
    const std::uint16_t first = freeLoopbackPort(), second = freeLoopbackPort();
    ASSERT_TRUE(running.addMapping(value(first, "live db")));
    ASSERT_TRUE(running.addMapping(value(second, "", false)));
    // The counters are written straight into the state because no client has connected yet. This
    // has to come before rowAt, which fills a copy that later counts would not reach.
    running.getMapping(0)->state->bytesOut = 5;
    running.getMapping(0)->state->bytesIn = 7;

    ASSERT_EQ(running.rowCount(), 2);
    MappingRow row;
    ASSERT_TRUE(running.rowAt(0, row));
    EXPECT_EQ(row.value, value(first, "live db"));
    EXPECT_EQ(row.bytesOut, 5u);
    EXPECT_EQ(row.bytesIn, 7u);
    EXPECT_EQ(row.connections, 0);
    EXPECT_EQ(row.status, MappingStatus::Idle);
    EXPECT_FALSE(row.hasFailure);
    ASSERT_TRUE(running.rowAt(1, row));
    EXPECT_EQ(row.value, value(second, "", false));
    EXPECT_FALSE(running.rowAt(2, row));
    EXPECT_EQ(running.values(), (std::vector<MappingValue>{value(first, "live db"), value(second, "", false)}));
    EXPECT_TRUE(acceptsConnections(first));
    EXPECT_FALSE(acceptsConnections(second)) << "a mapping made off listens";

    // A client that fails makes the row tell its failure.
    Socket client = connectLoopback(first);
    // The listener lets the client in, but SetUp pointed the proxy at a port nothing listens on,
    // so the connection ends without a byte.
    ASSERT_TRUE(endsWithoutData(client.get()));
    // The failure may show a moment after the client is cut off, so the row is polled. Each try
    // refills row, and the checks below therefore read the same row that showed Failed.
    ASSERT_TRUE(waitUntil([&] { return running.rowAt(0, row) && row.status == MappingStatus::Failed; }))
        << "the mapping never showed Failed";
    EXPECT_TRUE(row.hasFailure);
    EXPECT_EQ(row.lastFailure.localPort, first);
    EXPECT_STREQ(row.lastFailure.name, "live db");
}

// Regression: a mapping added on a port another program held told its failure without its name.
TEST_F(RunningMappingsTest, APortThatCannotOpenIsToldWithTheMappingsName)
{
    const std::uint16_t port = freeLoopbackPort();
    // The port is taken before the mapping is added, and holder must live to the end of the test,
    // or the listener could open after all.
    Socket holder = holdPort(port);
    ASSERT_TRUE(holder.valid());
    // A port that cannot open does not refuse the mapping: it joins the list, and its row carries
    // the failure.
    ASSERT_TRUE(running.addMapping(value(port, "live db")));
    MappingRow row;
    ASSERT_TRUE(running.rowAt(0, row));
    ASSERT_TRUE(row.hasFailure);
    EXPECT_STREQ(row.lastFailure.name, "live db");
}

TEST_F(RunningMappingsTest, AChangeMovesSwitchesAndRenamesTheMappingInOneStep)
{
    const std::uint16_t first = freeLoopbackPort(), moved = freeLoopbackPort();
    ASSERT_TRUE(running.addMapping(value(first)));

    // Off and to another port at once: neither port listens.
    running.changeMapping(0, value(moved, "moved", false));
    EXPECT_FALSE(acceptsConnections(first));
    EXPECT_FALSE(acceptsConnections(moved));
    MappingValue now;
    ASSERT_TRUE(running.valueAt(0, now));
    EXPECT_EQ(now, value(moved, "moved", false));

    // On again: on the new port alone.
    running.changeMapping(0, value(moved, "moved"));
    EXPECT_TRUE(acceptsConnections(moved));
    EXPECT_FALSE(acceptsConnections(first));
    MappingState::NameText label;
    // valueAt covers only the mapping's value. The state gives the name by a call of its own, so a
    // rename has to reach it too.
    running.getMapping(0)->state->readName(label);
    EXPECT_STREQ(label, "moved") << "its events would still give the old name";

    running.deleteMapping(0);
    EXPECT_EQ(running.rowCount(), 0);
    EXPECT_FALSE(acceptsConnections(moved));
}

TEST_F(RunningMappingsTest, OneLocalPortIsForwardedByOneMappingAtATime)
{
    const std::uint16_t port = freeLoopbackPort();
    ASSERT_TRUE(running.addMapping(value(port, "live db")));
    // Two mappings may share a port as long as only one is on, so adding the second switched off
    // succeeds.
    ASSERT_TRUE(running.addMapping(value(port, "test db", false)));

    const std::wstring held = L"Port " + std::to_wstring(port) + L" (test db) is forwarded by \"live db\"; turn that one off first.";
    MappingRefusal tick = running.setForwarding(1, true);
    EXPECT_EQ(tick.kind, MappingRefusal::Kind::portHeld);
    EXPECT_EQ(tick.holder, value(port, "live db"));
    Verdict ticked = worded(tick);
    EXPECT_FALSE(ticked.taken);
    EXPECT_EQ(ticked.field, 0) << "a switch has no field to say it at";
    EXPECT_EQ(ticked.message, held);
    // The second argument of check is the index of the mapping being changed, or -1 for a new one.
    // Here the change to mapping 1 would turn it on while mapping 0 still holds the port.
    Verdict changed = worded(running.check(value(port, "test db"), 1));
    EXPECT_FALSE(changed.taken);
    EXPECT_EQ(changed.field, IDC_LOCAL_PORT);
    EXPECT_EQ(changed.message, held);
    // The new mapping has no name, so the message leaves out the part in parentheses.
    Verdict added = worded(running.check(value(port), -1));
    EXPECT_EQ(added.message, L"Port " + std::to_wstring(port) + L" is forwarded by \"live db\"; turn that one off first.");
    EXPECT_FALSE(running.check(value(port, "", false), -1).refused()) << "a mapping that is off holds no port";
    EXPECT_FALSE(running.check(value(port, "live db"), 0).refused()) << "its own port was refused";

    // The order matters: the holder goes off first and frees the port. The other way round, the
    // second switch would be refused as it was above.
    EXPECT_FALSE(running.setForwarding(0, false).refused());
    EXPECT_FALSE(running.setForwarding(1, true).refused());
    EXPECT_TRUE(running.getMapping(1)->listenerOpened()) << "the listener did not move to the second";
    EXPECT_TRUE(acceptsConnections(port));
}

TEST_F(RunningMappingsTest, TheListHoldsAtMostItsLimit)
{
    // All are made off and on different ports, so nothing listens and no port conflict can stop
    // the filling early.
    for (int i = 0; i < mostMappings; ++i)
        ASSERT_TRUE(running.addMapping(value(static_cast<std::uint16_t>(1000 + i), "", false))) << i;
    // Port 1 is used by none of the others and the mapping is off, so the full list is the only
    // reason left to refuse it.
    EXPECT_FALSE(running.addMapping(value(1, "", false)));
    Verdict one = worded(running.check(value(1, "", false), -1));
    EXPECT_FALSE(one.taken);
    EXPECT_EQ(one.message, L"Quillor holds at most 500 mappings. Delete one you no longer need, then add this one again.");
    EXPECT_EQ(running.rowCount(), mostMappings);
}

}  // namespace

namespace {

// The counters as the relay would have left them at each second, and what the row and the graph
// make of them: the rate over the last 3 s, and nothing once 3 s have passed without a byte.
TEST_F(RunningMappingsTest, TheRateIsTheLastThreeSecondsAverageAndGoesAfterThreeSecondsIdle)
{
    ASSERT_TRUE(running.addMapping(value(freeLoopbackPort())));
    MappingState& state = *running.getMapping(0)->state;
    // A rate is the bytes moved since the sample 3 s back, or since the first one if that is
    // nearer, divided by the time between. At 12000 the in rate is 1000 / 2 = 500; at 14000 the
    // out rate is (9216 - 3072) / 3 = 2048.
    const struct {
        std::uint64_t atMs;
        std::uint64_t out, in;
        bool flowing;
        double rateOut, rateIn;
    } seconds[] = {
        {10000, 0, 0, false, 0, 0},
        {11000, 3072, 1000, true, 3072, 1000},
        {12000, 6144, 1000, true, 3072, 500},
        {13000, 9216, 1000, true, 3072, 1000.0 / 3},
        // Too soon after the last: not a second of its own.
        {13400, 99999, 99999, true, 3072, 1000.0 / 3},
        {14000, 9216, 1000, true, 2048, 0},
        {15000, 9216, 1000, true, 1024, 0},
        {16000, 9216, 1000, false, 0, 0},
        {17000, 9216, 4000, true, 0, 1000},
    };
    for (const auto& second : seconds) {
        SCOPED_TRACE("at " + std::to_string(second.atMs) + " ms");
        state.bytesOut = second.out;
        state.bytesIn = second.in;
        running.noteTraffic(second.atMs);
        MappingRow row;
        ASSERT_TRUE(running.rowAt(0, row));
        EXPECT_EQ(row.flowing, second.flowing);
        // While nothing flows, only the flag is checked, not the rates.
        if (second.flowing) {
            EXPECT_DOUBLE_EQ(row.rateOut, second.rateOut);
            EXPECT_DOUBLE_EQ(row.rateIn, second.rateIn);
        }
    }
    MappingTrafficView view;
    ASSERT_TRUE(running.trafficOf(state.id, view));
    // Nine samples make seven points: the first has nothing before it to compare with, and the one
    // at 13400 is passed over.
    ASSERT_EQ(view.traffic.count, 7) << "one point a second, from the second sample on";
    // Points are the bytes of one second, not the average the row shows. The last in point is 4000
    // - 1000 = 3000, where the row said 1000.
    const double out[] = {3072, 3072, 3072, 0, 0, 0, 0}, in[] = {1000, 0, 0, 0, 0, 0, 3000};
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(view.traffic.points[static_cast<std::size_t>(i)].out, out[i]) << "point " << i;
        EXPECT_DOUBLE_EQ(view.traffic.points[static_cast<std::size_t>(i)].in, in[i]) << "point " << i;
    }
}

TEST_F(RunningMappingsTest, TheGraphHoldsTheLastTwoMinutesAndADeletedMappingHasNone)
{
    ASSERT_TRUE(running.addMapping(value(freeLoopbackPort())));
    MappingState& state = *running.getMapping(0)->state;
    // The id is copied because it is still needed after the mapping, and the state with it, is
    // deleted.
    const std::uint32_t id = state.id;
    for (int second = 0; second <= 200; ++second) {
        state.bytesOut = static_cast<std::uint64_t>(second) * second;
        running.noteTraffic(static_cast<std::uint64_t>(second) * 1000);
    }
    MappingTrafficView view;
    ASSERT_TRUE(running.trafficOf(id, view));
    // The 201 samples make 200 points, of which the series keeps the newest 120, for seconds 81 to
    // 200.
    ASSERT_EQ(view.traffic.count, TrafficSeries::seconds);
    // The point of second s is what moved from s - 1 to s: 2s - 1 bytes.
    EXPECT_DOUBLE_EQ(view.traffic.points[0].out, 2 * 81 - 1) << "the oldest is two minutes old";
    // The newest point is 200 * 200 - 199 * 199 = 399.
    EXPECT_DOUBLE_EQ(view.traffic.points[TrafficSeries::seconds - 1].out, 2 * 200 - 1);
    EXPECT_EQ(view.value, value(running.getMapping(0)->localPort()));

    running.deleteMapping(0);
    EXPECT_FALSE(running.trafficOf(id, view));
}

}  // namespace
