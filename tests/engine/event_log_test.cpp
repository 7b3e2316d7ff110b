// The list of recent events: a repeat counts on its mapping's line, and only the last 200 stay.
#include "engine/event_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Drives an event log directly with made-up times, so minutes pass without waiting. Each case
// builds its own log, records events from failureOf and reads them back through lines(), newest
// first. Times count in units of 100 ns, which makes a second 10,000,000.
constexpr std::uint64_t second = 10000000;

// Two calls with the same mapping and fault differ only in their time, which is what lets the log
// treat the second as a repeat.
MappingEvent failureOf(std::uint32_t mapping, std::uint64_t when, SetUpFault fault = SetUpFault::proxyEnded)
{
    MappingEvent event;
    event.when = when;
    event.mappingId = mapping;
    event.localPort = static_cast<std::uint16_t>(8000 + mapping);
    event.failure.fault = fault;
    std::strcpy(event.remoteAddress, "example.org");
    return event;
}

std::vector<MappingEvent> lines(const EventLog& log)
{
    std::vector<MappingEvent> out(EventLog::capacity);
    // The buffer starts at full capacity and is cut to the number of lines copied, so size() is
    // the log's length.
    out.resize(static_cast<std::size_t>(log.copyNewestFirst(out.data())));
    return out;
}

TEST(EventLog, TheSameFailureWithinAMinuteCountsOnTheMappingsLineWhichBecomesTheNewest)
{
    LogQueue logOff;
    EventLog log(logOff);
    const std::uint64_t start = 1000 * second;
    log.record(failureOf(1, start));
    log.record(failureOf(2, start + 1 * second));
    log.record(failureOf(1, start + 30 * second));
    log.record(failureOf(1, start + 89 * second));  // within a minute of the last one

    // The last repeat comes 89 s after the first event but 59 s after the one before it, so the
    // minute runs from the latest repeat.
    auto shown = lines(log);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].mappingId, 1u);
    EXPECT_EQ(shown[0].count, 3);
    EXPECT_EQ(shown[0].when, start + 89 * second);
    EXPECT_EQ(shown[1].mappingId, 2u);
    EXPECT_EQ(shown[1].count, 1);
}

TEST(EventLog, ALaterOrDifferentEventAddsALine)
{
    // Each case changes one thing against the failure at 100 s; 161 s is 61 s later, just past the
    // minute.
    struct Case {
        const char* what;
        MappingEvent next;
    } cases[] = {
        {"more than a minute later", failureOf(1, 161 * second)},
        {"another failure", failureOf(1, 110 * second, SetUpFault::loginRefused)},
        {"another mapping", failureOf(2, 110 * second)},
        {"a recovery", [] {
             MappingEvent recovery = failureOf(1, 110 * second);
             recovery.kind = MappingEventKind::workingAgain;
             return recovery;
         }()},
    };
    for (const Case& c : cases) {
        LogQueue logOff;
        EventLog log(logOff);
        log.record(failureOf(1, 100 * second));
        log.record(c.next);
        EXPECT_EQ(lines(log).size(), 2u) << c.what;
    }
}

TEST(EventLog, KeepsTheNewest200NewestFirst)
{
    LogQueue logOff;
    EventLog log(logOff);
    // Every mapping number is new, so nothing merges: of 250 lines the oldest 50 drop out, leaving
    // 51 to 250.
    for (std::uint32_t i = 1; i <= 250; ++i)
        log.record(failureOf(i, i * second));
    auto shown = lines(log);
    ASSERT_EQ(shown.size(), 200u);
    EXPECT_EQ(shown.front().mappingId, 250u);
    EXPECT_EQ(shown.back().mappingId, 51u);

    // A repeat of a line in the middle still finds it, and the list stays at 200.
    log.record(failureOf(100, 120 * second));
    shown = lines(log);
    ASSERT_EQ(shown.size(), 200u);
    // Mapping 100 was recorded at 100 s, so 120 s is a repeat. It comes first although mapping 250
    // has a later time: the order follows recording, not the times.
    EXPECT_EQ(shown.front().mappingId, 100u);
    EXPECT_EQ(shown.front().count, 2);
    EXPECT_EQ(shown.back().mappingId, 51u);
}

}  // namespace
