// The SOCKS5 exchange as a proxy sees it, and every way a proxy can fail a connection.
#include "engine/host_lookup.h"
#include "engine/ip_address.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "engine/socks5_messages.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/process_threads.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A client through the mapping says hello and must get the same back from the echo server.
bool echoesThrough(std::uint16_t localPort)
{
    Socket client = connectLoopback(localPort);
    // The size counts the terminating zero, so six bytes go out and six must come back. That makes
    // the answer a complete string for the comparison, and it is why byte counts elsewhere use
    // sizeof "hello" and not five.
    const char hello[] = "hello";
    char answer[sizeof hello] = {};
    return client.valid() && sendAll(client.get(), hello, sizeof hello)
           && receiveExactly(client.get(), answer, sizeof answer) && std::string(answer) == hello;
}

TEST(Socks5Messages, GreetingAndConnectRequestAreTheDocumentedBytes)
{
    EXPECT_EQ(Bytes(socks5::greeting.begin(), socks5::greeting.end()), (Bytes{0x05, 0x01, 0x00}));
    // The port goes last, high byte first: 80 is 0x00, 0x50 and 443 is 0x01, 0xBB. The fourth byte
    // is the address type, 1 with four address bytes or 4 with sixteen, so the two requests are 10
    // and 22 bytes long.
    auto request = socks5::connectRequest({10, 0, 0, 1}, 80);
    EXPECT_EQ(Bytes(request.begin(), request.end()),
              (Bytes{0x05, 0x01, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x50}));
    auto ipv6 = socks5::connectRequestForIpv6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, 443);
    EXPECT_EQ(Bytes(ipv6.begin(), ipv6.end()), (Bytes{0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0x10, 0x01, 0xBB}));
}

TEST(Socks5Messages, ReplyLengthFollowsTheAddressTypeOnceItIsIn)
{
    // A size of 0 means that too little has arrived to tell, and -1 that the address type is
    // unknown. Otherwise it is four leading bytes, the address and two for the port: 4 + 4 + 2 =
    // 10 for IPv4 and 4 + 16 + 2 = 22 for IPv6. A name has a length byte of its own, so length 9
    // gives 4 + 1 + 9 + 2 = 16, and type 3 without that byte is still 0.
    struct Case {
        Bytes start;
        int size;
    } cases[] = {
        {{}, 0},
        {{5, 0, 0}, 0},
        {{5, 0, 0, 1}, 10},
        {{5, 0, 0, 4, 0}, 22},
        {{5, 0, 0, 3}, 0},
        {{5, 0, 0, 3, 9}, 16},
        {{5, 0, 0, 3, 0}, 7},
        {{5, 0, 0, 3, 255}, socks5::connectReplyMaxSize},
        {{5, 0, 0, 0}, -1},
        {{5, 0, 0, 2}, -1},
        {{5, 0, 0, 5}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(socks5::connectReplySize(c.start.data(), static_cast<int>(c.start.size())), c.size)
            << "reply starting with " << testing::PrintToString(c.start);
}

// The address as inet_ntop writes it, of either family.
std::string textOf(const IpAddress& address)
{
    // INET6_ADDRSTRLEN is the larger of the two families' text sizes, so one buffer serves both.
    // The address's own family decides how many of its bytes are read, so it must be set before
    // the call.
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(address.family, address.bytes.data(), text, sizeof text);
    return text;
}

TEST(HostLookup, AddressesStandForThemselvesAndNamesGoToTheResolver)
{
    struct Case {
        const char* host;
        bool found;
        int family;
        const char* address;  // as inet_ntop writes it; nullptr: not checked
    } cases[] = {
        {"127.0.0.1", true, AF_INET, "127.0.0.1"},
        {"192.0.2.7", true, AF_INET, "192.0.2.7"},
        // Windows also has ::1 for it; the name keeps its IPv4 address.
        {"localhost", true, AF_INET, "127.0.0.1"},
        {"", true, AF_INET, nullptr},  // the local host
        {"no-such-host..invalid", false, 0, nullptr},
        {"::1", true, AF_INET6, "::1"},
        {"[::1]", true, AF_INET6, "::1"},
        {"2001:db8::10", true, AF_INET6, "2001:db8::10"},
        {"[2001:db8::10]", true, AF_INET6, "2001:db8::10"},
        {"::ffff:192.0.2.7", true, AF_INET6, "::ffff:192.0.2.7"},
        // Taken as a name, the resolver would give the address without its scope.
        {"fe80::1%3", false, 0, nullptr},
        {"[fe80::1%3]", false, 0, nullptr},
    };
    // Winsock resolves nothing before it has been started, and this test creates no mapping or
    // server that might do it first.
    startNetworkOnce();
    for (const Case& c : cases) {
        IpAddress address;
        // Zero is neither AF_INET nor AF_INET6, so a look-up that reports success without setting
        // the family fails the check below and does not pass on a leftover value.
        address.family = 0;
        EXPECT_EQ(lookUpHost(c.host, address), c.found) << "\"" << c.host << "\"";
        if (c.found) {
            EXPECT_EQ(address.family, c.family) << "\"" << c.host << "\"";
        }
        if (c.found && c.address != nullptr) {
            EXPECT_EQ(textOf(address), c.address) << "\"" << c.host << "\"";
        }
    }
}

// A name stands for the first IPv4 address gethostbyname finds, as it always did; only a name
// without one is looked up for IPv6 addresses, of which it stands for the first.
TEST(HostLookup, TheFirstIpv4AddressIsTheOneOfTheLookUpAndNothingElse)
{
    // The type and the length vary separately because both must fit: an AF_INET entry of 16 bytes
    // is passed over just as an AF_INET6 one is.
    struct Case {
        const char* name;
        short type;
        short length;
        std::vector<std::vector<char>> addresses;
        const char* chosen;  // nullptr: none
    } cases[] = {
        {"two addresses", AF_INET, 4, {{'\xC0', 0, 2, 1}, {'\xC0', 0, 2, 2}}, "192.0.2.1"},
        {"none", AF_INET, 4, {}, nullptr},
        {"another type", AF_INET6, 16, {std::vector<char>(16, 1)}, nullptr},
        {"IPv4 of another length", AF_INET, 16, {std::vector<char>(16, 1)}, nullptr},
    };
    for (const Case& c : cases) {
        // Rebuilds the form of h_addr_list, an array of pointers ended by a null one. For the case
        // without addresses the list holds that null alone, so the function must look at the first
        // pointer before it follows it.
        std::vector<char*> list;
        for (const auto& address : c.addresses)
            list.push_back(const_cast<char*>(address.data()));
        list.push_back(nullptr);
        hostent found = {};
        found.h_addrtype = c.type;
        found.h_length = c.length;
        found.h_addr_list = list.data();
        IpAddress chosen;
        chosen.family = 0;
        EXPECT_EQ(firstIpv4(&found, chosen), c.chosen != nullptr) << c.name;
        if (c.chosen != nullptr) {
            EXPECT_EQ(chosen.family, AF_INET) << c.name;
            EXPECT_EQ(textOf(chosen), c.chosen) << c.name;
        }
    }
    // gethostbyname returns null when it fails, so its result can be handed on unchecked only if
    // null counts as no address.
    IpAddress none;
    EXPECT_FALSE(firstIpv4(nullptr, none));
}

TEST(HostLookup, TheFirstIpv6AddressIsTakenWhateverStandsBeforeIt)
{
    struct Entry {
        int family;
        const char* address;
        bool cutShort = false;  // ai_addrlen shorter than the family's address
    };
    struct Case {
        const char* name;
        std::vector<Entry> found;  // in getaddrinfo's order
        const char* chosen;        // nullptr: none
    } cases[] = {
        {"two addresses", {{AF_INET6, "2001:db8::1"}, {AF_INET6, "2001:db8::2"}}, "2001:db8::1"},
        {"after an IPv4 entry", {{AF_INET, "192.0.2.9"}, {AF_INET6, "2001:db8::3"}}, "2001:db8::3"},
        {"after one cut short", {{AF_INET6, "2001:db8::5", true}, {AF_INET6, "2001:db8::6"}}, "2001:db8::6"},
        {"IPv4 alone", {{AF_INET, "192.0.2.9"}}, nullptr},
        {"nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        // Both vectors get their full size before the loop, because the entries keep pointers into
        // the addresses and to one another. Growing either one by push_back could move its
        // elements and leave those pointers dangling.
        std::vector<sockaddr_storage> addresses(c.found.size());
        std::vector<addrinfo> entries(c.found.size());
        for (std::size_t i = 0; i < c.found.size(); ++i) {
            const Entry& entry = c.found[i];
            addresses[i].ss_family = static_cast<short>(entry.family);
            // The address bytes lie at different offsets in the two structures, so the family
            // picks the field that inet_pton writes to.
            void* bytes = entry.family == AF_INET6
                              ? static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(addresses[i]).sin6_addr)
                              : static_cast<void*>(&reinterpret_cast<sockaddr_in&>(addresses[i]).sin_addr);
            ASSERT_EQ(inet_pton(entry.family, entry.address, bytes), 1);
            entries[i].ai_family = entry.family;
            entries[i].ai_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
            // An entry cut short is an IPv6 one that claims only the length of a sockaddr_in. That
            // is too short to hold the whole IPv6 address, so the entry has to be skipped although
            // its family is right and its bytes here are in fact complete.
            entries[i].ai_addrlen = entry.family == AF_INET6 && !entry.cutShort ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            // Links each entry to the next, as getaddrinfo does, and ends the chain with null at
            // the last. An empty case has no entry at all and is passed as a null pointer below.
            entries[i].ai_next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
        }
        IpAddress chosen;
        EXPECT_EQ(firstIpv6(entries.empty() ? nullptr : entries.data(), chosen), c.chosen != nullptr) << c.name;
        if (c.chosen != nullptr) {
            EXPECT_EQ(chosen.family, AF_INET6) << c.name;
            EXPECT_EQ(textOf(chosen), c.chosen) << c.name;
        }
    }
}

TEST(ProxySettingsDefaults, AreSocksOnPort3080AndHostIsCutAt255)
{
    ProxySettings fresh;
    ProxySettings::HostText host;
    fresh.copyHost(host);
    EXPECT_STREQ(host, "socks");
    EXPECT_EQ(fresh.port.load(), 3080);

    // 300 characters are more than the setting holds. The copy must come back as the first 255,
    // still ended by a zero, since the string is built from the buffer without a length.
    std::string longHost(300, 'h');
    fresh.setHost(longHost.c_str());
    fresh.copyHost(host);
    EXPECT_EQ(std::string(host), longHost.substr(0, 255));
}

TEST(SocksClient, SendsTheGreetingThenTheConnectRequestToTheConfiguredPort)
{
    ScriptedSocksServer proxy(SocksScript{});
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(80, localPort, "10.0.0.1");

    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(client.valid());
    // 13 bytes are the greeting's 3 and the request's 10; the server records both in one sequence.
    // The wait is needed because the exchange runs on other threads, and connecting to the mapping
    // says nothing about how far it has come.
    ASSERT_TRUE(waitUntil([&] { return proxy.firstRequest().size() == 13; })) << "request never reached the proxy";
    EXPECT_EQ(proxy.firstRequest(), (Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x50}));
}

// One way for the exchange to go wrong. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct FailingProxy {
    const char* name;
    // Sets the proxy settings up to fail; may keep a server alive in the holder.
    std::function<void(std::unique_ptr<ScriptedSocksServer>&)> arrange;
};

class SocksFailure : public testing::TestWithParam<FailingProxy> {};

// Runs one client against the failing settings, then points the same mapping at a working server.
// The mapping is not created again, so the second half also shows that changed proxy settings take
// effect for the next connection and that a failure does not stop the accepting.
TEST_P(SocksFailure, ClosesTheClientWithoutDataAndShowsFailedThenRecovers)
{
    auto echo = startEchoServer();
    // Stays empty for the cases that only change settings. It is declared outside the arranging
    // function because a scripted server must go on running until the failing client has been
    // served.
    std::unique_ptr<ScriptedSocksServer> failing;
    GetParam().arrange(failing);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    auto& state = *mapping->state;

    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(client.valid());
    // The result is ignored on purpose: the set-up may already have failed and closed the
    // connection, in which case the send fails too. If it does succeed, the five bytes must still
    // not reach the echo server, which is checked below.
    sendAll(client.get(), "early", 5);
    EXPECT_TRUE(endsWithoutData(client.get())) << "the client must see its connection end without data";
    EXPECT_TRUE(waitUntil([&] { return state.status == MappingStatus::Failed; })) << "the mapping never showed Failed";
    EXPECT_TRUE(waitUntil([&] { return state.connectionCount == 0; })) << "the mapping's connections never all ended";
    EXPECT_EQ(echo->accepted(), 0) << "nothing may reach the remote";

    SocksScript good;
    good.relayTo = echo->port();
    ScriptedSocksServer working(good);
    useProxy(working.port());
    // Failed is kept until a connection has relayed bytes. The order matters: this check must come
    // before the echo, after which the status is Active.
    EXPECT_EQ(state.status.load(), MappingStatus::Failed) << "a good set-up alone does not clear Failed";
    EXPECT_TRUE(echoesThrough(localPort));
    EXPECT_EQ(state.status.load(), MappingStatus::Active);
    EXPECT_TRUE(waitUntil([&] { return state.connectionCount == 0; })) << "the mapping's connections never all ended";
}

// The cases follow the exchange in order: finding the server, connecting to it, its choice of
// method, then its reply to CONNECT. In a method reply 255 means that none is acceptable, and in a
// CONNECT reply a second byte other than 0 is a refusal, with 5 for a refused connection.
INSTANTIATE_TEST_SUITE_P(
    EveryWayToFail, SocksFailure,
    testing::Values(
        // Two dots are refused by the resolver itself, so no query leaves the machine.
        FailingProxy{"UnresolvableHost",
                     [](auto&) {
                         testEngine().proxySettings.setHost("no-such-host..invalid");
                         testEngine().proxySettings.port = 1080;
                     }},
        FailingProxy{"RefusedPort", [](auto&) { useProxy(freeLoopbackPort()); }},
        FailingProxy{"NoAcceptableMethod", [](auto& h) { useScriptedServer(h, withMethodReply({5, 255})); }},
        FailingProxy{"MethodReplyOfOneByteThenClose", [](auto& h) { useScriptedServer(h, withMethodReply({5})); }},
        FailingProxy{"ClosesWithoutAnyReply", [](auto& h) { useScriptedServer(h, withMethodReply({})); }},
        FailingProxy{"ConnectionRefusedReply", [](auto& h) { useScriptedServer(h, withConnectReply({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})); }},
        // Regression: the reply was awaited whole, so a refusal cut short waited for the server.
        FailingProxy{"RefusalCutShortOnAConnectionLeftOpen",
                     [](auto& h) {
                         // The second byte alone settles the matter. The other eight bytes of an
                         // IPv4 reply never come, and the server does not close, so only a client
                         // that judges the reply as it arrives ends in time.
                         SocksScript script = withConnectReply({5, 5});
                         script.keepOpenAfterRefusal = true;
                         useScriptedServer(h, script);
                     }},
        FailingProxy{"ConnectReplyOfOneByteThenClose", [](auto& h) { useScriptedServer(h, withConnectReply({5})); }},
        FailingProxy{"ConnectReplyCutShort", [](auto& h) { useScriptedServer(h, withConnectReply({5, 0, 0, 1, 127, 0})); }},
        FailingProxy{"UnknownAddressType", [](auto& h) { useScriptedServer(h, withConnectReply({5, 0, 0, 9, 0, 0, 0, 0, 0, 0})); }},
        FailingProxy{"NoConnectReply", [](auto& h) { useScriptedServer(h, withConnectReply({})); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The remote name is looked up here, as remote names are not left to the server in this test, and
// that fails before a connection to the proxy is made. The count of the proxy's connections is
// read last, once the mapping has none left, so that a late one would be seen.
TEST(SocksFailure, RemoteNameThatDoesNotResolveNeverContactsTheProxy)
{
    ScriptedSocksServer proxy(SocksScript{});
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(80, localPort, "no-such-host..invalid");

    Socket client = connectLoopback(localPort);
    EXPECT_TRUE(endsWithoutData(client.get()));
    EXPECT_TRUE(waitUntil([&] { return mapping->state->status == MappingStatus::Failed; }))
        << "the mapping never showed Failed";
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(proxy.connections(), 0);
}

// A reply that must lead to a working connection, and what follows it on the same stream. Together
// the fields decide what the client should receive: the bytes sent with the reply, then the source
// server's, unless the server ends at once.
struct SuccessReply {
    const char* name;
    Bytes connectReply;
    bool inPieces;
    Bytes methodReply = {5, 0};
    // Sent with the reply, in the same send, as a remote that speaks first could make it.
    Bytes remoteFirst = {};
    // The server ends the connection right after, with nothing relayed.
    bool endsWithReply = false;
};

class SocksReply : public testing::TestWithParam<SuccessReply> {};

// Whatever the reply's length, the client must get the stream from the first byte after it. One
// byte too many read as reply, or one too few, shows as a difference in the received bytes and in
// the mapping's count.
TEST_P(SocksReply, ClientReceivesExactlyTheRemotesBytes)
{
    const Bytes remoteBytes = patternBytes(5000, 7);
    auto remote = startSourceServer(remoteBytes);
    const SuccessReply& reply = GetParam();
    SocksScript script;
    script.connectReply = reply.connectReply;
    // Appended to the reply itself, so the script sends both as one run of bytes and the engine
    // may find the remote's data in the same receive as the end of the reply.
    script.connectReply.insert(script.connectReply.end(), reply.remoteFirst.begin(), reply.remoteFirst.end());
    script.inPieces = reply.inPieces;
    script.methodReply = reply.methodReply;
    script.relayTo = reply.endsWithReply ? 0 : remote->port();
    script.endAfterReply = reply.endsWithReply;
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(remote->port(), localPort);

    Socket client = connectLoopback(localPort);
    std::string received = receiveUntilEnd(client.get());
    // The remote ended first; the connection ends once the client ends its side too.
    client.reset();
    Bytes expected = reply.remoteFirst;
    if (!reply.endsWithReply)
        expected.insert(expected.end(), remoteBytes.begin(), remoteBytes.end());
    EXPECT_EQ(Bytes(received.begin(), received.end()), expected);
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    // Counts only what was relayed: the proxy's method and CONNECT replies are left out, while
    // remote bytes that came along with the reply are included. It is read after the connection
    // count has reached zero, when nothing can add to it any more.
    EXPECT_EQ(mapping->state->bytesIn.load(), expected.size());
    // A mapping shows Active once bytes have been relayed.
    if (!expected.empty()) {
        EXPECT_EQ(mapping->state->status.load(), MappingStatus::Active);
    }
}

// A full reply of 22 bytes: four leading ones, the address ::1 as fifteen zeros and a one, and
// port 0x1F90, which is 8080.
Bytes ipv6Reply()
{
    Bytes reply = {5, 0, 0, 4};
    reply.insert(reply.end(), 15, 0);
    reply.push_back(1);
    reply.insert(reply.end(), {0x1F, 0x90});
    return reply;
}

// The replies are 10, 22, 16 and 8 bytes long, and some arrive in pieces, so neither a fixed
// length nor the limits of one receive can tell where the remote's data starts. The method reply
// {4, 0} and the CONNECT reply starting with 0 must pass, since only the method and the result are
// looked at.
INSTANTIATE_TEST_SUITE_P(
    RepliesAsStreamed, SocksReply,
    testing::Values(SuccessReply{"Ipv4InPieces", {5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}, true},
                    SuccessReply{"Ipv6", ipv6Reply(), false},
                    SuccessReply{"Ipv6InPieces", ipv6Reply(), true},
                    SuccessReply{"DomainName", {5, 0, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0, 80}, false},
                    SuccessReply{"VersionBytesAreNotExamined", {0, 0, 0, 1, 127, 0, 0, 1, 0, 80}, false, {4, 0}},
                    SuccessReply{"RemoteBytesInTheSameReceive", {5, 0, 0, 1, 127, 0, 0, 1, 0, 80}, false, {5, 0},
                                 {'S', 'S', 'H', '-', '2'}},
                    // Shorter than an IPv4 reply: a read of ten bytes would take two of the remote's.
                    SuccessReply{"ShortDomainNameThenRemoteBytes", {5, 0, 0, 3, 1, 'r', 0, 80}, false, {5, 0},
                                 {'2', '2', '0', ' '}},
                    SuccessReply{"ShortDomainNameThenRemoteBytesInPieces", {5, 0, 0, 3, 1, 'r', 0, 80}, true,
                                 {5, 0}, {'2', '2', '0', ' '}},
                    // The end comes with the reply: the client gets the bytes, then the end.
                    SuccessReply{"RemoteBytesThenEndWithTheReply", {5, 0, 0, 1, 127, 0, 0, 1, 0, 80}, false,
                                 {5, 0}, {'5', '5', '4', ' '}, true},
                    SuccessReply{"EndWithTheReply", {5, 0, 0, 1, 127, 0, 0, 1, 0, 80}, false, {5, 0}, {}, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SocksReply, ClientDataSentBeforeTheExchangeEndsIsRelayed)
{
    auto echo = startEchoServer();
    SocksScript slow;
    // Sending the replies piece by piece stretches the exchange, so the client's hello is likely
    // to arrive at the mapping while it still runs. The echo then comes back only if those bytes
    // were kept, or left unread, until the relay began.
    slow.inPieces = true;
    slow.relayTo = echo->port();
    ScriptedSocksServer proxy(slow);
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);

    EXPECT_TRUE(echoesThrough(localPort));
}

class ClientEndsEarly : public testing::TestWithParam<std::size_t> {};

TEST_P(ClientEndsEarly, EveryByteItSentIsDeliveredAndTheConnectionEnds)
{
    // Carries the received bytes from the server's thread to the test. It is declared before the
    // server, so it is destroyed after it, and it can be set only once, so the test must cause no
    // more than one connection to the remote.
    std::promise<std::string> arrived;
    LoopbackServer remote([&](Socket& connection) { arrived.set_value(receiveUntilEnd(connection.get())); });
    SocksScript slow;
    slow.inPieces = true;
    slow.relayTo = remote.port();
    ScriptedSocksServer proxy(slow);
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(remote.port(), localPort);

    const Bytes sent = patternBytes(GetParam(), 11);
    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(sent.empty() || sendAll(client.get(), sent.data(), sent.size()));
    // Ends only the sending direction. The client can still receive, which the check for an
    // orderly end without data relies on, and the remote's receiveUntilEnd returns only once this
    // end has been passed on to it.
    shutdown(client.get(), SD_SEND);

    auto received = arrived.get_future();
    // A bounded wait, so that an end that is never passed on fails the test after 30 seconds.
    // Calling get at once would block for as long as the remote waits for more.
    ASSERT_EQ(received.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::string bytes = received.get();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), sent);
    EXPECT_TRUE(endsWithoutData(client.get()));
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(mapping->state->bytesOut.load(), sent.size());
}

// Nothing, one byte, and more than one chunk, so that part is read only after the exchange.
INSTANTIATE_TEST_SUITE_P(BeforeTheServerAgrees, ClientEndsEarly, testing::Values(0, 1, 5000));

// User and password are plain pointers, so the strings behind them must live as long as the test
// parameters do. The replies are what the server sends, whether or not they suit what the client
// offered.
struct LoginCase {
    const char* name;
    const char* user;
    const char* password;
    Bytes methodReply;
    Bytes loginReply;
    // What the client sends before its CONNECT request.
    Bytes sent;
    bool succeeds;
};

class Login : public testing::TestWithParam<LoginCase> {};

// Checks the bytes the server received as well as the outcome, for a login sent when it was not
// asked for would otherwise go unnoticed. Afterwards the same mapping must serve through a server
// that asks for none.
TEST_P(Login, TheExchangeIsAsTheServerChoosesAndAFailureLeavesTheMappingServing)
{
    const LoginCase& c = GetParam();
    auto echo = startEchoServer();
    SocksScript script;
    script.methodReply = c.methodReply;
    script.loginReply = c.loginReply;
    script.relayTo = echo->port();
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    testEngine().proxySettings.setLogin(c.user, c.password);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);

    if (c.succeeds) {
        EXPECT_TRUE(echoesThrough(localPort));
    } else {
        Socket client = connectLoopback(localPort);
        EXPECT_TRUE(endsWithoutData(client.get()));
        EXPECT_TRUE(waitUntil([&] { return mapping->state->status == MappingStatus::Failed; }))
            << "the mapping never showed Failed";
        EXPECT_EQ(echo->accepted(), 0);
    }
    // The length is awaited before the prefix is cut out below: with fewer bytes the iterator
    // range would run past the end. More bytes are allowed here, since a successful exchange goes
    // on with the CONNECT request.
    ASSERT_TRUE(waitUntil([&] { return proxy.firstRequest().size() >= c.sent.size(); }))
        << "the SOCKS server never got the whole request";
    Bytes first = proxy.firstRequest();
    EXPECT_EQ(Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(c.sent.size())), c.sent);
    if (c.succeeds) {
        // The 10 bytes are a CONNECT request for an IPv4 address: three leading bytes, the type,
        // four of address and two of port.
        EXPECT_EQ(first.size(), c.sent.size() + 10) << "then the CONNECT request, and nothing else";
    }

    SocksScript good;
    good.relayTo = echo->port();
    ScriptedSocksServer working(good);
    useProxy(working.port());
    EXPECT_TRUE(echoesThrough(localPort)) << "the mapping serves on";
}

// Version 1, then user and password, each after its length in one byte: "alice" goes out as 1, 5
// and its five letters. A length of 256 would become 0 in that byte, so 255 is the most that can
// be written.
Bytes loginBytes(const std::string& user, const std::string& password)
{
    Bytes bytes = {1, static_cast<std::uint8_t>(user.size())};
    bytes.insert(bytes.end(), user.begin(), user.end());
    bytes.push_back(static_cast<std::uint8_t>(password.size()));
    bytes.insert(bytes.end(), password.begin(), password.end());
    return bytes;
}

// Takes the first sequence by value, so a shared constant such as offersLogin can be extended
// without being changed.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes offersLogin = {5, 2, 0, 2};
// Named objects at namespace scope, because the parameters keep only the pointers that c_str
// returns. Temporaries in the list below would be gone before the tests run.
const std::string longestUser(255, 'u');
const std::string longestPassword(255, 'p');

// Without a user the greeting offers method 0 alone; with one it offers 0 and 2, and the server
// chooses. The login follows only the answer 2, so after 0, 0xFF or 1 the greeting is all that was
// sent before the exchange went on or failed. Being asked for a login with no user set is a
// failure too.
INSTANTIATE_TEST_SUITE_P(
    UserAndPassword, Login,
    testing::Values(
        LoginCase{"NoUserOffersNoAuthenticationOnly", "", "", {5, 0}, {1, 0}, {5, 1, 0}, true},
        LoginCase{"UserLogsInWhenTheServerAsks", "alice", "s3cret pass", {5, 2}, {1, 0},
                  concat(offersLogin, loginBytes("alice", "s3cret pass")), true},
        LoginCase{"UserNeedNotLogInWhereTheServerDoesNotAsk", "alice", "s3cret", {5, 0}, {1, 0}, offersLogin, true},
        LoginCase{"LongestUserAndPassword", longestUser.c_str(), longestPassword.c_str(), {5, 2}, {1, 0},
                  concat(offersLogin, loginBytes(longestUser, longestPassword)), true},
        LoginCase{"RejectedLogin", "alice", "wrong", {5, 2}, {1, 1},
                  concat(offersLogin, loginBytes("alice", "wrong")), false},
        LoginCase{"NoAcceptableMethod", "alice", "s3cret", {5, 0xFF}, {1, 0}, offersLogin, false},
        LoginCase{"MethodNotOffered", "alice", "s3cret", {5, 1}, {1, 0}, offersLogin, false},
        LoginCase{"LoginAskedForWithoutAUser", "", "", {5, 2}, {1, 0}, {5, 1, 0}, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class RemoteNames : public testing::Test {
protected:
    // The test engine is shared by the tests of the program, so a setting left on would change how
    // later ones treat their remote names. TearDown runs even when an assertion has ended the test
    // early.
    void TearDown() override { testEngine().proxySettings.remoteNames = false; }
};

TEST_F(RemoteNames, GoToTheServerAsTypedWithoutALocalLookUpWhileAddressesStayAddresses)
{
    auto echo = startEchoServer();
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    testEngine().proxySettings.remoteNames = true;
    const std::uint16_t port = echo->port();
    const Bytes portBytes = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF)};

    // The first does not resolve here, and without a look-up it need not.
    for (const char* address : {"no-such-host..invalid", "localhost", "127.0.0.1"}) {
        std::uint16_t localPort;
        auto mapping = loopbackMapping(port, localPort, address);
        EXPECT_TRUE(echoesThrough(localPort)) << address;
        // The newest request, without the greeting. The echo has already come back by then, so the
        // server must have received it in full.
        Bytes request = proxy.connectRequests().back();
        Bytes expected = {5, 1, 0, 1, 127, 0, 0, 1};
        // A name goes out as type 3, its length and its characters without a terminating zero:
        // "localhost" starts 5, 1, 0, 3, 9. The address keeps type 1 and four bytes although names
        // are left to the server.
        if (std::string(address) != "127.0.0.1") {
            expected = {5, 1, 0, 3, static_cast<std::uint8_t>(std::strlen(address))};
            expected.insert(expected.end(), address, address + std::strlen(address));
        }
        expected.insert(expected.end(), portBytes.begin(), portBytes.end());
        EXPECT_EQ(request, expected) << address;
    }
}

struct AddressRequest {
    const char* address;  // as typed
    bool remoteNames;
    Bytes target;  // ATYP, DST.ADDR; DST.PORT follows
};

Bytes ipv6Target(std::initializer_list<std::uint8_t> address)
{
    Bytes target = {4};
    target.insert(target.end(), address);
    return target;
}

const Bytes documentationAddress = ipv6Target({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10});
const Bytes ipv6Loopback = ipv6Target({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

class AddressOnTheWire : public testing::TestWithParam<AddressRequest> {
protected:
    void TearDown() override { testEngine().proxySettings.remoteNames = false; }
};

// The tests' server records what came, and relays to the echo server wherever the request said.
TEST_P(AddressOnTheWire, TheConnectRequestCarriesTheAddressByItsOwnType)
{
    const AddressRequest& c = GetParam();
    auto echo = startEchoServer();
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    testEngine().proxySettings.remoteNames = c.remoteNames;
    std::uint16_t localPort;
    // The mapping asks for port 443, where nothing needs to listen, and the echo still works
    // because the server ignores the target. Hence the last two bytes expected are 0x01, 0xBB and
    // not the echo server's port.
    auto mapping = loopbackMapping(443, localPort, c.address);

    EXPECT_TRUE(echoesThrough(localPort));
    Bytes expected = {5, 1, 0, 5, 1, 0};
    expected.insert(expected.end(), c.target.begin(), c.target.end());
    expected.insert(expected.end(), {0x01, 0xBB});
    EXPECT_EQ(proxy.firstRequest(), expected) << "greeting, then the CONNECT request, and nothing else";
}

// Different spellings of one address must give the same sixteen bytes, and leaving names to the
// server must make no difference to an address. An IPv4 address written in IPv6 form stays type 4
// with all its bytes and is not reduced to type 1.
INSTANTIATE_TEST_SUITE_P(
    TypedAddresses, AddressOnTheWire,
    testing::Values(AddressRequest{"2001:db8::10", false, documentationAddress},
                    AddressRequest{"[2001:db8::10]", false, documentationAddress},
                    AddressRequest{"2001:0DB8:0:0:0:0:0:10", false, documentationAddress},
                    AddressRequest{"::1", false, ipv6Loopback},
                    AddressRequest{"[::1]", true, ipv6Loopback},
                    AddressRequest{"2001:db8::10", true, documentationAddress},
                    AddressRequest{"::ffff:10.0.0.1", false, ipv6Target({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1})},
                    AddressRequest{"10.0.0.1", true, {1, 10, 0, 0, 1}},
                    // Not an address: the server is given the name, brackets and all.
                    AddressRequest{"[10.0.0.1]", true, {3, 10, '[', '1', '0', '.', '0', '.', '0', '.', '1', ']'}}),
    [](const auto& testCase) {
        // GoogleTest wants unique names made of letters, digits and underscores. Turning colons,
        // dots and brackets into underscores can make two addresses look alike, so the index is
        // added. The cast keeps isalnum defined for characters whose value is negative.
        std::string name = std::string(testCase.param.remoteNames ? "NamesToTheServer_" : "NamesResolvedHere_")
                           + testCase.param.address;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                c = '_';
        return name + "_" + std::to_string(testCase.index);
    });

// Regression guard as well: a worker's spare socket towards the server is made for the family the
// server was last reached by, and one of the other family must not be used for the next.
TEST(SocksClient, TheServerIsReachedAtAnIpv6AddressWithOrWithoutBracketsAndByEitherStackInTurn)
{
    auto echo = startEchoServer();
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer overIpv4(script, AF_INET);
    ScriptedSocksServer overIpv6(script, AF_INET6);
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort);
    for (int round = 0; round < 12; ++round) {
        // Twice each way, so that a worker's kit meets a server of the family it was made for too.
        bool ipv6 = round / 2 % 2 == 1;
        useProxy(ipv6 ? overIpv6.port() : overIpv4.port(), !ipv6 ? "127.0.0.1" : round % 2 ? "[::1]" : "::1");
        ASSERT_TRUE(echoesThrough(localPort)) << "round " << round;
        // Lets each connection end before the next begins, so the rounds follow one another and
        // what one leaves behind is there for the next to pick up.
        ASSERT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; })) << "round " << round;
    }
    EXPECT_EQ(overIpv4.connectRequests().size(), 6u);
    EXPECT_EQ(overIpv6.connectRequests().size(), 6u);
    EXPECT_NE(mapping->state->status.load(), MappingStatus::Failed);
}

// A connection's thread, events and spare socket serve the next one: what a failed set-up
// leaves behind must not reach the next client.
TEST(SocksFailure, WhatAFailedSetUpLeavesServesTheNextClientCleanly)
{
    auto echo = startEchoServer();
    SocksScript script;
    script.relayTo = echo->port();
    // One server both refuses and relays: a request for port 9 is turned down and one for the echo
    // server's port goes through. The two mappings therefore share the server's address as well as
    // the engine's workers.
    script.refusedPort = 9;
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    std::uint16_t refusedPort, goodPort;
    auto refused = loopbackMapping(9, refusedPort);
    auto good = loopbackMapping(echo->port(), goodPort);

    for (int round = 0; round < 20; ++round) {
        // The failing client sends data that is never relayed. Its connection is awaited to the
        // end before the good client starts, so that leftovers of the failure, such as a signalled
        // event or unsent bytes, would meet that client.
        Socket failing = connectLoopback(refusedPort);
        sendAll(failing.get(), "early", 5);
        ASSERT_TRUE(endsWithoutData(failing.get())) << "round " << round;
        ASSERT_TRUE(waitUntil([&] { return refused->state->connectionCount == 0; })) << "round " << round;
        EXPECT_TRUE(echoesThrough(goodPort)) << "round " << round;
    }
    EXPECT_TRUE(waitUntil([&] { return good->state->connectionCount == 0; }))
        << "the mapping's connections never all ended";
    EXPECT_EQ(good->state->status.load(), MappingStatus::Active);
    // Twenty rounds of six bytes make 120. Any "early" carried over from a failed client would
    // raise the count.
    EXPECT_EQ(good->state->bytesOut.load(), 20 * sizeof "hello");
}

// Regression: clients that left while the server stayed silent kept a thread and a count each,
// for as long as the server kept its side open.
TEST(SilentServer, ClientsThatLeaveTheSetUpFreeTheirThreadsAndCounts)
{
    SocksScript silent;
    silent.silent = true;
    ScriptedSocksServer proxy(silent);
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(80, localPort);
    // Taken when the mapping already exists, so its accept thread belongs to the starting number
    // and only threads that come with the clients can add to it.
    const int before = threadCount();

    constexpr int clients = 40;
    std::vector<Socket> leaving;
    for (int i = 0; i < clients; ++i) {
        leaving.push_back(connectLoopback(localPort));
        sendAll(leaving.back().get(), "GET /", 5);
    }
    // Every client must be in the middle of its set-up before the first one leaves; otherwise some
    // could go before the engine had begun, and the test would say little about waiting threads.
    ASSERT_TRUE(waitUntil([&] { return proxy.connections() == clients; }))
        << "the SOCKS server never got a connection for every client";
    ASSERT_EQ(mapping->state->connectionCount.load(), clients);

    // Half of them reset. Windows ends their set-up at once; under Wine a reset from a client
    // that has nothing unread goes out as an orderly end, which may be a half-close and so gets
    // the set-up's bound, like the other half.
    for (int i = 0; i < clients; ++i)
        i % 2 ? abortConnection(leaving[i]) : leaving[i].reset();
    // The long limit, two minutes, is for the clients that end in an orderly way: their set-ups
    // are not given up at once but only when the time allowed for them is over.
    EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }, 120000))
        << "the mapping's connections never all ended";
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Failed);
    // A few threads may wait for the next connections, as after any connection.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= before + 8; })) << threadCount() << " threads, " << before
                                                                       << " before";
}

TEST(SilentServer, AClientThatEndsItsSideBeforeASlowServerAgreesGetsTheWholeAnswer)
{
    const Bytes answer = patternBytes(100 * 1024, 26);
    auto remote = startAnsweringServer(answer);
    SocksScript slow;
    // The client has sent its request and ended its side well before the server agrees. In
    // contrast to the test above, the set-up must survive that end, since the client is still
    // waiting for its answer.
    slow.connectReplyDelayMs = 2000;
    slow.relayTo = remote->port();
    ScriptedSocksServer proxy(slow);
    useProxy(proxy.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(remote->port(), localPort);

    const Bytes request = patternBytes(1024, 27);
    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(sendAll(client.get(), request.data(), request.size()));
    // From the engine's side this looks the same as a client that has closed for good, which is
    // why an end during the set-up cannot simply drop the connection.
    shutdown(client.get(), SD_SEND);
    std::string got = receiveUntilEnd(client.get());
    EXPECT_EQ(Bytes(got.begin(), got.end()), answer);
    // The 1024 bytes were sent before there was a remote to take them; the count shows that they
    // were all relayed once, after the server's late reply.
    EXPECT_EQ(mapping->state->bytesOut.load(), request.size());
}

}  // namespace
