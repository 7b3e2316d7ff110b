// Many connections at once, and faults in the middle of transfers: every outcome is whole.
#include "engine/port_mapping.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>


namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts port mappings under load over loopback: a thousand connections at once, more than 4 GiB on
// one connection, and a proxy, a client, a remote or a mapping that goes away in mid-transfer.
// Each test points the engine at a proxy with useProxy, makes a mapping whose local port
// loopbackMapping hands back, and then talks to that port as a client would. The far end is the
// shared echo server or a server the test runs itself, so what arrives can be compared with what
// was sent. Closing the client sockets must bring the mapping's connectionCount back to zero,
// which the tests wait for.
class Load : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test goes on with
        // a port of 0.
        ASSERT_NE(echoPort(), 0) << "the test run starts an echo server and exports its port";
        ASSERT_NE(dantePort(), 0);
    }
};

TEST_F(Load, AThousandSimultaneousConnectionsThroughOneMappingAllComplete)
{
    constexpr int clients = 1000;
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echoPort(), localPort);

    // One burst of connects, all held open while every one of them exchanges its message.
    std::vector<Socket> sockets(clients);
    for (auto& s : sockets)
        s = connectLoopback(localPort);
    // Counted first and asserted once, so that a failure tells how many of the thousand got
    // through.
    int connected = 0;
    for (auto& s : sockets)
        connected += s.valid();
    ASSERT_EQ(connected, clients);

    // All messages go out before any echo is read, so every connection has data under way at the
    // same time. The client's index goes into patternBytes to give each one a message of its own.
    std::vector<Bytes> messages;
    for (int i = 0; i < clients; ++i) {
        messages.push_back(patternBytes(1000, static_cast<std::uint32_t>(i)));
        ASSERT_TRUE(sendAll(sockets[i].get(), messages[i].data(), messages[i].size())) << "client " << i;
    }
    int intact = 0;
    for (int i = 0; i < clients; ++i) {
        Bytes echoed(messages[i].size());
        if (receiveExactly(sockets[i].get(), echoed.data(), echoed.size(), 120000)
            && checksum(echoed.data(), echoed.size()) == checksum(messages[i].data(), messages[i].size()))
            ++intact;
    }
    EXPECT_EQ(intact, clients);
    // Read while every client socket is still open, so the count has to be exactly the number of
    // clients. After the sockets are cleared below it would be a moving value.
    EXPECT_EQ(mapping->state->connectionCount.load(), clients);
    sockets.clear();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }, 120000))
        << "the mapping's connections never all ended";
}

// Each connection keeps both ways busy at once, with a bounded amount on the way so that neither
// side's buffers can fill while it waits for the other.
TEST_F(Load, TwoHundredConnectionsFullDuplexAllArriveByteExact)
{
    constexpr int clients = 200;
    // The size must be a whole number of blocks, here 16, because each send takes a full block
    // from sent. With a remainder the last send would read past the end of the vector.
    constexpr std::size_t size = 512 * 1024, block = 32 * 1024;
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echoPort(), localPort);

    std::atomic<int> intact{0};
    {
        // The workers use intact and localPort by reference and live in this inner scope, so that
        // they are gone before the results are checked.
        std::vector<std::unique_ptr<BoundedThread>> workers;
        for (int i = 0; i < clients; ++i) {
            workers.push_back(std::make_unique<BoundedThread>("a full-duplex client", [&, i] {
                Socket s = connectLoopback(localPort);
                const Bytes sent = patternBytes(size, static_cast<std::uint32_t>(200 + i));
                // The checksum of no bytes is the starting value; each received piece is then
                // folded in, so the echo is checked without being stored.
                std::uint64_t echoedSum = checksum(nullptr, 0);
                std::size_t out = 0, in = 0;
                char piece[16384];
                while (s.valid() && in < size) {
                    if (out < size) {
                        if (!sendAll(s.get(), sent.data() + out, block))
                            return;
                        out += block;
                    }
                    // Reading stops two blocks behind what was sent. After 32 or 64 KiB sent,
                    // until is 0 and the next block goes out at once; after 96 KiB it is 32 KiB,
                    // so one block must come back first. At most three blocks are therefore on the
                    // way. Once everything is sent, until becomes size and the rest is drained.
                    std::size_t until = out < size ? out - std::min(out, 2 * block) : size;
                    while (in < until) {
                        // Asking for no more than until - in keeps in from passing until, which
                        // would make the unsigned difference wrap.
                        int received = recv(s.get(), piece, static_cast<int>(std::min(sizeof piece, until - in)), 0);
                        if (received <= 0)
                            return;
                        echoedSum = checksum(reinterpret_cast<const std::uint8_t*>(piece),
                                             static_cast<std::size_t>(received), echoedSum);
                        in += static_cast<std::size_t>(received);
                    }
                }
                if (in == size && echoedSum == checksum(sent.data(), sent.size()))
                    ++intact;
            }, 300000));
        }
    }
    EXPECT_EQ(intact.load(), clients);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }, 120000));
    // 200 clients with 524288 bytes each make 104857600 bytes in each direction. The totals are
    // compared after the wait for the connections to end, and they leave no room for proxy
    // handshake bytes.
    EXPECT_EQ(mapping->state->bytesOut.load(), clients * size);
    EXPECT_EQ(mapping->state->bytesIn.load(), clients * size);
}

// A thousand connections that have gone quiet all get data in the same moment: each one's buffer
// grows at once, from the same pool, and every byte comes back where it belongs.
TEST_F(Load, AThousandIdleConnectionsThatWakeAtOnceAllComeBackWhole)
{
    constexpr int clients = 1000;
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echoPort(), localPort);

    std::vector<Socket> sockets(clients);
    for (auto& s : sockets) {
        s = connectLoopback(localPort);
        ASSERT_TRUE(s.valid());
    }
    // Each one set up, through its first exchange, then left alone.
    for (int i = 0; i < clients; ++i) {
        // Bytes 1 and 2 carry the client's index, low byte first: client 999 is 0x3E7 and sends
        // 0xE7 and 0x03 there.
        char hello[5] = {'h', static_cast<char>(i), static_cast<char>(i >> 8), 'o', '!'};
        char back[5];
        ASSERT_TRUE(sendAll(sockets[i].get(), hello, sizeof hello)) << "client " << i;
        ASSERT_TRUE(receiveExactly(sockets[i].get(), back, sizeof back, 120000)) << "client " << i;
    }
    // Each client has had its five bytes back by now, so all thousand connections are set up
    // through the proxy and idle before the burst starts.
    ASSERT_EQ(mapping->state->connectionCount.load(), clients);

    // Each client's whole message is sent before any echo is read, so up to 65,536,000 bytes must
    // find room between the clients and the echo server.
    constexpr std::size_t size = 64 * 1024;
    for (int i = 0; i < clients; ++i) {
        const Bytes message = patternBytes(size, static_cast<std::uint32_t>(5000 + i));
        ASSERT_TRUE(sendAll(sockets[i].get(), message.data(), message.size())) << "client " << i;
    }
    int intact = 0;
    for (int i = 0; i < clients; ++i) {
        Bytes echoed(size);
        // The expected message is made again from the same arguments instead of being kept, which
        // saves holding another 64 KiB for each client.
        const Bytes message = patternBytes(size, static_cast<std::uint32_t>(5000 + i));
        if (receiveExactly(sockets[i].get(), echoed.data(), echoed.size(), 120000) && echoed == message)
            ++intact;
    }
    EXPECT_EQ(intact, clients);
    sockets.clear();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }, 120000));
    // The first exchange counts too: 1000 times 5 + 65536 bytes is 65541000.
    EXPECT_EQ(mapping->state->bytesOut.load(), clients * (5 + size));
}

// The counters, the mapping's and the connection's own, go on exactly past 2^31 and 2^32 bytes.
TEST_F(Load, MoreThanFourGibibytesThroughOneConnectionAreCountedExactly)
{
    // This is 4298113041 bytes. A counter cut to 32 bits would show 3145745 instead, and the odd
    // 17 bytes make the last send a short one.
    const std::uint64_t total = (std::uint64_t{1} << 32) + 3 * 1024 * 1024 + 17;
    LoopbackServer sink([total](Socket& connection) {
        std::vector<char> piece(1024 * 1024);
        std::uint64_t received = 0;
        while (received < total) {
            int got = recv(connection.get(), piece.data(), static_cast<int>(piece.size()), 0);
            if (got <= 0)
                break;
            received += static_cast<std::uint64_t>(got);
        }
        // The sink reports its own count as eight raw bytes. Sender and reader are in the same
        // process, so byte order does not matter.
        sendAll(connection.get(), &received, sizeof received);
        // Waiting for the client to close keeps this connection open, so that it is still among
        // the mapping's figures when the test reads them.
        receiveUntilEnd(connection.get(), 60000);
    });
    useProxy(dantePort());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(sink.port(), localPort);

    Socket client = connectLoopback(localPort);
    const Bytes piece = patternBytes(1024 * 1024, 61);
    std::uint64_t sent = 0;
    while (sent < total) {
        // The type is named because size_t and uint64_t differ in a 32-bit build and std::min
        // needs both arguments alike. The result is at most 1 MiB, so the cast loses nothing.
        std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), total - sent));
        ASSERT_TRUE(sendAll(client.get(), piece.data(), now)) << "after " << sent << " bytes";
        sent += now;
    }
    std::uint64_t atSink = 0;
    // The sink answers only after it has all the bytes or its connection fails, so once the answer
    // is here nothing is left on the way and the counters can be compared exactly.
    ASSERT_TRUE(receiveExactly(client.get(), &atSink, sizeof atSink, 120000));
    EXPECT_EQ(atSink, total);
    EXPECT_EQ(mapping->state->bytesOut.load(), total);
    EXPECT_EQ(mapping->state->bytesIn.load(), sizeof atSink);
    // Has to come before client.reset(), while the one connection is still listed.
    std::vector<ConnectionFigures> open = mapping->state->connections.figures();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].bytesOut, total);
    EXPECT_EQ(open[0].bytesIn, sizeof atSink);
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));
}

// A proxy that relays for a while and then dies, as a killed proxy process would.
struct DyingProxy {
    std::unique_ptr<LoopbackServer> server;
    std::uint16_t port() const { return server->port(); }
};

// Speaks just enough SOCKS5 for one client that offers a single method and asks for an IPv4
// address: 3 bytes of greeting, 2 back, 10 bytes of request, 10 back. The requested address is not
// looked at; it connects to remotePort in any case. Data is relayed from the remote to the client
// only, which is enough for a source that sends unasked.
DyingProxy startDyingProxy(std::uint16_t remotePort, std::size_t dieAfterBytes)
{
    return {std::make_unique<LoopbackServer>([remotePort, dieAfterBytes](Socket& client) {
        std::uint8_t request[13];
        const std::uint8_t method[2] = {5, 0};
        const std::uint8_t reply[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
        if (!receiveExactly(client.get(), request, 3) || !sendAll(client.get(), method, 2)
            || !receiveExactly(client.get(), request + 3, 10) || !sendAll(client.get(), reply, 10))
            return;
        Socket remote = connectLoopback(remotePort);
        char chunk[4096];
        std::size_t relayed = 0;
        // The limit is checked between chunks, so up to 4095 bytes more than dieAfterBytes can
        // pass.
        while (relayed < dieAfterBytes) {
            int received = recv(remote.get(), chunk, sizeof chunk, 0);
            if (received <= 0 || !sendAll(client.get(), chunk, static_cast<std::size_t>(received)))
                break;
            relayed += static_cast<std::size_t>(received);
        }
        // Both connections are aborted once the limit is reached, and also when the remote ends or
        // the client can no longer be written to.
        abortConnection(client);
        abortConnection(remote);
    })};
}

TEST_F(Load, ProxyDyingMidTransferEndsThatConnectionAndTheMappingServesOn)
{
    const Bytes payload = patternBytes(4 * 1024 * 1024, 11);
    auto source = startSourceServer(payload, 65536);
    // The proxy gives up after about 512 KiB of a 4 MiB payload, so the client must come out
    // short.
    DyingProxy dying = startDyingProxy(source->port(), 512 * 1024);
    useProxy(dying.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(source->port(), localPort);

    Socket client = connectLoopback(localPort);
    std::string received = receiveUntilEnd(client.get(), 60000);
    EXPECT_LT(received.size(), payload.size());
    EXPECT_EQ(Bytes(received.begin(), received.end()), Bytes(payload.begin(), payload.begin() + received.size()))
        << "what arrived is an intact prefix";
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";

    useProxy(dantePort());
    // The same mapping object keeps its local port but now leads to the echo server, since the
    // source server would not answer a message. The next client then goes through the working
    // proxy.
    mapping->update("127.0.0.1", echoPort(), localPort);
    Socket next = connectLoopback(localPort);
    char answer[4];
    ASSERT_TRUE(sendAll(next.get(), "next", 4));
    EXPECT_TRUE(receiveExactly(next.get(), answer, 4));
}

TEST_F(Load, ResetsMidTransferByClientOrRemoteEndOnlyThatConnection)
{
    useProxy(dantePort());
    const Bytes payload = patternBytes(2 * 1024 * 1024, 12);

    // Sends 512 KiB of the 2 MiB and then aborts. The payload is captured by reference and is
    // declared earlier, so it outlives the server.
    auto resettingRemote = std::make_unique<LoopbackServer>([&payload](Socket& remote) {
        sendAll(remote.get(), payload.data(), payload.size() / 4);
        abortConnection(remote);
    });
    // Despite its name this receives the local port of the mapping that leads to the resetting
    // server.
    std::uint16_t remotePort;
    auto remoteMapping = loopbackMapping(resettingRemote->port(), remotePort);
    std::uint16_t echoMappingPort;
    auto echoMapping = loopbackMapping(echoPort(), echoMappingPort);

    Socket victim = connectLoopback(remotePort);
    receiveUntilEnd(victim.get(), 60000);
    victim.reset();

    Socket resetter = connectLoopback(echoMappingPort);
    // Writing needs its own thread: this client reads only 4096 bytes of the echo, so sendAll can
    // block when the buffers on the way are full. Its result is ignored because the reset is
    // expected to cut it short.
    BoundedThread writer("the writer of the client that reset",
                         [&] { sendAll(resetter.get(), payload.data(), payload.size()); });
    char some[4096];
    ASSERT_TRUE(receiveExactly(resetter.get(), some, sizeof some));
    // Reset before the join, because the writer may be blocked in sendAll and only the end of the
    // connection releases it.
    abortConnection(resetter);
    writer.join();

    EXPECT_TRUE(waitUntil([&] { return remoteMapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_TRUE(waitUntil([&] { return echoMapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    Socket next = connectLoopback(echoMappingPort);
    ASSERT_TRUE(sendAll(next.get(), "next", 4));
    char answer[4];
    EXPECT_TRUE(receiveExactly(next.get(), answer, 4));
}

TEST_F(Load, DeletingOneMappingAndMovingAnotherLeavesRunningTransfersIntact)
{
    useProxy(dantePort());
    constexpr int perMapping = 4;
    const std::size_t size = 2 * 1024 * 1024;
    std::uint16_t deletedPort, movedPort;
    auto deleted = loopbackMapping(echoPort(), deletedPort);
    auto moved = loopbackMapping(echoPort(), movedPort);
    // Taken before the mapping is destroyed, since its counters are still read after
    // deleted.reset().
    auto deletedState = deleted->state;

    // The threads are declared last and so are destroyed first, before the socket and the byte
    // vectors they work on. Each Transfer is held by pointer, which keeps the address in raw valid
    // while the vector grows.
    struct Transfer {
        Socket socket;
        Bytes sent, echoed;
        std::unique_ptr<BoundedThread> writer, reader;
    };
    std::vector<std::unique_ptr<Transfer>> transfers;
    for (int i = 0; i < 2 * perMapping; ++i) {
        auto t = std::make_unique<Transfer>();
        // Transfers 0 to 3 go through the mapping to be deleted, 4 to 7 through the one to be
        // moved.
        t->socket = connectLoopback(i < perMapping ? deletedPort : movedPort);
        t->sent = patternBytes(size, static_cast<std::uint32_t>(100 + i));
        t->echoed.resize(size);
        Transfer* raw = t.get();
        t->writer = std::make_unique<BoundedThread>(
            "a transfer's writer", [raw] { sendAll(raw->socket.get(), raw->sent.data(), raw->sent.size()); }, 150000);
        t->reader = std::make_unique<BoundedThread>("a transfer's reader", [raw] {
            // A failed read leaves echoed empty, so the size check after the join reports it.
            if (!receiveExactly(raw->socket.get(), raw->echoed.data(), raw->echoed.size(), 120000))
                raw->echoed.clear();
        }, 150000);
        transfers.push_back(std::move(t));
    }
    // More than 2 MiB back on one mapping is more than a single transfer carries, so at least two
    // of its four connections have already moved data.
    ASSERT_TRUE(waitUntil([&] { return deletedState->bytesIn > size && moved->state->bytesIn > size; }))
        << "the two relays never both moved data";

    deleted.reset();
    moved->update("127.0.0.1", echoPort(), freeLoopbackPort());

    for (auto& t : transfers) {
        // Both joins come before echoed is looked at, because the reader thread writes to it until
        // it ends.
        t->writer->join();
        t->reader->join();
        EXPECT_EQ(t->echoed.size(), size);
        EXPECT_EQ(checksum(t->echoed.data(), t->echoed.size()), checksum(t->sent.data(), t->sent.size()));
    }
    transfers.clear();
    EXPECT_TRUE(waitUntil([&] { return deletedState->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_TRUE(waitUntil([&] { return moved->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
}

}  // namespace
