// Bytes relayed through real SOCKS5 servers arrive whole, in order, and are counted.
#include "engine/port_mapping.h"
#include "engine/relay_connection.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t transferSize = 8 * 1024 * 1024;

// Reads everything until the peer ends, optionally pausing after each read to be a slow reader.
Bytes readAll(SOCKET s, std::size_t expected, unsigned pauseMs = 0)
{
    Bytes all;
    all.reserve(expected);
    char chunk[4096];
    ULONGLONG start = GetTickCount64();
    while (all.size() < expected && GetTickCount64() - start < 120000) {
        int received = recv(s, chunk, pauseMs ? 1024 : sizeof chunk, 0);
        if (received <= 0)
            break;
        all.insert(all.end(), chunk, chunk + received);
        if (pauseMs)
            Sleep(pauseMs);
    }
    return all;
}

// Receives `expected` bytes, then answers with their checksum and waits for the client to end.
std::unique_ptr<LoopbackServer> startChecksumServer(std::size_t expected, unsigned pauseMs = 0)
{
    return std::make_unique<LoopbackServer>([expected, pauseMs](Socket& client) {
        Bytes all = readAll(client.get(), expected, pauseMs);
        std::uint64_t sum = checksum(all.data(), all.size());
        sendAll(client.get(), &sum, sizeof sum);
        receiveUntilEnd(client.get());
    });
}

std::uint64_t sumOf(const Bytes& bytes)
{
    return checksum(bytes.data(), bytes.size());
}

class RealPeers : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        ASSERT_NE(dantePort(), 0) << "the test run starts danted and exports its port";
        ASSERT_NE(microsocksPort(), 0) << "the test run starts microsocks and exports its port";
    }
};

TEST_F(RealPeers, FullDuplexThroughDanteKeepsEveryByteInOrder)
{
    auto echo = startEchoServer();
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);

    const Bytes sent = patternBytes(transferSize, 1);
    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(client.valid());
    // Writing and reading at the same time: a relay that stops one way while the other is
    // blocked would deadlock here.
    std::thread writer([&] { sendAll(client.get(), sent.data(), sent.size()); });
    Bytes echoed = readAll(client.get(), sent.size());
    writer.join();
    EXPECT_EQ(echoed.size(), sent.size());
    EXPECT_EQ(sumOf(echoed), sumOf(sent));
    client.reset();

    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));
    EXPECT_EQ(mapping->state->bytesOut.load(), sent.size());
    EXPECT_EQ(mapping->state->bytesIn.load(), sent.size());
}

TEST_F(RealPeers, OneWayThenTheOtherThroughMicrosocks)
{
    useProxy(microsocksPort());
    const Bytes payload = patternBytes(transferSize, 2);

    auto sink = startChecksumServer(payload.size());
    std::uint16_t outPort;
    auto outbound = loopbackMapping(sink->port(), outPort);
    Socket client = connectLoopback(outPort);
    ASSERT_TRUE(sendAll(client.get(), payload.data(), payload.size()));
    std::uint64_t remoteSum = 0;
    ASSERT_TRUE(receiveExactly(client.get(), &remoteSum, sizeof remoteSum, 120000));
    EXPECT_EQ(remoteSum, sumOf(payload));
    client.reset();

    auto source = startSourceServer(payload);
    std::uint16_t inPort;
    auto inbound = loopbackMapping(source->port(), inPort);
    Socket reader = connectLoopback(inPort);
    Bytes received = readAll(reader.get(), payload.size() + 1);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_EQ(sumOf(received), sumOf(payload));

    EXPECT_TRUE(waitUntil([&] { return outbound->state->connectionCount == 0; }));
    EXPECT_TRUE(waitUntil([&] { return inbound->state->connectionCount == 0; }));
    EXPECT_EQ(outbound->state->bytesOut.load(), payload.size());
    EXPECT_EQ(inbound->state->bytesIn.load(), payload.size());
}

TEST_F(RealPeers, SlowClientReaderLosesNothing)
{
    const Bytes payload = patternBytes(1024 * 1024, 3);
    auto source = startSourceServer(payload);
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(source->port(), localPort);

    Socket client = connectLoopback(localPort);
    Bytes received = readAll(client.get(), payload.size() + 1, 2);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_EQ(sumOf(received), sumOf(payload));
}

TEST_F(RealPeers, SlowRemoteReaderLosesNothing)
{
    const Bytes payload = patternBytes(1024 * 1024, 4);
    auto sink = startChecksumServer(payload.size(), 2);
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(sink->port(), localPort);

    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(sendAll(client.get(), payload.data(), payload.size()));
    std::uint64_t remoteSum = 0;
    ASSERT_TRUE(receiveExactly(client.get(), &remoteSum, sizeof remoteSum, 120000));
    EXPECT_EQ(remoteSum, sumOf(payload));
}

TEST_F(RealPeers, ABurstFromTheRemoteIsCountedExactly)
{
    const Bytes burst = patternBytes(5000, 5);
    auto source = startSourceServer(burst);
    useProxy(microsocksPort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(source->port(), localPort);

    Socket client = connectLoopback(localPort);
    Bytes received = readAll(client.get(), burst.size() + 1);
    EXPECT_EQ(received, burst);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));
    EXPECT_EQ(mapping->state->bytesIn.load(), 5000u);
    EXPECT_EQ(mapping->state->bytesOut.load(), 0u);
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Active);
}

TEST_F(RealPeers, ClientClosingWithUnreadDataDeliversItFirst)
{
    const Bytes payload = patternBytes(256 * 1024, 6);
    auto sink = startChecksumServer(payload.size());
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(sink->port(), localPort);

    // The client writes everything and closes at once; the relay still holds most of it.
    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(sendAll(client.get(), payload.data(), payload.size()));
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->bytesOut == payload.size(); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));
}

TEST_F(RealPeers, ResetByEitherEndClosesTheConnectionAndTheMappingServesOn)
{
    auto echo = startEchoServer();
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);

    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(sendAll(client.get(), "ping", 4));
    char answer[4];
    ASSERT_TRUE(receiveExactly(client.get(), answer, sizeof answer));
    client.abort();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));

    auto resetting = std::make_unique<LoopbackServer>([](Socket& remote) {
        char byte;
        recv(remote.get(), &byte, 1, 0);
        remote.abort();
    });
    std::uint16_t otherPort;
    auto other = loopbackMapping(resetting->port(), otherPort);
    Socket victim = connectLoopback(otherPort);
    ASSERT_TRUE(sendAll(victim.get(), "x", 1));
    receiveUntilEnd(victim.get());
    EXPECT_TRUE(waitUntil([&] { return other->state->connectionCount == 0; }));

    Socket next = connectLoopback(localPort);
    ASSERT_TRUE(sendAll(next.get(), "pong", 4));
    EXPECT_TRUE(receiveExactly(next.get(), answer, sizeof answer));
    EXPECT_EQ(std::string(answer, 4), "pong");
}

}  // namespace
