// Only the clients the user allows are relayed: the list's entries, how a client matches them,
// and a listener that closes the others at once and says so once a minute.
#include "engine/allowed_clients.h"
#include "engine/client_refusals.h"
#include "engine/event_log.h"
#include "engine/port_mapping.h"
#include "engine/test_hooks.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks client lists on their own and then through a running listener. The table tests parse a
// list from text and ask it about a client address and a local address, both built by addressOf.
// The fixture puts a loopback mapping in front of a scripted SOCKS server that relays to an echo
// server, with a list that leaves out 127.0.0.2. A socket bound to that address plays the refused
// client, while plain loopback clients must still be echoed. Refusals are counted from the event
// log of the shared test engine, so that log has to be cleared before each test.
sockaddr_storage addressOf(const char* text)
{
    sockaddr_storage address = {};
    if (std::strchr(text, ':') != nullptr) {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
        ipv6->sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, text, &ipv6->sin6_addr), 1) << text;
    } else {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
        ipv4->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, text, &ipv4->sin_addr), 1) << text;
    }
    return address;
}

bool allows(const AllowedClients& list, const char* client, const char* local = "192.168.1.2")
{
    sockaddr_storage from = addressOf(client), to = addressOf(local);
    return list.allows(reinterpret_cast<const sockaddr*>(&from), reinterpret_cast<const sockaddr*>(&to));
}

struct Entry {
    const char* list;
    const char* client;
    bool allowed;
};

TEST(AllowedClients, EachEntryTakesItsAddressesAndNoOthers)
{
    const Entry entries[] = {
        {"10.0.0.7", "10.0.0.7", true},
        {"10.0.0.7", "10.0.0.8", false},
        {"10.0.0.7/32", "10.0.0.7", true},
        {"10.0.0.7/32", "10.0.0.6", false},
        {"192.168.1.0/24", "192.168.1.50", true},
        {"192.168.1.0/24", "192.168.2.50", false},
        {"192.168.1.5/24", "192.168.1.200", true},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"::/0", "2001:db8::1", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"2001:db8::10/128", "2001:db8::10", true},
        {"2001:db8::10/128", "2001:db8::11", false},
        {"[2001:db8::]/32", "2001:db8:ffff::1", true},
        // An IPv4 client on a listener that takes both stacks comes as an IPv4-mapped address.
        {"192.168.1.0/24", "::ffff:192.168.1.50", true},
        {"192.168.1.0/24", "::ffff:192.168.2.50", false},
        {"::ffff:192.168.1.0/120", "192.168.1.50", true},
        {"10.0.0.7, 192.168.1.0/24;fd00::/8", "fd00::5", true},
        {"10.0.0.7 192.168.1.0/24", "192.168.1.1", true},
        // This computer's own clients are taken whatever the list says; an empty list takes all.
        {"10.0.0.7", "127.0.0.1", true},
        {"10.0.0.7", "::1", true},
        {"10.0.0.7", "192.168.1.2", true},
        {"10.0.0.7", "127.0.0.2", false},
        {"", "203.0.113.9", true},
        {"  ,, ", "203.0.113.9", true},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(std::string(entry.list) + " for " + entry.client);
        AllowedClients list;
        std::string bad;
        // A failed parse ends the whole test, since a match against a half-read list would tell
        // nothing; a wrong match only fails its own row.
        ASSERT_TRUE(AllowedClients::parse(entry.list, list, bad)) << bad;
        EXPECT_EQ(allows(list, entry.client), entry.allowed);
    }
}

TEST(AllowedClients, AnEntryThatIsNeitherAnAddressNorARangeIsNamed)
{
    const std::pair<const char*, const char*> malformed[] = {
        {"10.0.0.0/33", "10.0.0.0/33"},
        {"fd00::/129", "fd00::/129"},
        {"10.0.0.7, 10.0.0/24", "10.0.0/24"},
        {"192.168.1.0/", "192.168.1.0/"},
        {"192.168.1.0/2a", "192.168.1.0/2a"},
        {"192.168.1.0/-1", "192.168.1.0/-1"},
        {"/24", "/24"},
        {"fe80::1%3", "fe80::1%3"},
        {"example.org", "example.org"},
        {"10.0.0.7 10.0.0.8/8/8", "10.0.0.8/8/8"},
        {"1.2.3.4/0024", "1.2.3.4/0024"},
    };
    for (auto [text, named] : malformed) {
        SCOPED_TRACE(text);
        AllowedClients list;
        std::string bad;
        EXPECT_FALSE(AllowedClients::parse(text, list, bad));
        EXPECT_EQ(bad, named);
    }
}

int refusalsSaid()
{
    // copyNewestFirst is given no size, so the buffer must have room for a full log.
    std::vector<MappingEvent> lines(EventLog::capacity);
    int count = testEngine().eventLog.copyNewestFirst(lines.data());
    int said = 0;
    for (int i = 0; i < count; ++i)
        if (lines[i].kind == MappingEventKind::clientRefused) {
            EXPECT_STREQ(lines[i].client, "127.0.0.2");
            // Counts are added up rather than lines, because repeats can share a line: one line
            // with count 2 and two lines with count 1 both give 2.
            said += lines[i].count;
        }
    return said;
}

// A client from 127.0.0.2, as another computer would be.
Socket connectFrom127002(std::uint16_t port)
{
    Socket client(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    DWORD limit = blockingCallLimitMs;
    setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    // The bind has to come before the connect, or the system would choose the source address
    // itself. If either fails the socket is reset, so callers must test valid() first.
    if (bind(client.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
        || connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        client.reset();
    return client;
}

bool echoesThrough(std::uint16_t port)
{
    Socket client = connectLoopback(port);
    const char hello[] = "hello";
    char back[sizeof hello] = {};
    return client.valid() && sendAll(client.get(), hello, sizeof hello)
           && receiveExactly(client.get(), back, sizeof back, 10000) && std::memcmp(back, hello, sizeof hello) == 0;
}

class AllowedListener : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        // Refusals left by an earlier test would otherwise be added to the sums of refusalsSaid().
        testEngine().eventLog.clear();
        echo = startEchoServer();
        SocksScript script;
        // The echo server must be running by now, because the script needs its port.
        script.relayTo = echo->port();
        server = std::make_unique<ScriptedSocksServer>(script);
        useProxy(server->port());
        mapping = loopbackMapping(echo->port(), localPort);
        AllowedClients list;
        std::string bad;
        ASSERT_TRUE(AllowedClients::parse("10.0.0.7, 192.168.1.0/24", list, bad));
        mapping->setAllowedClients(std::make_shared<AllowedClients>(list));
    }

    // Members are destroyed in reverse order, so the mapping goes before the two servers it
    // depends on.
    std::unique_ptr<LoopbackServer> echo;
    std::unique_ptr<ScriptedSocksServer> server;
    std::unique_ptr<PortMapping> mapping;
    std::uint16_t localPort = 0;
};

TEST_F(AllowedListener, AClientNotInTheListIsClosedWithoutAByteWhileThisComputersIsServed)
{
    Socket refused = connectFrom127002(localPort);
    ASSERT_TRUE(refused.valid()) << "could not connect from 127.0.0.2";
    EXPECT_TRUE(endsWithoutData(refused.get())) << "a client not in the list was not closed";
    EXPECT_TRUE(echoesThrough(localPort)) << "a client of 127.0.0.1 was not served";
    // The single connection belongs to the echoed client, so a second one could only come from the
    // refused client.
    EXPECT_EQ(server->connections(), 1) << "the refused client reached the SOCKS server";
    EXPECT_TRUE(waitUntil([] { return refusalsSaid() == 1; })) << "the refusal was not said";

    // An empty list takes every client again, without a restart of the listener.
    mapping->setAllowedClients(nullptr);
    Socket taken = connectFrom127002(localPort);
    ASSERT_TRUE(taken.valid());
    const char hello[] = "hi";
    char back[sizeof hello] = {};
    EXPECT_TRUE(sendAll(taken.get(), hello, sizeof hello) && receiveExactly(taken.get(), back, sizeof back, 10000));
}

TEST_F(AllowedListener, AFloodOfRefusedClientsIsSaidOnceAMinuteAndTheAllowedAreServedMeanwhile)
{
    constexpr int flood = 1000;
    // Written by the thread and read by the test, which reads it only after join().
    std::atomic<int> served{0};
    BoundedThread allowed("the allowed clients", [&] {
        for (int i = 0; i < 20; ++i)
            if (echoesThrough(localPort))
                ++served;
    }, 120000);
    int closed = 0;
    for (int i = 0; i < flood; ++i) {
        // Each refused socket is closed at the end of its turn, so the flood never holds more than
        // one client open here.
        Socket refused = connectFrom127002(localPort);
        if (refused.valid() && endsWithoutData(refused.get(), 10000))
            ++closed;
    }
    allowed.join();
    EXPECT_EQ(closed, flood) << "refused clients were not all closed";
    EXPECT_EQ(served.load(), 20) << "allowed clients were not all served during the flood";
    // One is the sum of the counts in the log, not the number of clients: the other 999 refusals
    // must add nothing to it.
    EXPECT_EQ(refusalsSaid(), 1) << "a flood from one address was said more than once a minute";

    // Moving the engine's clock replaces a real wait. The next refusal then brings the sum to 2,
    // whether it raises the earlier line's count or adds a line.
    advanceEngineClock(ClientRefusals::sayEveryMs);
    Socket later = connectFrom127002(localPort);
    ASSERT_TRUE(later.valid());
    EXPECT_TRUE(endsWithoutData(later.get()));
    EXPECT_TRUE(waitUntil([] { return refusalsSaid() == 2; })) << "a minute later it was not said again";
}

}  // namespace
