// A way's buffer follows what its reads bring: it doubles while they fill it, falls back once the
// way is quiet, never while bytes wait in it, and its larger sizes come from the pool.
#include "engine/buffer_pool.h"
#include "engine/relay_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fills the room a read is given, as a source with more than that waiting would.
void readFull(RelayBuffer& buffer)
{
    std::memset(buffer.room(), 'x', static_cast<std::size_t>(buffer.capacity()));
    buffer.hold(buffer.capacity());
    buffer.drop();
}

TEST(RelayBuffer, FullReadsDoubleItToTheLargestAndAQuietWayGivesItBack)
{
    BufferPool pool(4 * relayBufferLargest);
    RelayBuffer buffer(pool);
    ULONGLONG now = GetTickCount64();
    std::vector<int> sizes;
    for (int size = 0; size != relayBufferLargest;) {
        readFull(buffer);
        buffer.room();
        size = buffer.capacity();
        sizes.push_back(size);
        ASSERT_LT(sizes.size(), 32u);
    }
    EXPECT_EQ(sizes.front(), 2 * relayBufferSmallest);
    for (std::size_t i = 1; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 2 * sizes[i - 1]);
    // It stays there while reads fill it, through the looks.
    readFull(buffer);
    buffer.look(now + relayLookMs);
    EXPECT_EQ(buffer.capacity(), relayBufferLargest);

    // A look with no read since the last one: the way is quiet.
    buffer.look(now + 2 * relayLookMs);
    EXPECT_EQ(buffer.capacity(), relayBufferSmallest);
    EXPECT_FALSE(buffer.large());
    EXPECT_GE(pool.keptBytes(), static_cast<std::size_t>(relayBufferLargest));
}

TEST(RelayBuffer, BytesWaitingInItKeepItsSizeUntilTheyHaveGone)
{
    BufferPool pool(4 * relayBufferLargest);
    RelayBuffer buffer(pool);
    ULONGLONG now = GetTickCount64();
    readFull(buffer);
    readFull(buffer);
    char* room = buffer.room();
    int size = buffer.capacity();
    ASSERT_GT(size, relayBufferSmallest);
    std::memset(room, 'y', static_cast<std::size_t>(size));
    buffer.hold(100);
    buffer.sent(40);

    buffer.look(now + relayLookMs);
    buffer.look(now + 2 * relayLookMs);
    EXPECT_EQ(buffer.capacity(), size);
    ASSERT_EQ(buffer.unsentLength(), 60);
    EXPECT_EQ(std::memcmp(buffer.unsent(), std::string(60, 'y').data(), 60), 0);

    buffer.sent(60);
    buffer.look(now + 3 * relayLookMs);
    EXPECT_EQ(buffer.capacity(), relayBufferSmallest);
}

TEST(RelayBuffer, ReadsThatLeaveRoomBringItDownToWhatTheLargestOfThemNeeded)
{
    BufferPool pool(4 * relayBufferLargest);
    RelayBuffer buffer(pool);
    ULONGLONG now = GetTickCount64();
    while (buffer.room(), buffer.capacity() < relayBufferLargest)
        readFull(buffer);
    // Just grown: the reads that grew it filled their buffers, so nothing falls yet.
    buffer.look(now + relayLookMs);
    EXPECT_EQ(buffer.capacity(), relayBufferLargest);
    buffer.room();
    buffer.hold(5000);
    buffer.drop();
    buffer.room();
    buffer.hold(700);
    buffer.drop();
    buffer.look(now + 2 * relayLookMs);
    EXPECT_EQ(buffer.capacity(), 8192);
}

TEST(BufferPool, ABurstOfWaysTakesFromTheHeapOnceAndThePoolKeepsNoMoreThanItsBound)
{
    const std::size_t bound = 8 * relayBufferLargest;
    BufferPool pool(bound);
    auto round = [&] {
        std::vector<std::unique_ptr<RelayBuffer>> ways;
        for (int i = 0; i < 6; ++i) {
            ways.push_back(std::make_unique<RelayBuffer>(pool));
            while (ways.back()->room(), ways.back()->capacity() < relayBufferLargest)
                readFull(*ways.back());
        }
    };
    round();
    std::size_t made = pool.madeCount();
    EXPECT_GT(made, 0u);
    round();
    EXPECT_EQ(pool.madeCount(), made) << "the second burst found every size it needed kept";

    std::vector<std::unique_ptr<RelayBuffer>> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(std::make_unique<RelayBuffer>(pool));
        while (many.back()->room(), many.back()->capacity() < relayBufferLargest)
            readFull(*many.back());
    }
    many.clear();
    EXPECT_LE(pool.keptBytes(), bound);
}

}  // namespace
