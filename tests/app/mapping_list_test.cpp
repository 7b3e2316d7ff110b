// The mapping list by index: lookups past the end, deleting and destroying entries.
#include "app/running_mappings.h"
#include "engine/port_mapping.h"
#include "tests/support/closed_proxy.h"
#include "tests/support/loopback.h"
#include "tests/support/mapping_value.h"
#include "tests/support/test_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Runs deleteMapping and destroyAllMappings on lists of really listening mappings and checks at
// the sockets which ones stopped. Each case fills a fresh RunningMappings with mappings on free
// loopback ports, runs its act, and compares what is left with the indexes it expects. A port
// whose mapping was taken out must be free to listen on again; one whose mapping stayed must
// accept a connection and be found at its new row. The ports are kept in the order of adding,
// which identifies a mapping after its row has changed.
bool portIsFree(std::uint16_t port)
{
    std::uint16_t asked = port;
    return listenLoopback(asked).valid();
}

MappingValue forwardingTo(std::uint16_t localPort)
{
    return mappingValue("127.0.0.1", 9, localPort);
}

// The owner of the list destroys exactly what it takes out, and the rows after it move up.
TEST(MappingList, DeletingAndDestroyingStopExactlyTheMappingsTakenOut)
{
    struct Case {
        const char* name;
        int entries;
        std::function<void(RunningMappings&)> act;
        // Indexes in the order of adding, not rows after the act: {0, 2} means that the first
        // mapping is still row 0 and the third has become row 1.
        std::vector<int> remaining;
    };
    const Case cases[] = {
        {"deleteMapping on an empty list", 0, [](RunningMappings& running) { running.deleteMapping(0); }, {}},
        {"deleteMapping(3) of three entries", 3,
         [](RunningMappings& running) {
             // With three entries, index 3 is the first one past the end: the lookup must give
             // null and the deletion must leave the three rows alone.
             EXPECT_EQ(running.getMapping(3), nullptr);
             running.deleteMapping(3);
         },
         {0, 1, 2}},
        {"deleteMapping(0) of one entry", 1, [](RunningMappings& running) { running.deleteMapping(0); }, {}},
        {"deleteMapping(1) of three entries", 3, [](RunningMappings& running) { running.deleteMapping(1); }, {0, 2}},
        {"destroyAllMappings on an empty list", 0, [](RunningMappings& running) { running.destroyAllMappings(); }, {}},
        {"destroyAllMappings on three entries", 3, [](RunningMappings& running) { running.destroyAllMappings(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningMappings running{testEngine()};
        std::vector<std::uint16_t> ports;
        for (int i = 0; i < c.entries; ++i) {
            ports.push_back(freeLoopbackPort());
            ASSERT_TRUE(running.addMapping(forwardingTo(ports.back())));
        }

        c.act(running);

        ASSERT_EQ(running.rowCount(), static_cast<int>(c.remaining.size()));
        for (std::size_t i = 0; i < ports.size(); ++i) {
            auto left = std::find(c.remaining.begin(), c.remaining.end(), static_cast<int>(i));
            if (left == c.remaining.end()) {
                EXPECT_TRUE(portIsFree(ports[i])) << "mapping " << i << " still listens";
                continue;
            }
            // The position in remaining is the expected row: with {0, 2}, mapping 2 stands at
            // position 1, so it must have moved up to row 1.
            auto row = static_cast<int>(left - c.remaining.begin());
            ASSERT_NE(running.getMapping(row), nullptr);
            EXPECT_EQ(running.getMapping(row)->localPort(), ports[i]) << "row " << row;
            EXPECT_TRUE(acceptsConnections(ports[i])) << "mapping " << i;
        }
    }
}

}  // namespace
