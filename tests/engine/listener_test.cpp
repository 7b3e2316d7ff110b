// A mapping's listener: where it listens, how update moves it, and who outlives whom.
#include "engine/event_log.h"
#include "engine/listener_bind.h"
#include "engine/port_mapping.h"
#include "engine/test_hooks.h"
#include "tests/support/listeners.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <atomic>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Through 127.0.0.1, or ::1 for AF_INET6.
bool echoes(std::uint16_t port, const char* word = "ping", int family = AF_INET)
{
    // The word may be at most 16 bytes, the size of the answer buffer. A refused connection, a
    // failed send and a wrong echo all give false, so a test that must tell a refusal from a
    // broken relay uses acceptsConnections instead.
    Socket client = connectLoopback(port, family);
    char answer[16] = {};
    std::size_t size = std::strlen(word);
    return client.valid() && sendAll(client.get(), word, size) && receiveExactly(client.get(), answer, size)
           && std::string(answer, size) == word;
}

// Gives each test an echo server and a scripted proxy that relays to it whatever target the
// mapping asks for. That is why a test can name ports such as 1111 as the destination. The proxy
// is declared after the echo server, so it is destroyed first, and mappings made in a test body
// are gone before either.
class Listener : public testing::Test {
protected:
    void SetUp() override
    {
        echo = startEchoServer();
        SocksScript good;
        // The echo server must run before the script is filled in, since its port is known only
        // then.
        good.relayTo = echo->port();
        proxy = std::make_unique<ScriptedSocksServer>(good);
        useProxy(proxy->port());
    }
    std::unique_ptr<LoopbackServer> echo;
    std::unique_ptr<ScriptedSocksServer> proxy;
};

TEST_F(Listener, PortZeroListensWhereTheSystemChoosesAndStillReadsZero)
{
    // Taken before the mapping exists, so that the difference below holds just the port the system
    // gave it.
    auto before = ownListeningPorts();
    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), 0);
    EXPECT_EQ(mapping.localPort(), 0);
    EXPECT_EQ(mapping.listening.load(), 1);

    std::set<std::uint16_t> fresh;
    // The result is not looked at here: after a timeout the set is empty and the size check below
    // fails. Each round starts from an empty set, so a port that showed only briefly does not stay
    // in it.
    waitUntil([&] {
        fresh.clear();
        for (auto port : ownListeningPorts())
            if (!before.count(port))
                fresh.insert(port);
        return !fresh.empty();
    });
    // The set holds a port number once, so an IPv4 and an IPv6 listener on the same number count
    // as one; two different numbers would make it two.
    ASSERT_EQ(fresh.size(), 1u) << "exactly one new listener";
    EXPECT_TRUE(echoes(*fresh.begin()));
    EXPECT_TRUE(echoes(*fresh.begin(), "ping", AF_INET6)) << "the port the system chose is the IPv6 one's too";
}

TEST_F(Listener, UpdateToANewPortMovesTheListenerAndKeepsFiguresAndConnections)
{
    std::uint16_t oldPort;
    auto mapping = loopbackMapping(echo->port(), oldPort);
    // Opened through the old listener and held to the end of the test, to show that a connection
    // does not depend on the listener that accepted it.
    Socket live = connectLoopback(oldPort);
    ASSERT_TRUE(sendAll(live.get(), "abc", 3));
    char answer[3];
    ASSERT_TRUE(receiveExactly(live.get(), answer, 3));
    // Active must be seen first, or the Idle after the update would not prove that moving the
    // listener resets the status.
    ASSERT_EQ(mapping->state->status.load(), MappingStatus::Active);

    std::uint16_t newPort = freeLoopbackPort();
    mapping->update("127.0.0.1", echo->port(), newPort);

    EXPECT_EQ(mapping->localPort(), newPort);
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Idle);
    EXPECT_FALSE(acceptsConnections(oldPort)) << "the old port must be refused";
    EXPECT_EQ(mapping->state->connectionCount.load(), 1) << "the live connection still counts";
    // Just "abc" has passed so far: 3 bytes out and 3 echoed back. A move that started new figures
    // would show 0.
    EXPECT_EQ(mapping->state->bytesOut.load(), 3u);
    EXPECT_EQ(mapping->state->bytesIn.load(), 3u);
    ASSERT_TRUE(sendAll(live.get(), "def", 3));
    ASSERT_TRUE(receiveExactly(live.get(), answer, 3)) << "the live connection keeps relaying";
    EXPECT_EQ(std::string(answer, 3), "def");
    EXPECT_TRUE(echoes(newPort));
}

TEST_F(Listener, UpdateWithTheSamePortKeepsTheListenerAndTheStatus)
{
    std::uint16_t port;
    auto mapping = loopbackMapping(echo->port(), port, "no-such-host..invalid");
    // The status fails here through a connection whose host name cannot be resolved, while the
    // listener itself is open. That is the difference from the next test, where the listener could
    // not open.
    Socket failing = connectLoopback(port);
    ASSERT_TRUE(endsWithoutData(failing.get()));
    ASSERT_TRUE(waitUntil([&] { return mapping->state->status == MappingStatus::Failed; }))
        << "the mapping never showed Failed";

    // The local port is unchanged and its listener is open, so there is nothing to reopen and the
    // status stays Failed. An update to another port would set it to Idle.
    mapping->update("127.0.0.1", echo->port(), port);
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Failed);
    EXPECT_STREQ(mapping->address(), "127.0.0.1");
    EXPECT_TRUE(echoes(port)) << "later connections go to the new address";
}

// Regression: a listener whose port was taken stayed dead after the port was freed, since OK with
// the same port changed nothing.
TEST_F(Listener, UpdateWithTheSamePortBringsBackAListenerThatCouldNotOpen)
{
    std::uint16_t port = freeLoopbackPort();
    Socket squatter(socket(AF_INET, SOCK_STREAM, 0));
    // The address stays zero, which is INADDR_ANY, so the squatter holds the port on the IPv4 side
    // of every interface.
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    ASSERT_EQ(bind(squatter.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(squatter.get(), 1), 0);
    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), port);
    ASSERT_EQ(mapping.state->status.load(), MappingStatus::Failed);

    squatter.reset();
    // The same port again, but this time no listener is open, so update has to try to open one
    // instead of leaving things as they are. It does so before it returns: the status is read
    // without a wait.
    mapping.update("127.0.0.1", echo->port(), port);
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Idle);
    EXPECT_TRUE(echoes(port)) << "the freed port is listened on again";
}

// Connects to the port on one of this machine's own addresses, in host order.
bool acceptsOn(std::uint32_t address, std::uint16_t port)
{
    // The socket closes on return, so a successful probe leaves the mapping with a connection that
    // carried no bytes and soon ends. A test that counts connections has to wait for it to go.
    Socket client(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

// On both stacks: a client that tries ::1 first, as one given "localhost" may, finds the mapping
// there, and a client by either stack is the mapping's.
TEST_F(Listener, ThisComputerOnlyListensOnLoopbackAndBackOnEveryInterfaceKeepsTheFigures)
{
    constexpr std::uint32_t loopback = 0x7F000001, otherLocal = 0x7F000002;
    std::uint16_t port = freeLoopbackPort();
    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), port);
    Socket live = connectLoopback(port);
    ASSERT_TRUE(sendAll(live.get(), "abc", 3));
    char answer[3];
    ASSERT_TRUE(receiveExactly(live.get(), answer, 3));

    mapping.setLanClients(false);
    // The whole set is compared, so a listener on every interface left open beside the new one
    // would fail the test too.
    EXPECT_EQ(listeningAddresses(port), std::set<std::uint32_t>{loopback});
    EXPECT_EQ(listeningIpv6Addresses(port), std::set<std::string>{"::1"});
    EXPECT_TRUE(acceptsOn(loopback, port));
    EXPECT_FALSE(acceptsOn(otherLocal, port)) << "another address of this machine is refused";
    Socket liveOverIpv6 = connectLoopback(port, AF_INET6);
    ASSERT_TRUE(sendAll(liveOverIpv6.get(), "ghi", 3));
    EXPECT_TRUE(receiveExactly(liveOverIpv6.get(), answer, 3)) << "a client at ::1 is served";
    // The probe's connection ends by itself a moment after it closed, later on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return mapping.state->connectionCount.load() == 2; }))
        << mapping.state->connectionCount.load() << " connections, not the two that stay open";
    ASSERT_TRUE(sendAll(live.get(), "def", 3));
    EXPECT_TRUE(receiveExactly(live.get(), answer, 3)) << "open connections stay";

    mapping.setLanClients(true);
    // Address 0 is INADDR_ANY, and "::" below is its IPv6 counterpart.
    EXPECT_EQ(listeningAddresses(port), std::set<std::uint32_t>{0});
    EXPECT_EQ(listeningIpv6Addresses(port), std::set<std::string>{"::"});
    EXPECT_TRUE(acceptsOn(otherLocal, port));
    EXPECT_TRUE(echoes(port, "ping", AF_INET6));
    // This client came in through the ::1 listener, which has been replaced since.
    ASSERT_TRUE(sendAll(liveOverIpv6.get(), "jkl", 3));
    EXPECT_TRUE(receiveExactly(liveOverIpv6.get(), answer, 3)) << "open connections stay";
    // "abc", "ghi", "def" and "jkl" make 12 bytes and the "ping" over IPv6 4 more: 16. The
    // acceptsOn probes send nothing and add nothing.
    EXPECT_EQ(mapping.state->bytesOut.load(), 16u) << "the counters stay, and count both stacks";
    EXPECT_EQ(mapping.state->bytesIn.load(), 16u);
    live.reset();
    liveOverIpv6.reset();
}

// Where the system has no IPv6 the socket call fails; a client then goes on to 127.0.0.1.
TEST_F(Listener, WithoutIpv6ItListensOnIpv4AloneAndSaysNoFailure)
{
    std::uint16_t port = freeLoopbackPort();
    const std::uint32_t eventsBefore = testEngine().eventLog.version();
    // Set before the mapping is made, because its constructor already opens the listeners.
    injectFaults(FaultPoint::ipv6Socket, 1, WSAEAFNOSUPPORT);
    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), port);
    EXPECT_TRUE(mapping.listenerOpened());
    EXPECT_EQ(mapping.listenerError(), 0);
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Idle);
    // lastFailure fills this in and returns true only when there is a failure to tell, so false is
    // the expected answer here.
    MappingEvent failure;
    EXPECT_FALSE(mapping.state->lastFailure(failure));
    EXPECT_EQ(testEngine().eventLog.version(), eventsBefore) << "no event";
    EXPECT_TRUE(echoes(port));
    EXPECT_FALSE(acceptsConnections(port, AF_INET6));
}

// Regression guard: listening on 127.0.0.1 alone while another program held ::1 would send
// clients that try ::1 first to that program.
TEST_F(Listener, APortThatTheIpv6SideCannotTakeIsSaidAsForIpv4AndComesBackOnceFree)
{
    std::uint16_t port = freeLoopbackPort();
    Socket squatter = holdPort(port, AF_INET6);
    ASSERT_TRUE(squatter.valid());
    int error = 0;
    // The check made without a mapping must agree with what the mapping itself meets below: the
    // same port, the same error.
    EXPECT_FALSE(canListenOn(port, true, error));
    EXPECT_EQ(error, WSAEADDRINUSE);

    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), port);
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Failed);
    EXPECT_EQ(mapping.listenerError(), WSAEADDRINUSE);
    MappingEvent failure;
    ASSERT_TRUE(mapping.state->lastFailure(failure));
    EXPECT_EQ(failure.kind, MappingEventKind::listenerFailed);
    EXPECT_EQ(failure.failure.error, WSAEADDRINUSE);
    // A port taken on the IPv6 side closes the IPv4 side as well, unlike a system without IPv6,
    // where the mapping goes on with IPv4 alone.
    EXPECT_FALSE(acceptsConnections(port)) << "nor does IPv4 listen meanwhile";

    squatter.reset();
    // Freeing the port does not by itself change the mapping here; this call opens both sides and
    // clears the Failed status before it returns.
    mapping.retryListening();
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Idle);
    EXPECT_TRUE(echoes(port, "ping", AF_INET6));
    EXPECT_TRUE(echoes(port, "ping", AF_INET));
}

// Whether a socket of another program, asking to share the address (SO_REUSEADDR), could bind
// the port on this address now.
bool anotherProgramBinds(std::uint16_t port, int family)
{
    // The socket is bound but does not listen, and it closes on return, so the question itself
    // does not keep the port taken.
    Socket other(socket(family, SOCK_STREAM, 0));
    BOOL share = TRUE;
    // On Windows this option lets a bind succeed on a port another socket already holds, unless
    // the holder asked for exclusive use. Without it the bind would be refused in any case and the
    // test would show nothing about the listener.
    setsockopt(other.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&share), sizeof share);
    sockaddr_storage address = {};
    int size = sizeof(sockaddr_in);
    if (family == AF_INET6) {
        // Keeps the bind to the IPv6 side, so that an IPv4 listener on the same port cannot decide
        // the answer.
        DWORD ipv6Only = 1;
        setsockopt(other.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&ipv6Only), sizeof ipv6Only);
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        ipv6.sin6_addr = in6addr_loopback;
        size = sizeof ipv6;
    } else {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return bind(other.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0;
}

// Leaves a connection on the port that its listening end closed first, as Quillor's end of a
// relayed connection is when Quillor exits: the system keeps it (TIME_WAIT) after both ends went.
void leaveClosedConnectionOn(std::uint16_t port)
{
    // An ASSERT that fails in here leaves this function but not the test that called it; the
    // test's own look at the system's table then reports that the connection is missing.
    Socket listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bindListener(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(listener.get(), 1), 0);
    // No second thread is needed: the system completes the connection from the listener's backlog
    // before accept is called.
    Socket client = connectLoopback(port);
    ASSERT_TRUE(client.valid());
    Socket accepted(accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid());
    // The order matters: the end that closes first is the one that keeps TIME_WAIT. Were the
    // client to close first, the state would stay on the client's own port and the port under test
    // would be free.
    accepted.reset();
    // Waits until the client has seen the close. The client's own close follows when the function
    // returns, and with it the connection passes into TIME_WAIT.
    EXPECT_TRUE(endsWithoutData(client.get()));
}

// Regression: a restart right after traffic blamed another program while only Quillor's own
// closed connection waited on the port, and listened only once the system let it go.
TEST_F(Listener, APortOnlyItsOwnClosedConnectionWaitsOnListensAtOnceAndNoOtherProgramTakesIt)
{
    std::uint16_t port = freeLoopbackPort();
    leaveClosedConnectionOn(port);
    // Checks the starting point: with no closed connection on the port, the rest of the test would
    // pass without testing anything.
    EXPECT_TRUE(onlyClosingConnectionsOn(port)) << "the closed connection is not in the system's table";

    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), port);
    EXPECT_EQ(mapping.listenerError(), 0);
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Idle);
    EXPECT_TRUE(echoes(port, "ping", AF_INET));
    EXPECT_TRUE(echoes(port, "ping", AF_INET6));
    // The closed connection may still be in the table, but a listener on the port is enough to
    // make the answer false.
    EXPECT_FALSE(onlyClosingConnectionsOn(port)) << "a listener is no closing connection";

    EXPECT_FALSE(anotherProgramBinds(port, AF_INET)) << "another program took the IPv4 port";
    EXPECT_FALSE(anotherProgramBinds(port, AF_INET6)) << "another program took the IPv6 port";
    // Asked once more after the two attempts, to show that clients still reach the mapping.
    EXPECT_TRUE(echoes(port, "ping", AF_INET));
}

TEST_F(Listener, APortNothingUsesHasNoClosingConnections)
{
    // An empty result must read as false: "only closing connections" needs at least one of them.
    EXPECT_FALSE(onlyClosingConnectionsOn(freeLoopbackPort()));
}

TEST_F(Listener, OffClosesThePortAtOnceLeavesOpenConnectionsAndOnOpensItAgain)
{
    std::uint16_t port;
    auto mapping = loopbackMapping(echo->port(), port);
    Socket live = connectLoopback(port);
    char answer[3];
    ASSERT_TRUE(sendAll(live.get(), "abc", 3) && receiveExactly(live.get(), answer, 3));

    mapping->setForwarding(false);
    EXPECT_FALSE(mapping->forwarding());
    // A mapping that is switched off reads 0 here, while one that is on but could not get its port
    // still reads 1.
    EXPECT_EQ(mapping->listening.load(), 0);
    EXPECT_FALSE(acceptsConnections(port)) << "a client is taken while the mapping is off";
    std::uint16_t asked = port;
    // The temporary listener closes at the end of this statement; if it lived on, switching the
    // mapping on below would find the port taken.
    EXPECT_TRUE(listenLoopback(asked).valid()) << "the port is not free for another program";
    ASSERT_TRUE(sendAll(live.get(), "def", 3));
    ASSERT_TRUE(receiveExactly(live.get(), answer, 3)) << "the open connection ended with the switch";
    EXPECT_EQ(std::string(answer, 3), "def");
    // Off, nothing brings the listener back: neither the retry nor a change of where it goes.
    mapping->retryListening();
    mapping->update("127.0.0.1", echo->port(), port);
    mapping->setLanClients(false);
    EXPECT_FALSE(acceptsConnections(port));

    mapping->setForwarding(true);
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Idle);
    EXPECT_TRUE(echoes(port)) << "on again, it does not relay";
    // "abc" and "def" from before and during the off time make 6, and the "ping" after switching
    // on adds 4.
    EXPECT_EQ(mapping->state->bytesOut.load(), 6u + 4u) << "the counters did not go on";
}

// A mapping made off holds no port until it is switched on.
TEST_F(Listener, AMappingMadeOffListensOnlyOnceItIsOn)
{
    std::uint16_t port = freeLoopbackPort();
    // The first value makes the mapping start switched off.
    PortMapping mapping(testEngine(), "127.0.0.1", echo->port(), port, ListenerChoice{false, true});
    EXPECT_FALSE(acceptsConnections(port));
    mapping.setForwarding(true);
    EXPECT_TRUE(echoes(port));
}

TEST_F(Listener, AHostNameOfDnssLongestIsKeptWholeAndOnlyALongerTextIsCut)
{
    // Three labels of 63 characters, one of 61 and three dots: 63 + 63 + 63 + 61 + 3 = 253. A DNS
    // label may have at most 63.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "."
                                + std::string(61, 'd');
    ASSERT_EQ(longest.size(), 253u);
    PortMapping mapping(testEngine(), longest.c_str(), 1, 0);
    EXPECT_EQ(std::string(mapping.address()), longest);
    // 256 characters go in and the last three, "efg", are cut, which leaves the same 253.
    mapping.update((longest + "efg").c_str(), 2, 0);
    EXPECT_EQ(std::string(mapping.address()), longest);
}

TEST_F(Listener, ConnectionsSeeAddressAndPortOfOneUpdateNeverAMix)
{
    std::uint16_t port;
    auto mapping = loopbackMapping(1111, port, "127.0.0.1");
    constexpr int clients = 60;
    std::atomic<bool> done{false};
    BoundedThread connector("the connecting clients", [&] {
        for (int i = 0; i < clients; ++i) {
            Socket client = connectLoopback(port);
            char echoed;
            // The results are ignored on purpose: only the request that reaches the proxy is
            // judged. Waiting for the echoed byte keeps the client open until its connection has
            // been through the proxy.
            sendAll(client.get(), "x", 1);
            receiveExactly(client.get(), &echoed, 1);
        }
        done = true;
    }, 120000);
    // The local port stays, so update only swaps the pair that connections read.
    ULONGLONG start = GetTickCount64();
    for (int flips = 0; !done && GetTickCount64() - start < 60000; ++flips)
        flips % 2 ? mapping->update("127.0.0.1", 1111, port) : mapping->update("127.0.0.2", 2222, port);
    connector.join();

    auto requests = proxy->connectRequests();
    // Without this the loop below would pass on an empty list.
    EXPECT_GE(requests.size(), static_cast<std::size_t>(clients));
    for (const auto& request : requests) {
        // Skips the four bytes before the address in a SOCKS5 request: version, command, reserved
        // and address type. For IPv4, 4 address bytes and 2 port bytes in network order remain.
        Bytes target(request.begin() + 4, request.end());
        // 1111 is 0x0457 and 2222 is 0x08AE. A request for 127, 0, 0, 1 with 0x08, 0xAE would
        // match neither pair and show a torn read.
        EXPECT_TRUE(target == (Bytes{127, 0, 0, 1, 0x04, 0x57}) || target == (Bytes{127, 0, 0, 2, 0x08, 0xAE}))
            << "address and port from different updates";
    }
}

TEST_F(Listener, TheSecondMappingOnAPortNeverAcceptsAndShowsFailed)
{
    std::uint16_t port;
    auto first = loopbackMapping(echo->port(), port);
    PortMapping second(testEngine(), "127.0.0.1", echo->port(), port);
    EXPECT_EQ(first->state->status.load(), MappingStatus::Idle);
    EXPECT_EQ(second.state->status.load(), MappingStatus::Failed);
    // The value is 1 although the port was not opened, so it does not tell whether a listener
    // works; the status does.
    EXPECT_EQ(second.listening.load(), 1);

    EXPECT_TRUE(echoes(port));
    // The 4 bytes of "ping" must be counted on the first mapping and none on the second.
    EXPECT_EQ(second.state->bytesOut.load(), 0u);
    EXPECT_EQ(first->state->bytesOut.load(), 4u);
}

TEST_F(Listener, DestroyingAMappingMidTransferLetsTheTransferCompleteIntact)
{
    const Bytes payload = patternBytes(2 * 1024 * 1024, 9);
    auto source = startSourceServer(payload, 16384);
    SocksScript toSource;
    toSource.relayTo = source->port();
    ScriptedSocksServer sourceProxy(toSource);
    // Replaces the fixture's proxy for this test; SetUp sets the fixture's own again before the
    // next one.
    useProxy(sourceProxy.port());

    std::uint16_t port;
    auto mapping = loopbackMapping(source->port(), port);
    // Keeps the shared state alive past the mapping, so that its counters can still be read at the
    // end.
    MappingRef state = mapping->state;
    Socket client = connectLoopback(port);
    char first[1024];
    // Once 1024 bytes have arrived the transfer is certainly under way, with 2,096,128 of the
    // 2,097,152 still to be read when the mapping is destroyed.
    ASSERT_TRUE(receiveExactly(client.get(), first, sizeof first));

    mapping.reset();
    EXPECT_FALSE(acceptsConnections(port)) << "destruction closes the listener at once";

    std::string rest = receiveUntilEnd(client.get(), 60000);
    // The remote ended first; the connection ends once the client ends its side too.
    client.reset();
    // The bytes read before the destruction go in front, so the comparison covers the whole
    // payload and would show a gap or a repeat at the point where the mapping went.
    Bytes received(first, first + sizeof first);
    received.insert(received.end(), rest.begin(), rest.end());
    EXPECT_EQ(received, payload);
    EXPECT_TRUE(waitUntil([&] { return state->connectionCount == 0; })) << "the mapping's connections never all ended";
    EXPECT_EQ(state->bytesIn.load(), payload.size());
}

TEST_F(Listener, SimultaneousClientsAreAllAcceptedAndCounted)
{
    std::uint16_t port;
    auto mapping = loopbackMapping(echo->port(), port);
    std::vector<Socket> clients;
    for (int i = 0; i < 100; ++i)
        clients.push_back(connectLoopback(port));
    for (auto& client : clients)
        ASSERT_TRUE(client.valid());
    // A client's connect can succeed while it still waits in the listener's backlog, so valid
    // sockets alone do not prove that the mapping took them; the count does. It can reach 100 only
    // because no client has closed yet.
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 100; })) << "not every client was accepted";
    for (auto& client : clients) {
        ASSERT_TRUE(sendAll(client.get(), "x", 1));
        char answer;
        EXPECT_TRUE(receiveExactly(client.get(), &answer, 1));
    }
    clients.clear();
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
}

}  // namespace
