// The mapping list by index: lookups past the end, unlinking, deleting and destroying entries.
#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "tests/persistence/closed_proxy.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Tries to open a listener on the port itself, so a valid result is the sign that a mapping's own
// listener is gone. The copy gives listenLoopback a variable of its own to work on.
bool portIsFree(std::uint16_t port)
{
    std::uint16_t asked = port;
    return listenLoopback(asked).valid();
}

// One row of the table. The test appends the given number of entries, runs act, then compares the
// list with the fields below; positions index both made and ports.
struct IndexCase {
    const char* name;
    int entries;
    std::function<void()> act;
    std::vector<int> remaining;  // positions, as appended, of the entries left, in list order
    int unlinked;                // position whose node went while its mapping lives on, or -1
    int destroyed;               // position whose mapping was destroyed, or -1
    bool listDestroyed;
};

TEST(MappingList, IndexOperationsKeepEntriesInOrderAndDestroyOnlyWhatTheyTakeOut)
{
    const IndexCase cases[] = {
        {"empty list", 0, [] { mappingList->removeAt(0); deleteMapping(0); }, {}, -1, -1, false},
        {"three entries and index 3", 3,
         [] {
             EXPECT_EQ(mappingList->nodeAt(3), nullptr);
             EXPECT_EQ(getMapping(3), nullptr);
             mappingList->removeAt(3);
             deleteMapping(3);
         },
         {0, 1, 2}, -1, -1, false},
        {"removeAt(0) of one entry", 1, [] { mappingList->removeAt(0); }, {}, 0, -1, false},
        {"removeAt(1) of three entries", 3, [] { mappingList->removeAt(1); }, {0, 2}, 1, -1, false},
        {"deleteMapping(1) of three entries", 3, [] { deleteMapping(1); }, {0, 2}, -1, 1, false},
        {"destroyAllMappings on an empty list", 0, [] { destroyAllMappings(); }, {}, -1, -1, true},
        {"destroyAllMappings on three entries", 3, [] { destroyAllMappings(); }, {}, -1, -1, true},
    };

    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with the list destroyed and the global pointer null, so each case
        // makes its own list.
        createMappingList();
        ASSERT_NE(mappingList, nullptr);
        std::vector<PortMapping*> made;
        std::vector<std::uint16_t> ports;
        for (int i = 0; i < c.entries; ++i) {
            ports.push_back(freeLoopbackPort());
            made.push_back(new PortMapping("127.0.0.1", 9, ports.back()));
            addMapping(made.back());
            ASSERT_EQ(getMapping(i), made.back()) << "appended at the tail";
        }

        c.act();

        // With the list gone there is nothing left to index, and the continue also skips the
        // destroyAllMappings call at the end of the loop.
        if (c.listDestroyed) {
            EXPECT_EQ(mappingList, nullptr);
            for (std::uint16_t port : ports)
                EXPECT_TRUE(portIsFree(port)) << port;
            continue;
        }
        ASSERT_NE(mappingList, nullptr);
        int size = static_cast<int>(c.remaining.size());
        EXPECT_EQ(mappingList->count(), size);
        // The first index past the end: after removeAt(1) of three entries size is 2, and index 2
        // must now give null.
        EXPECT_EQ(mappingList->mappingAt(size), nullptr);
        if (size == 0) {
            EXPECT_EQ(mappingList->head, nullptr);
        }
        for (int i = 0; i < size; ++i) {
            MappingNode* node = mappingList->nodeAt(i);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->mapping, made[c.remaining[i]]) << "entry " << i;
            // For the last entry nodeAt(i + 1) is past the end and null, so this also checks that
            // the chain is terminated there.
            EXPECT_EQ(node->next, mappingList->nodeAt(i + 1)) << "entry " << i;
            EXPECT_TRUE(acceptsConnections(ports[c.remaining[i]])) << "entry " << i;
        }
        // removeAt takes out the node but leaves the mapping alive and listening, so the test has
        // to delete it here.
        if (c.unlinked >= 0) {
            EXPECT_EQ(made[c.unlinked]->listening, 1);
            EXPECT_TRUE(acceptsConnections(ports[c.unlinked]));
            delete made[c.unlinked];
        }
        // The mapping is already deleted, so its pointer in made must not be followed; its port is
        // what can still be checked.
        if (c.destroyed >= 0) {
            EXPECT_TRUE(portIsFree(ports[c.destroyed]));
        }
        destroyAllMappings();
    }
}

}  // namespace
