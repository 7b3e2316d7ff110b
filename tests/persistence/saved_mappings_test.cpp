// Saving the mapping list into records and loading it back, including blocks no save could make.
#include "persistence/saved_mappings.h"

#include "app/running_mappings.h"
#include "engine/proxy_settings.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/closed_proxy.h"
#include "tests/support/loopback.h"
#include "tests/support/test_engine.h"

#include <gtest/gtest.h>

namespace {

// Fixed bytes, so saving and loading are each held to the format itself and not merely to each
// other. A matching mistake in both directions would pass a round trip but not this.
const Bytes example = {0x08, 0x00, 0x31, 0x30, 0x2E, 0x30, 0x2E, 0x30, 0x2E, 0x31, 0x50, 0x00, 0x90, 0x1F};

class SavedMappings : public testing::Test {
protected:
    // A failed assertion here leaves only this helper. The test that called it goes on and shows
    // the missing mapping in its own comparisons.
    void add(const std::string& address, std::uint16_t remotePort, std::uint16_t localPort)
    {
        ASSERT_TRUE(running.addMapping(mappingValue(address, remotePort, localPort)));
    }

    // As the program saves: the mapping list as values, into a fresh block.
    Bytes save()
    {
        ByteBuffer buffer;
        buffer.attach(new std::uint8_t[savedListSize]);
        saveMappings(buffer, running.values());
        return writtenBytes(buffer);
    }

    // Starts again from an empty list, as the next run of the program would.
    void loadAfresh(const Bytes& bytes, std::int32_t capacity)
    {
        // The running mappings have to give up their ports first, as the loaded ones may listen on
        // the same numbers.
        running.destroyAllMappings();
        ByteBuffer buffer;
        fillBuffer(buffer, bytes, capacity);
        running.load(loadMappings(buffer));
        // Holds for damaged blocks too: the reader may stop early, but its cursor must not pass
        // the declared capacity, even where the block has more bytes.
        EXPECT_LE(buffer.cursor - buffer.base, buffer.capacity) << "read past the valid bytes";
    }
    void loadAfresh(const Bytes& bytes) { loadAfresh(bytes, static_cast<std::int32_t>(bytes.size())); }
    // The leading colons reach the free function, which this member of the same name hides.
    std::vector<Entry> listedEntries() const { return ::listedEntries(running); }

    RunningMappings running{testEngine()};
};

TEST_F(SavedMappings, ExampleMappingSavesAsItsFourteenBytesAndLoadsBackListeningOn8080)
{
    add("10.0.0.1", 80, 8080);
    // The address takes 8 bytes, so the record is 2 + 8 + 2 + 2 = 14 bytes long. Port 80 is stored
    // as 0x50, 0x00.
    EXPECT_EQ(save(), example);

    // Loads the constant and not the bytes saved above, so loading is tested even if saving goes
    // wrong.
    loadAfresh(example);
    EXPECT_EQ(listedEntries(), (std::vector<Entry>{{"10.0.0.1", 80, 8080}}));
    ASSERT_NE(running.getMapping(0), nullptr);
    EXPECT_EQ(running.getMapping(0)->listening, 1);
    EXPECT_TRUE(acceptsConnections(8080));
}

TEST_F(SavedMappings, ThreeMappingsSaveBackToBackAndLoadInTheSameOrderListening)
{
    std::vector<Entry> entries = {{"127.0.0.1", 7, freeLoopbackPort()},
                                  {"127.0.0.2", 9, freeLoopbackPort()},
                                  {"127.0.0.3", 13, freeLoopbackPort()}};
    // Built record by record with nothing between them, which pins down both the order and the
    // lack of any separator.
    Bytes expected;
    for (const Entry& e : entries) {
        add(e.address, e.remotePort, e.localPort);
        appendRecord(expected, e.address, e.remotePort, e.localPort);
    }
    Bytes saved = save();
    EXPECT_EQ(saved, expected);

    loadAfresh(saved);
    EXPECT_EQ(listedEntries(), entries);
    for (const Entry& e : entries)
        EXPECT_TRUE(acceptsConnections(e.localPort)) << e;
}

TEST_F(SavedMappings, AMappingNoRecordCanCarryIsLeftOutSoTheOnesAfterItStillLoad)
{
    const std::string longer(30, 'h');
    add("10.0.0.1", 80, 0);
    add("", 81, 0);
    add(longer, 82, 0);
    add("10.0.0.4", 83, 0);
    ByteBuffer buffer;
    buffer.attach(new std::uint8_t[savedListSize]);
    // One flag for each mapping, in list order. The empty address and the one of 30 characters get
    // false, and the mapping after them is still written.
    EXPECT_EQ(saveMappings(buffer, running.values()), (std::vector<bool>{true, false, false, true}));
    Bytes saved = writtenBytes(buffer);
    EXPECT_EQ(saved, record("10.0.0.1", 80, 0) + record("10.0.0.4", 83, 0)) << "an address is never cut";

    loadAfresh(saved);
    EXPECT_EQ(listedEntries(), (std::vector<Entry>{{"10.0.0.1", 80, 0}, {"10.0.0.4", 83, 0}}));
}

TEST_F(SavedMappings, BlockStartingWithZeroLengthLoadsNothing)
{
    // A length of 0 ends the list, so the whole record behind it must not be reached.
    loadAfresh(Bytes{0x00, 0x00} + record("10.0.0.1", 80, 0));
    EXPECT_EQ(running.rowCount(), 0);
}

struct HostileBlock {
    std::string name;
    Bytes bytes;
    // Less than the size of bytes in the cut cases: the two records take 14 bytes each, so the
    // block holds 28 while the capacity runs from 15 to 27.
    std::int32_t capacity;
};

TEST_F(SavedMappings, HostileBlocksLoadOnlyTheCompleteRecordsBeforeTheBadOne)
{
    const Bytes before = record("10.0.0.2", 1, 0);
    const Bytes after = record("10.0.0.3", 2, 0);
    // Puts a good record on both sides of the bad one. If the reader skipped the bad record and
    // went on, the second good one would show up in the list.
    auto whole = [&](std::string name, const Bytes& bad) {
        Bytes bytes = before + bad + after;
        return HostileBlock{std::move(name), bytes, static_cast<std::int32_t>(bytes.size())};
    };
    // The body and four bytes for the ports are really there, 46 bytes in all for a body of 40.
    // The length itself is then the reason to stop, and not a lack of data.
    auto withLength = [](std::uint8_t low, std::uint8_t high, std::size_t bodySize) {
        Bytes bad{low, high};
        bad.resize(2 + bodySize + 4, 'a');
        return bad;
    };

    // Lengths at the edges of a signed 16-bit number, and 30, which is one more than the longest
    // address saved in these tests.
    std::vector<HostileBlock> blocks = {
        whole("length 0x7FFF", withLength(0xFF, 0x7F, 40)),
        whole("length -1", withLength(0xFF, 0xFF, 40)),
        whole("length -32768", withLength(0x00, 0x80, 40)),
        whole("length 40", withLength(40, 0, 40)),
        whole("length 30", withLength(30, 0, 30)),
    };
    // The block still holds the rest of the record, so reading past capacity would load it.
    for (std::size_t cut = 1; cut < example.size(); ++cut)
        blocks.push_back({"cut after byte " + std::to_string(cut), before + example,
                          static_cast<std::int32_t>(before.size() + cut)});

    for (const HostileBlock& block : blocks) {
        SCOPED_TRACE(block.name);
        loadAfresh(block.bytes, block.capacity);
        EXPECT_EQ(listedEntries(), (std::vector<Entry>{{"10.0.0.2", 1, 0}}));
    }
}

TEST_F(SavedMappings, TwoHundredLongAddressesSaveWithinTheBlockAndLoadBackAsSaved)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 200; ++i) {
        entries.push_back({longAddress(i), static_cast<std::uint16_t>(1000 + i), 0});
        add(entries.back().address, entries.back().remotePort, 0);
    }
    Bytes saved = save();
    // A record with a 29-character address takes 35 bytes. The division drops the remainder, which
    // is the space at the end too small for another whole record.
    const std::size_t whole = savedListSize / (6 + 29);
    EXPECT_EQ(saved.size(), whole * (6 + 29)) << "every record that fits, none cut";

    loadAfresh(saved);
    // Keeps the first entries: when the block is full it is the mappings at the end of the list
    // that are missing.
    entries.resize(whole);
    EXPECT_EQ(listedEntries(), entries);
}

}  // namespace
