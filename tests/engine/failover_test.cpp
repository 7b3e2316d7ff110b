// Several SOCKS servers: which failures give a client to the next server inside the same client
// connection and which are the target's answer, health and probes, and the choice of a server.
#include "engine/event_log.h"
#include "engine/port_mapping.h"
#include "engine/server_pool.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/proxy_setting_scope.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

ListedServer serverAt(const std::string& name, std::uint16_t port, const std::string& host = "127.0.0.1",
                const std::string& user = "", const std::string& password = "")
{
    return {name, host, port, user, password, false};
}

// A client through the mapping that sends at once, before any server has answered, and must
// get exactly those bytes back from the echo server.
bool echoesThrough(std::uint16_t localPort)
{
    Socket client = connectLoopback(localPort);
    const char hello[] = "sent before the set-up was done";
    char answer[sizeof hello] = {};
    return client.valid() && sendAll(client.get(), hello, sizeof hello)
           && receiveExactly(client.get(), answer, sizeof answer) && std::string(answer) == hello;
}

// Every event of the engine's log since the count given, oldest first.
std::vector<MappingEvent> eventsOfKind(MappingEventKind kind)
{
    static MappingEvent lines[EventLog::capacity];
    int count = testEngine().eventLog.copyNewestFirst(lines);
    std::vector<MappingEvent> found;
    for (int i = count - 1; i >= 0; --i)
        if (lines[i].kind == kind)
            found.push_back(lines[i]);
    return found;
}

// A server that takes the connection and then says nothing at all, as a black hole does.
std::unique_ptr<LoopbackServer> silentServer()
{
    return std::make_unique<LoopbackServer>([](Socket& client) { receiveUntilEnd(client.get(), 60000); });
}

// A port where a connect gets no answer: a listener whose queue is full and which never accepts,
// so the system drops every further SYN.
struct FullQueue {
    FullQueue()
    {
        listener = listenLoopback(port);
        // A backlog of one; what the system rounds that to is filled by the connects below.
        listen(listener.get(), 1);
        for (int i = 0; i < 8; ++i) {
            Socket queued(socket(AF_INET, SOCK_STREAM, 0));
            u_long nonBlocking = 1;
            ioctlsocket(queued.get(), FIONBIO, &nonBlocking);
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(queued.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
            held.push_back(std::move(queued));
        }
    }
    std::uint16_t port = 0;
    Socket listener;
    std::vector<Socket> held;
};

class Failover : public testing::Test {
protected:
    void TearDown() override
    {
        mapping.reset();
        useProxy(dantePort());
        testEngine().servers.setList({serverAt("", dantePort())}, "");
        testEngine().readyConnection.keep(false);
    }
    std::unique_ptr<PortMapping> mapping;
};

struct FailureKind {
    const char* what;
    // Sets the first server up and gives its entry; the holder keeps what it starts.
    std::function<ListedServer(std::vector<std::shared_ptr<void>>&)> first;
    // Whether the client goes on to the second server.
    bool moves;
    // The remote port the mapping goes to; 0 for the echo server.
    std::function<std::uint16_t()> remote = [] { return std::uint16_t(0); };
};

template <typename T>
std::uint16_t keep(std::vector<std::shared_ptr<void>>& holder, std::shared_ptr<T> server, std::uint16_t port)
{
    holder.push_back(server);
    return port;
}

ListedServer scripted(std::vector<std::shared_ptr<void>>& holder, SocksScript script)
{
    auto server = std::make_shared<ScriptedSocksServer>(script);
    return serverAt("first", keep(holder, server, server->port()));
}

ListedServer scriptedWithLogin(std::vector<std::shared_ptr<void>>& holder, SocksScript script)
{
    ListedServer server = scripted(holder, script);
    server.user = "alice";
    server.password = "secret";
    return server;
}

SocksScript withLoginReply(std::vector<std::uint8_t> reply)
{
    SocksScript script = withMethodReply({5, 2});
    script.loginReply = std::move(reply);
    return script;
}

TEST_F(Failover, EachFailureKindMovesTheClientToTheNextServerOrIsTheTargetsAnswer)
{
    const FailureKind kinds[] = {
        // Through real servers.
        {"refused: a server that is stopped", [](auto&) { return serverAt("first", freeLoopbackPort()); }, true},
        {"no answer to the greeting within 5 s: a server that listens and never answers",
         [](auto& h) {
             auto server = std::shared_ptr<LoopbackServer>(silentServer());
             return serverAt("first", keep(h, server, server->port()));
         },
         true},
        {"no acceptable method: a real server that wants a login this one lacks",
         [](auto&) { return serverAt("first", loginProxyPort()); }, true},
        {"the login refused by a real server",
         [](auto&) { return serverAt("first", loginProxyPort(), "127.0.0.1", loginProxyUser(), "not the password"); },
         true},
        {"REP 5 from a real server: the target refused it", [](auto&) { return serverAt("first", dantePort()); }, false,
         [] { return freeLoopbackPort(); }},
        // Through the tests' scripted server, for what a real server does not do on demand.
        {"no TCP connection within 3 s",
         [](auto& h) {
             auto queue = std::make_shared<FullQueue>();
             return serverAt("first", keep(h, queue, queue->port));
         },
         true},
        {"reset during the greeting", [](auto& h) { return scripted(h, withMethodReply({})); }, true},
        {"no acceptable method offered a login", [](auto& h) { return scriptedWithLogin(h, withMethodReply({5, 255})); },
         true},
        {"the login refused", [](auto& h) { return scriptedWithLogin(h, withLoginReply({1, 1})); }, true},
        {"no answer to the login within 5 s",
         [](auto& h) {
             SocksScript script = withLoginReply({1, 0});
             script.silentAtLogin = true;
             return scriptedWithLogin(h, script);
         },
         true},
        {"an answer that is not SOCKS5", [](auto& h) { return scripted(h, withMethodReply({4, 9})); }, true},
        {"REP 1, general failure", [](auto& h) { return scripted(h, withConnectReply({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})); },
         true},
        {"closed after the CONNECT, before its answer", [](auto& h) { return scripted(h, withConnectReply({})); }, true},
        {"REP 2, not allowed", [](auto& h) { return scripted(h, withConnectReply({5, 2, 0, 1, 0, 0, 0, 0, 0, 0})); },
         false},
        {"REP 3, network unreachable",
         [](auto& h) { return scripted(h, withConnectReply({5, 3, 0, 1, 0, 0, 0, 0, 0, 0})); }, false},
        {"REP 4, host unreachable", [](auto& h) { return scripted(h, withConnectReply({5, 4, 0, 1, 0, 0, 0, 0, 0, 0})); },
         false},
        {"REP 5, connection refused",
         [](auto& h) { return scripted(h, withConnectReply({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})); }, false},
        {"REP 6, TTL expired", [](auto& h) { return scripted(h, withConnectReply({5, 6, 0, 1, 0, 0, 0, 0, 0, 0})); },
         false},
        {"REP 7, command not supported",
         [](auto& h) { return scripted(h, withConnectReply({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})); }, false},
        {"REP 8, address type not supported",
         [](auto& h) { return scripted(h, withConnectReply({5, 8, 0, 1, 0, 0, 0, 0, 0, 0})); }, false},
    };
    for (const FailureKind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::vector<std::shared_ptr<void>> holder;
        ListedServer first = kind.first(holder);
        // Where the client moves it reaches the echo server through a real server; where it must
        // not, the second server counts whether anyone came.
        ScriptedSocksServer counting(SocksScript{});
        ListedServer second = kind.moves ? serverAt("second", dantePort()) : serverAt("second", counting.port());
        useServers({first, second});
        std::uint16_t remote = kind.remote();
        std::uint16_t localPort = 0;
        mapping = loopbackMapping(remote != 0 ? remote : echoPort(), localPort);
        if (kind.moves) {
            EXPECT_TRUE(echoesThrough(localPort)) << "the client did not get through the second server";
            EXPECT_TRUE(testEngine().servers.health(0).down) << "the first server was not marked down";
        } else {
            Socket client = connectLoopback(localPort);
            EXPECT_TRUE(endsWithoutData(client.get())) << "the client was not given the target's answer";
            EXPECT_EQ(counting.connections(), 0) << "another server was tried for the target's answer";
            EXPECT_FALSE(testEngine().servers.health(0).down) << "a server was marked down for the target's answer";
        }
        EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }));
        mapping.reset();
    }
}

TEST_F(Failover, AServerDownIsPassedOverSaidOnceProbedAndTakenBackAfterTwoGoodProbes)
{
    // In front of Dante: closes every connection at once while down, relays to Dante once up.
    std::atomic<bool> up{false};
    LoopbackServer gate([&](Socket& client) {
        if (!up)
            return;
        Socket dante = connectLoopback(dantePort());
        relayBetween(client.get(), dante.get());
    });
    useServers({serverAt("office", gate.port()), serverAt("home", microsocksPort())});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);

    ASSERT_TRUE(echoesThrough(localPort));
    std::vector<MappingEvent> down = eventsOfKind(MappingEventKind::serverDown);
    ASSERT_FALSE(down.empty());
    EXPECT_STREQ(down.back().name, "office");
    EXPECT_STREQ(down.back().remoteAddress, "home");
    EXPECT_EQ(down.back().failure.fault, SetUpFault::proxyEnded);

    // The next clients go straight to the second server.
    int gateSeen = gate.accepted();
    ASSERT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(eventsOfKind(MappingEventKind::serverDown).size(), down.size()) << "said more than once";
    EXPECT_TRUE(testEngine().servers.health(0).down);

    up = true;
    EXPECT_TRUE(waitUntil([&] { return !testEngine().servers.health(0).down; }, 30000))
        << "the server that answers again was never taken back";
    std::vector<MappingEvent> back = eventsOfKind(MappingEventKind::serverBack);
    ASSERT_FALSE(back.empty());
    EXPECT_STREQ(back.back().name, "office");
    EXPECT_GE(gate.accepted(), gateSeen + 2) << "fewer than two probes";
    int beforeClient = gate.accepted();
    ASSERT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(gate.accepted(), beforeClient + 1) << "the first server in order was not first again";
}

// After a wake from sleep or an address change, a server marked down is looked at again at once,
// not at the end of a wait that has grown while the network was gone.
TEST_F(Failover, AServerDownIsProbedAtOnceAfterTheNetworkChanged)
{
    LoopbackServer gate([](Socket&) {});
    useServers({serverAt("office", gate.port()), serverAt("home", microsocksPort())});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);
    ASSERT_TRUE(echoesThrough(localPort));
    ASSERT_TRUE(testEngine().servers.health(0).down);

    // Two probes fail (after 2 s, then 4 s more), so the next waits 8 s.
    const int client = gate.accepted();
    ASSERT_TRUE(waitUntil([&] {
        return gate.accepted() >= client + 2 && testEngine().servers.health(0).nextProbeMs >= 6000;
    }, 30000)) << "the down server was not probed twice, with a wait grown to 8 s";
    const int probed = gate.accepted();
    testEngine().servers.probeDownNow();
    EXPECT_TRUE(waitUntil([&] { return gate.accepted() > probed; }, 5000))
        << "the down server waited for its next step rather than being probed at once";
    // That probe fails too: the next wait is the second step (4 s) again, not the fourth (16 s).
    EXPECT_TRUE(waitUntil([&] {
        std::uint32_t next = testEngine().servers.health(0).nextProbeMs;
        return next > 0 && next <= 4000;
    }, 5000)) << "its waits did not start again from the first";
}

TEST_F(Failover, EveryServerFailingGivesTheClientTheCloseAndTheFirstServersReason)
{
    ScriptedSocksServer closing(withMethodReply({}));
    std::uint16_t stopped = freeLoopbackPort();
    useServers({serverAt("office", stopped), serverAt("home", closing.port()), serverAt("lab", freeLoopbackPort())});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);
    Socket client = connectLoopback(localPort);
    EXPECT_TRUE(endsWithoutData(client.get()));
    ASSERT_TRUE(waitUntil([&] { return mapping->state->status == MappingStatus::Failed; }));
    MappingEvent failure;
    ASSERT_TRUE(mapping->state->lastFailure(failure));
    EXPECT_EQ(failure.failure.fault, SetUpFault::proxyUnreachable);
    EXPECT_EQ(failure.failure.error, WSAECONNREFUSED);
    EXPECT_EQ(failure.proxyPort, stopped);
    EXPECT_EQ(failure.failure.otherServers, 2);
}

TEST_F(Failover, AMappingsOwnServerAndAPinnedServerAreTriedAloneAndAnIpv6ServerServesBesideAnIpv4One)
{
    SocksScript relaying;
    relaying.relayTo = echoPort();
    ScriptedSocksServer overIpv6(relaying, AF_INET6);
    std::uint16_t stopped = freeLoopbackPort();
    useServers({serverAt("office", stopped), serverAt("v6", overIpv6.port(), "::1")});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);
    EXPECT_TRUE(echoesThrough(localPort)) << "an IPv6 server after an IPv4 one did not serve";

    // Named, the first server alone is tried: no failover.
    mapping->state->setServer("office");
    Socket client = connectLoopback(localPort);
    EXPECT_TRUE(endsWithoutData(client.get()));
    int seen = overIpv6.connections();
    mapping->state->setServer("v6");
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(overIpv6.connections(), seen + 1);

    // Pinned, the mappings that take any server use that one alone.
    mapping->state->setServer("");
    useServers({serverAt("office", dantePort()), serverAt("v6", overIpv6.port(), "::1")}, "v6");
    seen = overIpv6.connections();
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(overIpv6.connections(), seen + 1) << "the pinned server was not the one used";
}

// Windows' proxy setting as a server of the list: the ways it gives for the remote are tried in
// their order, as the list's servers are, and where none of them serves, the list's next server
// does. The setting is a static proxy alone, so nothing is looked for on the network.
TEST_F(Failover, WindowsProxySettingTriesEachWayItGivesInTurnAndThenTheListsNextServer)
{
    SocksScript relaying;
    relaying.relayTo = echoPort();
    ScriptedSocksServer socks(relaying), after(relaying);
    ProxySettingScope setting;
    const std::string stopped = "127.0.0.1:" + std::to_string(freeLoopbackPort());
    const std::string socksWay = "127.0.0.1:" + std::to_string(socks.port());
    setting.set(flagProxy, "http=" + stopped + ";socks=" + socksWay, "", "");
    ListedServer windows = serverAt("as Windows", 0);
    windows.kind = ServerKind::windowsProxy;
    useServers({windows, serverAt("after", after.port())});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);

    auto ways = [](std::size_t count) {
        return waitUntil([&] { return testEngine().windowsProxy().candidatesFor("127.0.0.1", echoPort()).candidates.size() == count; });
    };
    ASSERT_TRUE(ways(2)) << "the setting's two ways were not read within 20 s";
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(socks.connections(), 1) << "the HTTP proxy that refused did not give the client to the setting's SOCKS way";
    EXPECT_EQ(after.connections(), 0);

    setting.set(flagProxy, "http=" + stopped, "", "");
    ASSERT_TRUE(ways(1)) << "the changed setting was not read within 20 s";
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(after.connections(), 1) << "the list's next server did not take the client that no way of the setting served";
    EXPECT_EQ(socks.connections(), 1);
    // With no server of its own to probe, it is taken back after the two probes.
    EXPECT_TRUE(testEngine().servers.health(0).down);
    EXPECT_TRUE(waitUntil([] { return !testEngine().servers.health(0).down; }))
        << "the setting was not taken back after its probes within 20 s";
}

TEST_F(Failover, TheReadyConnectionIsKeptForTheFirstServerThatIsUp)
{
    SocksScript relaying;
    relaying.relayTo = echoPort();
    ScriptedSocksServer home(relaying);
    ListedServer office = serverAt("office", freeLoopbackPort());
    office.readyConnection = true;
    ListedServer second = serverAt("home", home.port());
    second.readyConnection = true;
    useServers({office, second});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);
    ASSERT_TRUE(echoesThrough(localPort));
    EXPECT_TRUE(waitUntil([&] { return home.connections() >= 2; }))
        << "no connection was made ready at the server in use once the first went down";
    // Made ready, it serves the next client: its CONNECT alone goes to the server, and at most
    // the one made ready next is a new connection.
    int before = home.connections();
    ASSERT_TRUE(echoesThrough(localPort));
    EXPECT_LE(home.connections(), before + 1);
    EXPECT_GE(static_cast<int>(home.connectRequests().size()), 2);
}

// Each open connection tells the server it went through: the one that served it, not the one
// that failed it on the way.
TEST_F(Failover, AConnectionRecordsTheServerItWentThrough)
{
    useServers({serverAt("office", freeLoopbackPort()), serverAt("home", microsocksPort())});
    std::uint16_t localPort = 0;
    mapping = loopbackMapping(echoPort(), localPort);
    auto serversOfOpen = [&] {
        std::vector<std::string> names;
        for (const ConnectionFigures& figures : mapping->state->connections.figures())
            names.push_back(figures.server);
        return names;
    };
    {
        Socket client = connectLoopback(localPort);
        const char hello[] = "through the second server";
        char answer[sizeof hello] = {};
        ASSERT_TRUE(sendAll(client.get(), hello, sizeof hello) && receiveExactly(client.get(), answer, sizeof answer))
            << "the client was not relayed";
        EXPECT_EQ(serversOfOpen(), std::vector<std::string>{"home"}) << "past the stopped first server";
    }
    ASSERT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; })) << "the first client never ended";

    // Once the first server answers, it is the one.
    useServers({serverAt("office", dantePort()), serverAt("home", microsocksPort())});
    Socket client = connectLoopback(localPort);
    const char hello[] = "through the first server";
    char answer[sizeof hello] = {};
    ASSERT_TRUE(sendAll(client.get(), hello, sizeof hello) && receiveExactly(client.get(), answer, sizeof answer));
    EXPECT_EQ(serversOfOpen(), std::vector<std::string>{"office"});
}

}  // namespace
