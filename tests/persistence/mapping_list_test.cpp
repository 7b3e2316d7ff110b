// The mapping list by index: lookups past the end, unlinking, deleting and destroying entries.
#include "app/running_mappings.h"
#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "tests/support/mapping_value.h"
#include "tests/persistence/closed_proxy.h"
#include "tests/support/loopback.h"
#include "tests/support/test_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Answers by trying to listen on the port itself: while a mapping still holds it, the listen fails
// and the result is false.
bool portIsFree(std::uint16_t port)
{
    std::uint16_t asked = port;
    return listenLoopback(asked).valid();
}

// The remote end is the same for each mapping made here, so the local port alone tells the
// mappings of a case apart.
MappingValue forwardingTo(std::uint16_t localPort)
{
    return mappingValue("127.0.0.1", 9, localPort);
}

// The nodes of a list: each operation frees nodes only, and every mapping stays as it was.
TEST(MappingList, NodeOperationsKeepEntriesInOrderAndLeaveTheMappingsAlone)
{
    struct Case {
        const char* name;
        int entries;
        std::function<void(MappingList&)> act;
        // For removeAt(1) of three entries this is {0, 2}: the list's second entry must now be the
        // third one appended.
        std::vector<int> remaining;  // positions, as appended, of the entries left, in list order
    };
    // Index 0 of an empty list and index 3 of three entries are the same edge, an index equal to
    // the count. Both must change nothing.
    const Case cases[] = {
        {"removeAt on an empty list", 0, [](MappingList& list) { list.removeAt(0); }, {}},
        {"index 3 of three entries", 3,
         [](MappingList& list) {
             EXPECT_EQ(list.nodeAt(3), nullptr);
             EXPECT_EQ(list.mappingAt(3), nullptr);
             list.removeAt(3);
         },
         {0, 1, 2}},
        {"removeAt(0) of one entry", 1, [](MappingList& list) { list.removeAt(0); }, {}},
        {"removeAt(1) of three entries", 3, [](MappingList& list) { list.removeAt(1); }, {0, 2}},
        {"clear of three entries", 3, [](MappingList& list) { list.clear(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappingList list;
        // The mappings are owned here and the list is handed raw pointers, so the mappings can
        // still be examined after the list has dropped them.
        std::vector<std::unique_ptr<PortMapping>> made;
        std::vector<std::uint16_t> ports;
        for (int i = 0; i < c.entries; ++i) {
            ports.push_back(freeLoopbackPort());
            made.push_back(std::make_unique<PortMapping>(testEngine(), "127.0.0.1", 9, ports.back()));
            ASSERT_TRUE(list.append(made.back().get()));
            // Checked while the list is built, because the positions in remaining mean something
            // only if entry i of the list is made[i] before the operation.
            ASSERT_EQ(list.mappingAt(i), made.back().get()) << "appended at the tail";
        }

        c.act(list);

        int size = static_cast<int>(c.remaining.size());
        EXPECT_EQ(list.count(), size);
        // The count doubles as the first index past the end, where a lookup must give null.
        EXPECT_EQ(list.mappingAt(size), nullptr);
        if (size == 0) {
            EXPECT_EQ(list.head, nullptr);
        }
        for (int i = 0; i < size; ++i) {
            MappingNode* node = list.nodeAt(i);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->mapping, made[c.remaining[i]].get()) << "entry " << i;
            // For the last entry this compares next with the lookup past the end. After
            // removeAt(1) of three, the first node must link to the node of the third mapping, and
            // that one must end the list.
            EXPECT_EQ(node->next, list.nodeAt(i + 1)) << "entry " << i;
        }
        // Runs over the removed mappings as well as the remaining ones: taking an entry out of the
        // list must not stop the mapping it pointed at.
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]->listening, 1) << "the list stopped mapping " << i;
            EXPECT_TRUE(acceptsConnections(ports[i])) << "mapping " << i;
        }
    }
}

// The owner of the list destroys exactly what it takes out.
TEST(MappingList, DeletingAndDestroyingStopExactlyTheMappingsTakenOut)
{
    struct Case {
        const char* name;
        int entries;
        std::function<void(RunningMappings&)> act;
        std::vector<int> remaining;
    };
    const Case cases[] = {
        {"deleteMapping on an empty list", 0, [](RunningMappings& running) { running.deleteMapping(0); }, {}},
        {"deleteMapping(3) of three entries", 3,
         [](RunningMappings& running) {
             EXPECT_EQ(running.getMapping(3), nullptr);
             running.deleteMapping(3);
         },
         {0, 1, 2}},
        {"deleteMapping(1) of three entries", 3, [](RunningMappings& running) { running.deleteMapping(1); }, {0, 2}},
        {"destroyAllMappings on an empty list", 0, [](RunningMappings& running) { running.destroyAllMappings(); }, {}},
        {"destroyAllMappings on three entries", 3, [](RunningMappings& running) { running.destroyAllMappings(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner for each case, so no mapping of an earlier case is counted in its rows.
        RunningMappings running{testEngine()};
        std::vector<std::uint16_t> ports;
        for (int i = 0; i < c.entries; ++i) {
            ports.push_back(freeLoopbackPort());
            ASSERT_TRUE(running.addMapping(forwardingTo(ports.back())));
        }

        c.act(running);

        // Fatal on a mismatch, since the loop below turns positions in remaining into rows and
        // would otherwise look up the wrong ones.
        ASSERT_EQ(running.rowCount(), static_cast<int>(c.remaining.size()));
        for (std::size_t i = 0; i < ports.size(); ++i) {
            // Sorts each original mapping into kept or taken out. With {0, 2} left of three,
            // mapping 1 is not found and its port must be free, while mapping 2 is found at offset
            // 1 and must be row 1.
            auto left = std::find(c.remaining.begin(), c.remaining.end(), static_cast<int>(i));
            if (left == c.remaining.end()) {
                EXPECT_TRUE(portIsFree(ports[i])) << "mapping " << i << " still listens";
                continue;
            }
            auto row = static_cast<int>(left - c.remaining.begin());
            ASSERT_NE(running.getMapping(row), nullptr);
            EXPECT_EQ(running.getMapping(row)->localPort(), ports[i]) << "row " << row;
            EXPECT_TRUE(acceptsConnections(ports[i])) << "mapping " << i;
        }
    }
}

}  // namespace
