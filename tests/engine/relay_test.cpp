// Bytes relayed through real SOCKS5 servers arrive whole, in order, and are counted.
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "engine/relay_connection.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>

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

// Sends the payload through the mapping on localPort to a checksum server, and gives whether the
// checksum that comes back is the payload's.
bool arrivesWhole(std::uint16_t localPort, const Bytes& payload)
{
    Socket client = connectLoopback(localPort);
    std::uint64_t remoteSum = 0;
    return client.valid() && sendAll(client.get(), payload.data(), payload.size())
           && receiveExactly(client.get(), &remoteSum, sizeof remoteSum, 120000) && remoteSum == sumOf(payload);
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
    BoundedThread writer("the writing client", [&] { sendAll(client.get(), sent.data(), sent.size()); }, 120000);
    Bytes echoed = readAll(client.get(), sent.size());
    writer.join();
    EXPECT_EQ(echoed.size(), sent.size());
    EXPECT_EQ(sumOf(echoed), sumOf(sent));
    client.reset();

    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(mapping->state->bytesOut.load(), sent.size());
    EXPECT_EQ(mapping->state->bytesIn.load(), sent.size());
}

// Where the client, Dante and the remote are, for a relay across the two stacks.
struct Ipv6Path {
    const char* name;
    const char* proxyHost;  // the SOCKS server's address as typed
    const char* remote;     // the mapping's remote address as typed
    int remoteFamily;       // where the remote listens: 127.0.0.1 or ::1
    int clientFamily;       // where the client connects: 127.0.0.1 or ::1
};

class ThroughDanteOverIpv6 : public testing::TestWithParam<Ipv6Path> {};

TEST_P(ThroughDanteOverIpv6, EveryByteArrivesInOrderBothWays)
{
    const Ipv6Path& path = GetParam();
    startNetworkOnce();
    ASSERT_NE(dantePort(), 0) << "the test run starts danted and exports its port";
    auto echo = startEchoServer(path.remoteFamily);
    useProxy(dantePort(), path.proxyHost);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort, path.remote);

    const Bytes sent = patternBytes(1024 * 1024, 41);
    Socket client = connectLoopback(localPort, path.clientFamily);
    ASSERT_TRUE(client.valid());
    BoundedThread writer("the writing client", [&] { sendAll(client.get(), sent.data(), sent.size()); }, 120000);
    Bytes echoed = readAll(client.get(), sent.size());
    writer.join();
    EXPECT_EQ(echoed, sent);
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(mapping->state->bytesOut.load(), sent.size());
    EXPECT_EQ(mapping->state->bytesIn.load(), sent.size());
    EXPECT_EQ(echo->accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    AcrossTheStacks, ThroughDanteOverIpv6,
    testing::Values(Ipv6Path{"RemoteOnIpv6", "127.0.0.1", "::1", AF_INET6, AF_INET},
                    Ipv6Path{"RemoteInBracketsFromAnIpv6Client", "127.0.0.1", "[::1]", AF_INET6, AF_INET6},
                    Ipv6Path{"ServerOnIpv6", "::1", "127.0.0.1", AF_INET, AF_INET},
                    Ipv6Path{"ServerInBracketsAndRemoteOnIpv6", "[::1]", "::1", AF_INET6, AF_INET6}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RealPeers, OneWayThenTheOtherThroughMicrosocks)
{
    useProxy(microsocksPort());
    const Bytes payload = patternBytes(transferSize, 2);

    auto sink = startChecksumServer(payload.size());
    std::uint16_t outPort;
    auto outbound = loopbackMapping(sink->port(), outPort);
    EXPECT_TRUE(arrivesWhole(outPort, payload));

    auto source = startSourceServer(payload);
    std::uint16_t inPort;
    auto inbound = loopbackMapping(source->port(), inPort);
    Socket reader = connectLoopback(inPort);
    Bytes received = readAll(reader.get(), payload.size() + 1);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_EQ(sumOf(received), sumOf(payload));
    // The remote ended first; the connection ends once the client ends its side too.
    reader.reset();

    EXPECT_TRUE(waitUntil([&] { return outbound->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_TRUE(waitUntil([&] { return inbound->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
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

    EXPECT_TRUE(arrivesWhole(localPort, payload));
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
    // The remote ended first; the connection ends once the client ends its side too.
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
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
    EXPECT_TRUE(waitUntil([&] { return mapping->state->bytesOut == payload.size(); }, 60000))
        << "the payload never all went out";
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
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
    abortConnection(client);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";

    auto resetting = std::make_unique<LoopbackServer>([](Socket& remote) {
        char byte;
        recv(remote.get(), &byte, 1, 0);
        abortConnection(remote);
    });
    std::uint16_t otherPort;
    auto other = loopbackMapping(resetting->port(), otherPort);
    Socket victim = connectLoopback(otherPort);
    ASSERT_TRUE(sendAll(victim.get(), "x", 1));
    // Through the SOCKS server the remote's reset arrives as an orderly end, passed on as one.
    receiveUntilEnd(victim.get());
    victim.reset();
    EXPECT_TRUE(waitUntil([&] { return other->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";

    Socket next = connectLoopback(localPort);
    ASSERT_TRUE(sendAll(next.get(), "pong", 4));
    EXPECT_TRUE(receiveExactly(next.get(), answer, sizeof answer));
    EXPECT_EQ(std::string(answer, 4), "pong");
}

TEST_F(RealPeers, ALoginTheServerAsksForRelaysByteExactAndAWrongOneFailsCleanly)
{
    ASSERT_NE(loginProxyPort(), 0) << "the test run starts microsocks with a login";
    const Bytes payload = patternBytes(1024 * 1024, 31);
    auto sink = startChecksumServer(payload.size());
    useProxy(loginProxyPort());
    testEngine().proxySettings.setLogin(loginProxyUser().c_str(), loginProxyPassword().c_str());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(sink->port(), localPort);

    EXPECT_TRUE(arrivesWhole(localPort, payload));

    testEngine().proxySettings.setLogin(loginProxyUser().c_str(), (loginProxyPassword() + "-wrong").c_str());
    Socket refused = connectLoopback(localPort);
    EXPECT_TRUE(endsWithoutData(refused.get()));
    EXPECT_TRUE(waitUntil([&] { return mapping->state->status == MappingStatus::Failed; }))
        << "the mapping never showed Failed";
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(sink->accepted(), 1) << "nothing reached the remote for the wrong login";
}

TEST_F(RealPeers, ANameSentToDanteIsResolvedThereAndRelays)
{
    auto echo = startEchoServer();
    useProxy(dantePort());
    testEngine().proxySettings.remoteNames = true;
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort, "localhost");
    Socket client = connectLoopback(localPort);
    const Bytes sent = patternBytes(64 * 1024, 32);
    BoundedThread writer("the writing client", [&] { sendAll(client.get(), sent.data(), sent.size()); }, 120000);
    Bytes echoed = readAll(client.get(), sent.size());
    writer.join();
    EXPECT_EQ(echoed, sent);
}

// The remote end of a test's one connection, handed to the test, which reads and writes it as it
// likes; the remote holds it until the test is done. Any later connection is closed at once.
class HeldRemote {
public:
    HeldRemote()
        : server([this](Socket& connection) {
              if (handed.exchange(true))
                  return;
              arrived.set_value(connection.get());
              released.wait();
          })
    {
    }
    ~HeldRemote() { letGo.set_value(); }

    std::uint16_t port() const { return server.port(); }
    // The remote's socket once the connection has reached it; INVALID_SOCKET if it has not.
    SOCKET socket()
    {
        auto connected = arrived.get_future();
        return connected.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? connected.get()
                                                                                           : INVALID_SOCKET;
    }

private:
    std::atomic<bool> handed{false};
    std::promise<SOCKET> arrived;
    std::promise<void> letGo;
    std::shared_future<void> released = letGo.get_future().share();
    LoopbackServer server;
};

// Waits until the counter has not moved for a while: the relay has taken all it will for now.
bool settlesBelow(const std::atomic<std::uint64_t>& counter, std::uint64_t bound)
{
    std::uint64_t last = counter.load();
    ULONGLONG movedAt = GetTickCount64();
    bool settled = waitUntil([&] {
        std::uint64_t now = counter.load();
        if (now != last) {
            last = now;
            movedAt = GetTickCount64();
        }
        return GetTickCount64() - movedAt > 1500;
    }, 60000);
    return settled && last < bound;
}

// Which side of a connection reads slowly, or not at all for a while.
struct SlowSide {
    const char* name;
    bool client;  // otherwise the remote
};

class SlowReader : public testing::TestWithParam<SlowSide> {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        ASSERT_NE(dantePort(), 0);
        useProxy(dantePort());
        mapping = loopbackMapping(remote.port(), localPort);
        client = connectLoopback(localPort);
        ASSERT_TRUE(client.valid());
        SOCKET remoteEnd = remote.socket();
        ASSERT_NE(remoteEnd, INVALID_SOCKET) << "the connection reaches the remote";
        reader = GetParam().client ? client.get() : remoteEnd;
        writer = GetParam().client ? remoteEnd : client.get();
    }

    // What the relay has taken from the writer.
    const std::atomic<std::uint64_t>& takenFromWriter() const
    {
        return GetParam().client ? mapping->state->bytesIn : mapping->state->bytesOut;
    }

    HeldRemote remote;
    std::uint16_t localPort = 0;
    std::unique_ptr<PortMapping> mapping;
    Socket client;
    SOCKET reader = INVALID_SOCKET;
    SOCKET writer = INVALID_SOCKET;
};

// The relay reads a side only while what it read before has all gone on: however fast the writer
// sends, a reader that takes nothing holds the relay to what the sockets on the way buffer.
TEST_P(SlowReader, AReaderThatStopsHoldsTheWayBackAndTheOtherWayGoesOn)
{
    const Bytes payload = patternBytes(64 * 1024 * 1024, 51);
    BoundedThread sending("the writer", [&] { sendAll(writer, payload.data(), payload.size()); }, 120000);
    EXPECT_TRUE(settlesBelow(takenFromWriter(), payload.size()))
        << "the relay stops taking bytes while nobody reads them; it took " << takenFromWriter().load();

    // The way from the stalled reader is not held up by the full one.
    const Bytes note = patternBytes(4096, 52);
    ASSERT_TRUE(sendAll(reader, note.data(), note.size()));
    Bytes noted(note.size());
    EXPECT_TRUE(receiveExactly(writer, noted.data(), noted.size()));
    EXPECT_EQ(noted, note);

    Bytes received = readAll(reader, payload.size());
    sending.join();
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_EQ(sumOf(received), sumOf(payload));
    EXPECT_EQ(takenFromWriter().load(), payload.size());
}

TEST_P(SlowReader, AReaderThatTakesOneByteAtATimeGetsEveryByteInOrder)
{
    const Bytes payload = patternBytes(40000, 53);
    BoundedThread sending("the writer", [&] { sendAll(writer, payload.data(), payload.size()); }, 120000);
    Bytes received;
    std::uint8_t byte;
    while (received.size() < payload.size() && recv(reader, reinterpret_cast<char*>(&byte), 1, 0) == 1)
        received.push_back(byte);
    sending.join();
    EXPECT_EQ(received, payload);
}

INSTANTIATE_TEST_SUITE_P(EitherSide, SlowReader,
                         testing::Values(SlowSide{"Client", true}, SlowSide{"Remote", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A way through a SOCKS server to one remote that passes each side's end on to the other.
struct HalfClosePath {
    const char* name;
    bool throughDante;  // otherwise through the tests' own server, which passes ends on as well
};

class HalfClose : public testing::TestWithParam<HalfClosePath> {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        ASSERT_NE(dantePort(), 0);
    }

    // A mapping through this test's path to the remote on remotePort.
    std::unique_ptr<PortMapping> mappingTo(std::uint16_t remotePort)
    {
        if (GetParam().throughDante) {
            useProxy(dantePort());
        } else {
            SocksScript passing;
            passing.relayTo = remotePort;
            scripted = std::make_unique<ScriptedSocksServer>(passing);
            useProxy(scripted->port());
        }
        return loopbackMapping(remotePort, localPort);
    }

    std::unique_ptr<ScriptedSocksServer> scripted;
    std::uint16_t localPort = 0;
};

// Regression: a client that sent its request and ended its side got none of the answer.
TEST_P(HalfClose, ClientThatEndsItsSideGetsTheWholeAnswer)
{
    const Bytes answer = patternBytes(100 * 1024, 21);
    auto remote = startAnsweringServer(answer);
    auto mapping = mappingTo(remote->port());

    const Bytes request = patternBytes(1024, 22);
    for (int client = 0; client < 10; ++client) {
        Socket asking = connectLoopback(localPort);
        ASSERT_TRUE(sendAll(asking.get(), request.data(), request.size()));
        shutdown(asking.get(), SD_SEND);
        std::string got = receiveUntilEnd(asking.get());
        EXPECT_EQ(got.size(), answer.size()) << "client " << client;
        EXPECT_EQ(sumOf(Bytes(got.begin(), got.end())), sumOf(answer)) << "client " << client;
    }
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(mapping->state->bytesOut.load(), 10 * request.size());
    EXPECT_EQ(mapping->state->bytesIn.load(), 10 * answer.size());
}

TEST_P(HalfClose, RemoteThatEndsItsSideStillGetsEveryByteTheClientSends)
{
    const Bytes greeting = patternBytes(100 * 1024, 23);
    std::promise<std::string> arrived;
    LoopbackServer remote([&](Socket& connection) {
        sendAll(connection.get(), greeting.data(), greeting.size());
        shutdown(connection.get(), SD_SEND);
        arrived.set_value(receiveUntilEnd(connection.get(), 120000));
    });
    auto mapping = mappingTo(remote.port());

    const Bytes upload = patternBytes(1024 * 1024, 24);
    Socket client = connectLoopback(localPort);
    BoundedThread writer("the writing client", [&] {
        sendAll(client.get(), upload.data(), upload.size());
        shutdown(client.get(), SD_SEND);
    }, 120000);
    std::string got = receiveUntilEnd(client.get());
    writer.join();
    EXPECT_EQ(Bytes(got.begin(), got.end()), greeting);

    auto received = arrived.get_future();
    ASSERT_EQ(received.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    std::string atRemote = received.get();
    EXPECT_EQ(atRemote.size(), upload.size());
    EXPECT_EQ(sumOf(Bytes(atRemote.begin(), atRemote.end())), sumOf(upload));
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
}

// The client's end arrives while the relay still holds bytes that the remote has not taken: the
// end comes after the last of them, and the remote's answer still reaches the client.
TEST_P(HalfClose, AnEndBehindAFullBufferComesAfterItsLastByte)
{
    HeldRemote remote;
    auto mapping = mappingTo(remote.port());

    const Bytes upload = patternBytes(8 * 1024 * 1024, 54);
    Socket client = connectLoopback(localPort);
    BoundedThread writer("the writing client", [&] {
        sendAll(client.get(), upload.data(), upload.size());
        shutdown(client.get(), SD_SEND);
    }, 120000);
    SOCKET remoteEnd = remote.socket();
    ASSERT_NE(remoteEnd, INVALID_SOCKET) << "the connection reaches the remote";
    // The remote reads nothing until the relay has taken all it can.
    settlesBelow(mapping->state->bytesOut, upload.size() + 1);

    std::string atRemote = receiveUntilEnd(remoteEnd, 120000);
    writer.join();
    EXPECT_EQ(atRemote.size(), upload.size());
    EXPECT_EQ(sumOf(Bytes(atRemote.begin(), atRemote.end())), sumOf(upload));
    const Bytes answer = patternBytes(300 * 1024, 55);
    ASSERT_TRUE(sendAll(remoteEnd, answer.data(), answer.size()));
    shutdown(remoteEnd, SD_SEND);
    std::string got = receiveUntilEnd(client.get());
    EXPECT_EQ(Bytes(got.begin(), got.end()), answer);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));
    EXPECT_EQ(mapping->state->bytesOut.load(), upload.size());
    EXPECT_EQ(mapping->state->bytesIn.load(), answer.size());
}

TEST_P(HalfClose, ClientThatClosesWhileTheRemoteStillSendsEndsTheConnection)
{
    // Sends until the way to the client breaks, at most 256 MiB.
    LoopbackServer remote([](Socket& connection) {
        const Bytes piece = patternBytes(64 * 1024, 25);
        for (int i = 0; i < 4096 && sendAll(connection.get(), piece.data(), piece.size()); ++i) {
        }
    });
    auto mapping = mappingTo(remote.port());

    Socket client = connectLoopback(localPort);
    char some[64 * 1024];
    ASSERT_TRUE(receiveExactly(client.get(), some, sizeof some));
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }, 60000))
        << "the mapping's connections never all ended";
}

// A connection that fails ends: once one peer has gone, the other meets the close within the
// grace, however much it still sends, and nothing goes on pulling data that nobody reads.
class Teardown : public HalfClose {};

// Regression: the drain after a failed send read on while data came, so a remote that streamed
// without end kept the connection, and its count, for as long as it sent.
TEST_P(Teardown, AClientThatLeavesWhileTheRemoteStreamsEndsTheConnectionWithinSeconds)
{
    std::atomic<bool> remoteMetTheEnd{false};
    LoopbackServer remote([&](Socket& connection) {
        const Bytes piece = patternBytes(64 * 1024, 41);
        // Bounded by time only: a remote that met no end within a minute shows the fault.
        ULONGLONG start = GetTickCount64();
        while (GetTickCount64() - start < 60000)
            if (!sendAll(connection.get(), piece.data(), piece.size())) {
                remoteMetTheEnd = true;
                return;
            }
    });
    auto mapping = mappingTo(remote.port());

    Socket client = connectLoopback(localPort);
    Bytes first(1024 * 1024);
    ASSERT_TRUE(receiveExactly(client.get(), first.data(), first.size()));
    // Under Wine the reset reaches the program as an orderly end; the send that follows fails.
    abortConnection(client);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; })) << "the connection ends";
    EXPECT_TRUE(waitUntil([&] { return remoteMetTheEnd.load(); })) << "the remote's sends fail once it has ended";
}

TEST_P(Teardown, ARemoteThatGoesWhileTheClientUploadsEndsTheConnectionWithinSeconds)
{
    LoopbackServer remote([](Socket& connection) {
        Bytes some(1024 * 1024);
        receiveExactly(connection.get(), some.data(), some.size());
        abortConnection(connection);
    });
    auto mapping = mappingTo(remote.port());

    Socket client = connectLoopback(localPort);
    std::atomic<bool> clientMetTheEnd{false};
    BoundedThread uploader("the uploading client", [&] {
        const Bytes piece = patternBytes(64 * 1024, 42);
        ULONGLONG start = GetTickCount64();
        while (GetTickCount64() - start < 60000)
            if (!sendAll(client.get(), piece.data(), piece.size())) {
                clientMetTheEnd = true;
                return;
            }
    }, 90000);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; })) << "the connection ends";
    EXPECT_TRUE(waitUntil([&] { return clientMetTheEnd.load(); })) << "the client's uploads fail once it has ended";
    uploader.join();
}

// A client that resets while the relay still holds bytes for a remote that reads nothing: what
// reaches the remote is an unbroken start of what was sent, then an end, and once the remote
// ends too the connection is gone and the mapping serves on. Under Wine the reset arrives as an
// orderly end, which the relay passes on after the bytes it holds; under Windows it closes the
// connection after its grace.
TEST_P(Teardown, AClientThatResetsWithBytesPendingEndsTheConnectionAndWhatArrivedIsAStart)
{
    HeldRemote remote;
    auto mapping = mappingTo(remote.port());

    const Bytes upload = patternBytes(64 * 1024 * 1024, 56);
    Socket client = connectLoopback(localPort);
    BoundedThread writer("the writing client", [&] {
        sendAll(client.get(), upload.data(), upload.size());
    }, 120000);
    SOCKET remoteEnd = remote.socket();
    ASSERT_NE(remoteEnd, INVALID_SOCKET) << "the connection reaches the remote";
    EXPECT_TRUE(settlesBelow(mapping->state->bytesOut, upload.size())) << "the relay holds bytes back";
    abortConnection(client);
    writer.join();

    std::string atRemote = receiveUntilEnd(remoteEnd, 60000);
    EXPECT_LE(atRemote.size(), mapping->state->bytesOut.load());
    EXPECT_EQ(Bytes(atRemote.begin(), atRemote.end()), Bytes(upload.begin(), upload.begin() + atRemote.size()));
    shutdown(remoteEnd, SD_SEND);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; })) << "the connection ends";

    // The tests' own server passes every connection to the one remote, so the next goes by Dante.
    auto echo = startEchoServer();
    useProxy(dantePort());
    std::uint16_t echoPort;
    auto serving = loopbackMapping(echo->port(), echoPort);
    Socket next = connectLoopback(echoPort);
    ASSERT_TRUE(sendAll(next.get(), "next", 4));
    char answer[4];
    EXPECT_TRUE(receiveExactly(next.get(), answer, sizeof answer));
}

INSTANTIATE_TEST_SUITE_P(ThroughASocksServer, Teardown,
                         testing::Values(HalfClosePath{"Dante", true}, HalfClosePath{"PassingServer", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// microsocks ends both ways as soon as either side ends its own, with or without a forwarder in
// front, so it cannot carry a half-close.
INSTANTIATE_TEST_SUITE_P(ThroughASocksServer, HalfClose,
                         testing::Values(HalfClosePath{"Dante", true}, HalfClosePath{"PassingServer", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
