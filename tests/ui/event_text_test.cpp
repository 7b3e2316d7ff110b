// What went wrong, in words: every way a mapping can fail, provoked for real, gives its own text,
// as the mapping's last failure and as an event, and the next good connection says it works again.
#include "engine/event_log.h"
#include "engine/listener_bind.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "engine/test_hooks.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"
#include "ui/event_text.h"
#include "ui/server_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Renders an event as its user would read it, with the running test program's own module handle
// passed to eventText. The text is written into a fixed buffer of eventTextSize characters and
// returned as a string of its own, so the expectations can compare it after the buffer is gone.
std::wstring textOf(const MappingEvent& event)
{
    wchar_t text[eventTextSize];
    eventText(GetModuleHandleA(nullptr), event, text);
    return text;
}

// Builds an expected text with the Windows formatter instead of typing the ports in, since they
// differ from run to run. In wvsprintfW a plain %s takes a wide string. The arguments must match
// the format in order and type; arguments left over after the last placeholder are ignored, which
// the listener test below relies on.
std::wstring formatted(const wchar_t* format, ...)
{
    // wvsprintfW takes no buffer size and writes at most 1024 characters, the terminating null
    // included, so the buffer must not be made smaller than this.
    wchar_t text[1024];
    va_list arguments;
    va_start(arguments, format);
    wvsprintfW(text, format, arguments);
    va_end(arguments);
    return text;
}

// The mapping's newest line among the recent events.
bool newestLineOf(const MappingState& mapping, MappingEvent& line)
{
    // The buffer has room for the whole log, however many events it holds at the moment; only the
    // first count entries are filled in and looked at.
    std::vector<MappingEvent> lines(EventLog::capacity);
    int count = testEngine().eventLog.copyNewestFirst(lines.data());
    // The copy runs from newest to oldest, so the first entry with the mapping's id is its latest.
    // Events of other mappings and events without this id are passed over. When none matches, line
    // keeps what it had and the result is false, so callers must look at the result first.
    for (int i = 0; i < count; ++i)
        if (lines[static_cast<std::size_t>(i)].mappingId == mapping.id) {
            line = lines[static_cast<std::size_t>(i)];
            return true;
        }
    return false;
}

// One way to fail: what the test sets up, and the text that must come of it.
struct Fault {
    // Becomes the last part of the test's name through the generator at the end of the suite, so
    // it must be unique within the suite and hold only letters, digits and underscores.
    const char* name;
    // Points the proxy settings somewhere that fails, keeping any server it starts in the holder;
    // gives the mapping's remote address.
    std::function<std::string(std::unique_ptr<ScriptedSocksServer>&)> arrange;
    // The text, for the mapping's local port, its remote port and the proxy's port.
    std::function<std::wstring(unsigned localPort, unsigned remotePort, unsigned proxyPort, const SetUpFailure&)>
        expected;
};

// The scripted server as the proxy, for a mapping to the remote address it gives.
std::string scripted(std::unique_ptr<ScriptedSocksServer>& holder, SocksScript script)
{
    // The server is kept by the caller's holder, not by this function, because it has to go on
    // answering after arrange has returned, until the mapping has failed.
    useScriptedServer(holder, std::move(script));
    return "127.0.0.1";
}

// The same text for every proxy and remote, which its format does not name.
std::function<std::wstring(unsigned, unsigned, unsigned, const SetUpFailure&)> plain(const wchar_t* format)
{
    // Only the pointer to the format is captured, so the format must outlive the test; the string
    // literals passed below do. It may ask for one number at most, the local port.
    return [format](unsigned localPort, unsigned, unsigned, const SetUpFailure&) { return formatted(format, localPort); };
}

std::function<std::wstring(unsigned, unsigned, unsigned, const SetUpFailure&)> refusedWith(int reply,
                                                                                         const wchar_t* meaning)
{
    return [reply, meaning](unsigned localPort, unsigned remotePort, unsigned, const SetUpFailure&) {
        return formatted(L"Port %u: the SOCKS server could not connect to 127.0.0.1:%u: %s (reply %d).", localPort,
                         remotePort, meaning, reply);
    };
}

Fault refusal(const char* name, int reply, const wchar_t* meaning)
{
    // A SOCKS5 connect reply in which only the second byte, the reply code, changes from case to
    // case. The same number goes into the scripted bytes and the expected text, so the two cannot
    // drift apart: reply 3 sends 5, 3, 0, 1 and six zeros, and the text must end in "(reply 3)".
    return {name, [reply](auto& h) { return scripted(h, withConnectReply({5, static_cast<std::uint8_t>(reply), 0, 1, 0, 0, 0, 0, 0, 0})); },
            refusedWith(reply, meaning)};
}

// The SOCKS server given as ::1, with or without brackets, where nothing listens.
Fault ipv6ServerRefuses(const char* name, const char* host)
{
    return {name,
            [host](auto&) {
                // A port that was just found free is used, so the connect is refused at once. The
                // expected text does not see this number; it gets the port the test reads back
                // from the proxy settings.
                useProxy(freeLoopbackPort(), host);
                return std::string("127.0.0.1");
            },
            [](unsigned localPort, unsigned, unsigned proxyPort, const SetUpFailure&) {
                // Both spellings of the host must end in this one text: ::1 gains its brackets,
                // and [::1] must not get a second pair.
                return formatted(L"Port %u: the SOCKS server [::1]:%u refused the connection.", localPort, proxyPort);
            }};
}

class FailureReason : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        // The engine and its event log are shared by the tests in this program. Clearing the log
        // before each case keeps an earlier case's lines from being taken for this one's.
        startNetworkOnce();
        testEngine().eventLog.clear();
    }
};

// Runs a mapping through a whole failure and recovery: the arranged fault, one client that gets
// nothing, the text by both routes, then a working proxy and a client whose bytes come back.
TEST_P(FailureReason, IsTheMappingsLastFailureAndAnEventAndAGoodConnectionWorksAgain)
{
    auto echo = startEchoServer();
    std::unique_ptr<ScriptedSocksServer> failing;
    // Must come before the proxy port is read and the mapping is made, since it changes the proxy
    // settings both depend on. The server it may start lives in failing until the test ends.
    const std::string remote = GetParam().arrange(failing);
    const std::uint16_t remotePort = echo->port();
    const std::uint16_t proxyPort = testEngine().proxySettings.port;
    // Left unset here and filled in by loopbackMapping; it has no meaning before that call.
    std::uint16_t localPort;
    auto mapping = loopbackMapping(remotePort, localPort, remote.c_str());
    MappingState& state = *mapping->state;

    Socket client = connectLoopback(localPort);
    // The failed set-up shows to the client only as a connection that ends with no bytes. The
    // reason is to be found in the mapping's state and in the log.
    ASSERT_TRUE(endsWithoutData(client.get()));
    // The client may see its connection end before the mapping's status has changed, so the status
    // is waited for instead of being read once.
    ASSERT_TRUE(waitUntil([&] { return state.status == MappingStatus::Failed; })) << "the mapping never showed Failed";
    MappingEvent failure, line;
    ASSERT_TRUE(state.lastFailure(failure));
    // The recorded failure is passed along because some texts hold a system error number that
    // cannot be known beforehand.
    const std::wstring expected = GetParam().expected(localPort, remotePort, proxyPort, failure.failure);
    EXPECT_EQ(textOf(failure), expected);
    // The same failure is kept in two places, the mapping's state and the engine's log. Both are
    // rendered, so a field that is filled in for only one of them shows up as a different text.
    ASSERT_TRUE(newestLineOf(state, line));
    EXPECT_EQ(textOf(line), expected);

    SocksScript good;
    good.relayTo = echo->port();
    ScriptedSocksServer working(good);
    // From here on new set-ups find a server that relays to the echo server, in place of the
    // arranged fault.
    useProxy(working.port());
    // The remote is given again as well, because in some cases the fault was the remote name
    // itself and a good proxy alone would not cure it. The local port stays, so the next client
    // connects where the first one did.
    mapping->update("127.0.0.1", remotePort, localPort);
    Socket next = connectLoopback(localPort);
    char answer[5];
    // Getting the same number of bytes back shows that the set-up was completed and that data
    // passes in both directions.
    ASSERT_TRUE(sendAll(next.get(), "hello", 5) && receiveExactly(next.get(), answer, 5));
    // The recovery event may be logged after the answer has reached the client. Until then the
    // newest line is an older one, such as the failure, so both its presence and its kind are part
    // of the condition.
    ASSERT_TRUE(waitUntil([&] { return newestLineOf(state, line) && line.kind == MappingEventKind::workingAgain; }))
        << "no event said the mapping works again";
    EXPECT_EQ(textOf(line), formatted(L"Port %u: working again.", localPort));
    EXPECT_TRUE(state.lastFailure(failure)) << "the last failure is kept after a recovery";
}

// Each case pairs a way to provoke a fault with its exact wording. Several pairs differ in a
// single condition, such as a login being set or not, and must still give different texts. The
// generator in the last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    EveryWayToFail, FailureReason,
    testing::Values(
        // Two dots are refused by the resolver itself, so no query leaves the machine.
        Fault{"RemoteNameNotFound",
              [](auto& h) {
                  // Only the starting of the server is wanted here. The address that scripted
                  // returns is dropped, and the bad name below is given as the remote instead.
                  scripted(h, SocksScript{});
                  return std::string("no-such-host..invalid");
              },
              plain(L"Port %u: the name no-such-host..invalid was not found.")},
        // A name no record could carry, resolved here: it fails in the resolver as a short one does,
        // and is shown as far as a line takes it.
        Fault{"LongRemoteNameNotFound",
              [](auto& h) {
                  scripted(h, SocksScript{});
                  // 100 letters, two dots and 98 letters make 200 characters. The shown part is
                  // all a's followed by "...", so the cut falls before the dots that make the name
                  // fail.
                  return std::string(100, 'a') + ".." + std::string(98, 'b');
              },
              plain(L"Port %u: the name aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa... was not found.")},
        Fault{"ServerNameNotFound",
              [](auto&) {
                  useProxy(1080);
                  // The host is set after useProxy, which chooses a host as well as a port; the
                  // other way round the bad name would be replaced.
                  testEngine().proxySettings.setHost("no-such-host..invalid");
                  return std::string("127.0.0.1");
              },
              plain(L"Port %u: the SOCKS server no-such-host..invalid was not found.")},
        Fault{"ServerRefusesTheConnection",
              [](auto&) {
                  useProxy(freeLoopbackPort());
                  return std::string("127.0.0.1");
              },
              [](unsigned localPort, unsigned, unsigned proxyPort, const SetUpFailure&) {
                  return formatted(L"Port %u: the SOCKS server 127.0.0.1:%u refused the connection.", localPort,
                                   proxyPort);
              }},
        // An IPv6 address stands in brackets before its port; one typed in them keeps just those.
        ipv6ServerRefuses("ServerAtAnIpv6AddressRefusesTheConnection", "::1"),
        ipv6ServerRefuses("ServerAtAnIpv6AddressInBracketsRefusesTheConnection", "[::1]"),
        Fault{"ConnectToAnIpv6RemoteRefused",
              [](auto& h) {
                  // The scripted server gives this refusal itself, so nothing has to exist at the
                  // IPv6 remote. What the case adds is the form of the address: it is typed
                  // without brackets and must be shown in them, to keep its colons apart from the
                  // port's.
                  scripted(h, withConnectReply({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}));
                  return std::string("2001:db8::10");
              },
              [](unsigned localPort, unsigned remotePort, unsigned, const SetUpFailure&) {
                  return formatted(
                      L"Port %u: the SOCKS server could not connect to [2001:db8::10]:%u: connection refused (reply 5).",
                      localPort, remotePort);
              }},
        // The loopback network's broadcast address: the system refuses it before anything is sent.
        Fault{"ServerCannotBeReached",
              [](auto&) {
                  useProxy(1080);
                  testEngine().proxySettings.setHost("127.255.255.255");
                  return std::string("127.0.0.1");
              },
              [](unsigned localPort, unsigned, unsigned, const SetUpFailure& failure) {
                  // The expected text takes its number from the recorded failure and so would
                  // agree with it even if no error had been noted. This check makes sure that
                  // there is a real one.
                  EXPECT_NE(failure.error, 0);
                  return formatted(L"Port %u: the SOCKS server 127.255.255.255:1080 could not be reached (error %d).",
                                   localPort, failure.error);
              }},
        Fault{"ServerClosesDuringTheSetUp", [](auto& h) { return scripted(h, withMethodReply({})); },
              plain(L"Port %u: the SOCKS server closed the connection during the set-up.")},
        Fault{"AnswerOfAnotherVersion", [](auto& h) { return scripted(h, withMethodReply({4, 1})); },
              plain(L"Port %u: the SOCKS server's answer is not SOCKS5.")},
        Fault{"ReplyWithAnUnknownAddressType",
              [](auto& h) { return scripted(h, withConnectReply({5, 0, 0, 9, 0, 0, 0, 0, 0, 0})); },
              plain(L"Port %u: the SOCKS server's answer is not SOCKS5.")},
        Fault{"ServerWantsALoginAndNoneIsSet", [](auto& h) { return scripted(h, withMethodReply({5, 2})); },
              plain(L"Port %u: the SOCKS server asks for a user name and password.")},
        Fault{"ServerAcceptsNoLoginAndNoneIsSet", [](auto& h) { return scripted(h, withMethodReply({5, 0xFF})); },
              plain(L"Port %u: the SOCKS server refused to work without a login. It may need a user name and "
                    L"password: set them in \"Servers..\".")},
        Fault{"ServerAcceptsNoMethodOffered",
              [](auto& h) {
                  scripted(h, withMethodReply({5, 0xFF}));
                  // The login is what sets this case apart from ServerAcceptsNoLoginAndNoneIsSet.
                  // The server's bytes are the same, 5 and 0xFF, but with a login already set the
                  // text must not advise setting one.
                  testEngine().proxySettings.setLogin("alice", "secret");
                  return std::string("127.0.0.1");
              },
              plain(L"Port %u: the SOCKS server accepts none of the ways to log in that were offered.")},
        Fault{"ServerPicksAMethodNotOffered",
              [](auto& h) {
                  // The server picks method 1, which is neither "no login" (0) nor user name and
                  // password (2). A choice that was not offered is worded like a refusal of all
                  // that were.
                  scripted(h, withMethodReply({5, 1}));
                  testEngine().proxySettings.setLogin("alice", "secret");
                  return std::string("127.0.0.1");
              },
              plain(L"Port %u: the SOCKS server accepts none of the ways to log in that were offered.")},
        Fault{"MicrosocksWithALoginAndNoneSet",
              [](auto&) {
                  // A real server that demands a login, with none given to it here. The text must
                  // equal that of the scripted 0xFF answer above.
                  useProxy(loginProxyPort());
                  return std::string("127.0.0.1");
              },
              plain(L"Port %u: the SOCKS server refused to work without a login. It may need a user name and "
                    L"password: set them in \"Servers..\".")},
        Fault{"MicrosocksRefusesAWrongPassword",
              [](auto&) {
                  useProxy(loginProxyPort());
                  // The user name is right and only the password is wrong. Adding to the real
                  // password makes it differ whatever that password is.
                  testEngine().proxySettings.setLogin(loginProxyUser().c_str(), (loginProxyPassword() + "-wrong").c_str());
                  return std::string("127.0.0.1");
              },
              plain(L"Port %u: the SOCKS server refused the user name or password.")},
        refusal("GeneralFailure", 1, L"general SOCKS server failure"),
        refusal("NotAllowedByRuleset", 2, L"connection not allowed by ruleset"),
        refusal("NetworkUnreachable", 3, L"network unreachable"),
        refusal("HostUnreachable", 4, L"host unreachable"),
        refusal("ConnectionRefused", 5, L"connection refused"),
        refusal("TtlExpired", 6, L"TTL expired"),
        refusal("CommandNotSupported", 7, L"command not supported"),
        refusal("AddressTypeNotSupported", 8, L"address type not supported"),
        Fault{"AnyOtherReply", [](auto& h) { return scripted(h, withConnectReply({5, 9, 0, 1, 0, 0, 0, 0, 0, 0})); },
              [](unsigned localPort, unsigned remotePort, unsigned, const SetUpFailure&) {
                  // Replies 1 to 8 have words for their meaning; 9 has none, so the text goes from
                  // the address straight to the number, without a second colon.
                  return formatted(L"Port %u: the SOCKS server could not connect to 127.0.0.1:%u (reply 9).",
                                   localPort, remotePort);
              }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Dante, asked for a port where nothing listens, answers with its own reply code.
TEST(FailureReasonThroughDante, AClosedRemotePortIsARefusedConnect)
{
    startNetworkOnce();
    testEngine().eventLog.clear();
    useProxy(dantePort());
    std::uint16_t localPort;
    // Nothing listens on this port, so the proxy is reached and works, and it is the onward
    // connection that fails.
    const std::uint16_t closedPort = freeLoopbackPort();
    auto mapping = loopbackMapping(closedPort, localPort);

    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(endsWithoutData(client.get()));
    MappingEvent failure;
    ASSERT_TRUE(waitUntil([&] { return mapping->state->lastFailure(failure); })) << "the mapping never noted a failure";
    // The kind of fault is fixed, but the number Dante sends is not, so a wrong number alone does
    // not fail the test.
    ASSERT_EQ(failure.failure.fault, SetUpFault::connectRefused);
    // Searching backwards from position 0 can match only at the very start, so this compares the
    // beginning of the text. Everything after the remote port, the meaning and the reply number,
    // is left open and printed if the check fails.
    EXPECT_EQ(textOf(failure).rfind(formatted(L"Port %u: the SOCKS server could not connect to 127.0.0.1:%u",
                                              localPort, closedPort),
                                    0),
              0u)
        << "reply " << failure.failure.replyCode;
}

// Only Quillor's own closed connections holding the port are not another program's doing.
TEST(EventText, APortStillClosingIsSaidAsClosingAndBlamesNoOtherProgram)
{
    MappingEvent event;
    event.kind = MappingEventKind::listenerFailed;
    event.localPort = 41102;
    // This one error value picks the wording. Other errors get the general "could not be opened"
    // text, or the one about another program.
    event.failure.error = portStillClosingError;
    EXPECT_EQ(textOf(event),
              L"Port 41102: the port is still closing after its last connections; it is free again within a few minutes.");
}

TEST(EventText, AServerGoingDownAndComingBackIsSaidWithWhyAndTheServerInUse)
{
    // One row for each reason, with the server taking over. A refused connection and one that
    // timed out are the same fault and are told apart by the error number alone; a server that
    // connects but stays silent is a fault of its own, with its own time limit in the text.
    const struct {
        SetUpFailure why;
        const char* inUse;
        const wchar_t* said;
    } cases[] = {
        {{SetUpFault::proxyUnreachable, 0, WSAECONNREFUSED}, "home",
         L"Server \"office\" is down: refused the connection. Using \"home\"."},
        {{SetUpFault::proxyUnreachable, 0, WSAETIMEDOUT}, "home",
         L"Server \"office\" is down: no connection within 3 seconds. Using \"home\"."},
        {{SetUpFault::proxySilent}, "home", L"Server \"office\" is down: no answer within 5 seconds. Using \"home\"."},
        {{SetUpFault::loginRefused, 1}, "", L"Server \"office\" is down: refused the user name or password."},
        {{SetUpFault::connectRefused, 1}, "home", L"Server \"office\" is down: general failure (reply 1). Using \"home\"."},
    };
    for (const auto& c : cases) {
        MappingEvent event;
        event.kind = MappingEventKind::serverDown;
        std::strcpy(event.name, "office");
        // For this kind of event the remote address field carries the name of the server now in
        // use, and the name field the one that went down. An empty name means that no server took
        // over, and the "Using" sentence is left out.
        std::strcpy(event.remoteAddress, c.inUse);
        event.failure = c.why;
        EXPECT_EQ(textOf(event), c.said);
    }
    MappingEvent back;
    back.kind = MappingEventKind::serverBack;
    std::strcpy(back.name, "office");
    EXPECT_EQ(textOf(back), L"Server \"office\" answers again.");

    MappingEvent failed;
    failed.localPort = 8080;
    failed.proxyPort = 1080;
    std::strcpy(failed.proxyHost, "10.0.0.1");
    // The last number counts the other servers that failed too. It is added in brackets at the
    // end: 2 gives "2 other servers", and 1, set below, must give the singular "1 other server".
    failed.failure = {SetUpFault::proxyUnreachable, 0, WSAECONNREFUSED, 2};
    EXPECT_EQ(textOf(failed), L"Port 8080: the SOCKS server 10.0.0.1:1080 refused the connection (and 2 other servers).");
    failed.failure.otherServers = 1;
    EXPECT_EQ(textOf(failed), L"Port 8080: the SOCKS server 10.0.0.1:1080 refused the connection (and 1 other server).");
}

struct ListenerFault {
    const char* name;
    bool portTaken;  // otherwise the system gives no event for it
    // Formatted with the port and then an error number. A format that names only the port leaves
    // the second argument unused.
    const wchar_t* format;
};

class ListenerFailureReason : public testing::TestWithParam<ListenerFault> {};

TEST_P(ListenerFailureReason, IsSaidAndTheListenerSaysWhenItOpens)
{
    startNetworkOnce();
    testEngine().eventLog.clear();
    std::uint16_t port = freeLoopbackPort();
    Socket squatter;
    if (GetParam().portTaken) {
        // The port is taken before the mapping is made, so the mapping's first attempt to listen
        // finds it held.
        squatter = holdPort(port);
        ASSERT_TRUE(squatter.valid());
    } else {
        // Makes a single creation of the accept event fail. With a count of 1 the fault is used up
        // by the first attempt, and the retry below can succeed.
        injectFaults(FaultPoint::acceptEvent, 1);
    }
    // The constructor tries to listen before it returns, so the failure can be read at once,
    // without waiting. No client connects in this test, so the remote is never used.
    PortMapping mapping(testEngine(), "127.0.0.1", 80, port);
    MappingEvent failure, line;
    ASSERT_TRUE(mapping.state->lastFailure(failure));
    // Both cases pass the same arguments. Only the second format shows the error,
    // ERROR_NOT_ENOUGH_MEMORY, which is 8: "the port could not be opened (error 8)."
    EXPECT_EQ(textOf(failure), formatted(GetParam().format, port, ERROR_NOT_ENOUGH_MEMORY));
    ASSERT_TRUE(newestLineOf(*mapping.state, line));
    EXPECT_EQ(textOf(line), textOf(failure));

    // The port has to be let go before the retry, or the retry would fail for the same reason as
    // the first attempt.
    squatter.reset();
    mapping.retryListening();
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Idle);
    ASSERT_TRUE(newestLineOf(*mapping.state, line));
    EXPECT_EQ(textOf(line), formatted(L"Port %u: listening.", port));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayAPortFailsToOpen, ListenerFailureReason,
    testing::Values(ListenerFault{"HeldByAnotherProgram", true, L"Port %u: another program is using this port."},
                    ListenerFault{"AnyOtherError", false, L"Port %u: the port could not be opened (error %d)."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The same failure of a mapping with a name: every text names it after its port, as typed.
TEST(EventText, AMappingsNameIsToldAfterItsPortInItsFailureAndItsRecovery)
{
    startNetworkOnce();
    testEngine().eventLog.clear();
    auto echo = startEchoServer();
    SocksScript good;
    good.relayTo = echo->port();
    ScriptedSocksServer server(good);
    useProxy(server.port());
    std::uint16_t localPort;
    auto mapping = loopbackMapping(echo->port(), localPort, "no-such-host..invalid");
    // The name is given as UTF-8 bytes, three Chinese characters and a dash among them, and the
    // label below spells the same name in wide characters. A conversion by any other code page
    // would make the two differ.
    mapping->state->setName("\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod");
    const std::wstring label = L"Port " + std::to_wstring(localPort) + L" (\u6570\u636e\u5e93 \u2013 prod)";
    // With an empty name the label is only the port, with no empty brackets after it.
    EXPECT_EQ(portLabel(GetModuleHandleA(nullptr), localPort, ""), L"Port " + std::to_wstring(localPort));

    Socket client = connectLoopback(localPort);
    ASSERT_TRUE(endsWithoutData(client.get()));
    MappingEvent failure, line;
    ASSERT_TRUE(waitUntil([&] { return mapping->state->lastFailure(failure); })) << "the mapping never noted a failure";
    EXPECT_EQ(textOf(failure), label + L": the name no-such-host..invalid was not found.");
    // The name is looked up before the proxy is contacted, so the working server must have seen no
    // connection at all by now.
    EXPECT_EQ(server.connections(), 0) << "the server was asked for a name that did not resolve here";

    // Changes the remote but says nothing of the name. The recovery text below must still carry
    // the label, so an update has to keep the name.
    mapping->update("127.0.0.1", echo->port(), localPort);
    Socket next = connectLoopback(localPort);
    char answer[2];
    ASSERT_TRUE(sendAll(next.get(), "hi", 2) && receiveExactly(next.get(), answer, 2));
    ASSERT_TRUE(waitUntil([&] { return newestLineOf(*mapping->state, line) && line.kind == MappingEventKind::workingAgain; }))
        << "no event said the mapping works again";
    EXPECT_EQ(textOf(line), label + L": working again.");
}

TEST(EventText, NamesShowAsTypedCutAtSixtyFourCharactersAndCannotBreakTheLine)
{
    MappingEvent event;
    event.localPort = 8080;
    event.failure.fault = SetUpFault::proxyNotFound;
    // The first part is 14 characters long and holds a tab and two format specifiers. The tab must
    // come out as "?", and %s and %n must stay plain text and not be acted on, so the host must
    // never be used as a format itself.
    const std::string host = "proxy\tname%s%n" + std::string(100, 'h');
    // The host is longer than shownNameLength, so strncpy fills all of those characters and writes
    // no null after them. The field needs room for one more, already zero in the new event.
    std::strncpy(event.proxyHost, host.c_str(), shownNameLength);
    // The text field alone cannot tell a cut name from one that just fits; this flag is what
    // brings the "...".
    event.proxyHostCut = true;
    // The 14 characters of the first part count towards the limit, so shownNameLength - 14 letters
    // follow before the dots, which come on top of the limit.
    const std::wstring shown = L"proxy?name%s%n" + std::wstring(shownNameLength - 14, L'h') + L"...";
    EXPECT_EQ(textOf(event), L"Port 8080: the SOCKS server " + shown + L" was not found.");

    // Repeats are told by a number after the full sentence. The same event with its default count,
    // just above, has no such ending.
    event.count = 37;
    EXPECT_EQ(textOf(event), L"Port 8080: the SOCKS server " + shown + L" was not found. (37 times)");
}

}  // namespace

namespace {

// Makes a failure as one kind of server would report it. The kind matters because the same fault
// is worded differently for each, and the words are the server's own, such as the reason after an
// HTTP status; they may be empty.
SetUpFailure failureOf(ServerKind kind, SetUpFault fault, int code = 0, int error = 0, const char* words = "")
{
    SetUpFailure failure{fault, code, error};
    failure.serverKind = kind;
    failure.say(words, std::strlen(words));
    return failure;
}

TEST(EventText, AnHttpProxysASocks4aServersAndADirectConnectionsFailuresAreSaidInTheirOwnWords)
{
    // Each failure is checked in two wordings: the mapping's full line, and the short reason used
    // when a server is said to be down. With the words "Forbidden" 403 reads "answered 403
    // Forbidden", without words 502 ends at the number. The fault notSocks5 from a SOCKS4a server
    // must speak of SOCKS4.
    const struct {
        SetUpFailure failure;
        const wchar_t* said;
        // Null where the row checks only the mapping's line.
        const wchar_t* serverDown;  // the part of "Server ... is down: ..." that says why
    } cases[] = {
        {failureOf(ServerKind::http, SetUpFault::httpRefused, 403, 0, "Forbidden"),
         L"Port 8080: the HTTP proxy answered 403 Forbidden to the request for 10.0.0.9:443.", L"answered 403 Forbidden"},
        {failureOf(ServerKind::http, SetUpFault::httpRefused, 502), L"Port 8080: the HTTP proxy answered 502 to the "
                                                                    L"request for 10.0.0.9:443.",
         L"answered 502"},
        {failureOf(ServerKind::http, SetUpFault::notHttp), L"Port 8080: the HTTP proxy's answer is not HTTP.",
         L"its answer is not HTTP"},
        {failureOf(ServerKind::http, SetUpFault::httpHeaderTooLong),
         L"Port 8080: the HTTP proxy's answer header is longer than 16 KiB.", L"its answer header is longer than 16 KiB"},
        {failureOf(ServerKind::http, SetUpFault::httpLineNotCrlf),
         L"Port 8080: the HTTP proxy's answer has a line that does not end in CR LF, as HTTP's lines do.",
         L"its answer has a line that does not end in CR LF"},
        {failureOf(ServerKind::http, SetUpFault::httpLoginOffered, 407, 0, "Digest"),
         L"Port 8080: the HTTP proxy asks for a login Quillor cannot give (it offers: Digest).",
         L"asks for a login Quillor cannot give (it offers: Digest)"},
        {failureOf(ServerKind::http, SetUpFault::httpLoginOffered, 407),
         L"Port 8080: the HTTP proxy asks for a login, and offers no way to give one.",
         L"asks for a login, and offers no way to give one"},
        {failureOf(ServerKind::http, SetUpFault::signInUnavailable, 407, 0, "NTLM"),
         L"Port 8080: the HTTP proxy asks for the Windows sign-in (NTLM), and the Windows sign-in is not available.",
         L"asks for the Windows sign-in (NTLM), which is not available"},
        {failureOf(ServerKind::http, SetUpFault::signInFailed, 407, 0, "the token was refused"),
         L"Port 8080: the Windows sign-in to the HTTP proxy failed: the token was refused.",
         L"the Windows sign-in failed: the token was refused"},
        {failureOf(ServerKind::http, SetUpFault::loginRefused, 407), L"Port 8080: the HTTP proxy refused the login.",
         L"refused the user name or password"},
        {failureOf(ServerKind::http, SetUpFault::loginRequired, 407),
         L"Port 8080: the HTTP proxy asks for a user name and password.", L"asks for a user name and password"},
        {failureOf(ServerKind::http, SetUpFault::proxyUnreachable, 0, WSAECONNREFUSED),
         L"Port 8080: the HTTP proxy 10.0.0.1:1080 refused the connection.", L"refused the connection"},
        {failureOf(ServerKind::http, SetUpFault::proxySilent), L"Port 8080: the HTTP proxy did not answer within 5 seconds.",
         L"no answer within 5 seconds"},
        {failureOf(ServerKind::http, SetUpFault::proxyEnded),
         L"Port 8080: the HTTP proxy closed the connection before its answer.",
         L"closed the connection during the set-up"},
        {failureOf(ServerKind::socks4a, SetUpFault::connectRefused, 91),
         L"Port 8080: the SOCKS server could not connect to 10.0.0.9:443: request rejected or failed (reply 91).",
         nullptr},
        {failureOf(ServerKind::socks4a, SetUpFault::connectRefused, 92),
         L"Port 8080: the SOCKS server could not connect to 10.0.0.9:443: the server could not reach this computer's "
         L"identd (reply 92).",
         L"refused this computer's identd (reply 92)"},
        {failureOf(ServerKind::socks4a, SetUpFault::notSocks5, 7), L"Port 8080: the SOCKS server's answer is not SOCKS4.",
         L"its answer is not SOCKS4"},
        {failureOf(ServerKind::socks4a, SetUpFault::ipv6NotCarried),
         L"Port 8080: a SOCKS4a server cannot connect to an IPv6 address such as 10.0.0.9.",
         L"cannot connect to an IPv6 address"},
        {failureOf(ServerKind::direct, SetUpFault::remoteUnreachable, 0, WSAECONNREFUSED),
         L"Port 8080: 10.0.0.9:443 refused the connection.", nullptr},
        {failureOf(ServerKind::direct, SetUpFault::remoteUnreachable, 0, WSAETIMEDOUT),
         L"Port 8080: 10.0.0.9:443 could not be reached (error 10060).", nullptr},
    };
    for (const auto& c : cases) {
        MappingEvent event;
        event.localPort = 8080;
        event.remotePort = 443;
        event.proxyPort = 1080;
        std::strcpy(event.remoteAddress, "10.0.0.9");
        std::strcpy(event.proxyHost, "10.0.0.1");
        event.failure = c.failure;
        EXPECT_EQ(textOf(event), c.said);
        if (c.serverDown != nullptr) {
            // Gives the reason alone, without the server's name or a closing full stop, so that it
            // can be put into a longer sentence.
            EXPECT_EQ(serverFailureWords(GetModuleHandleA(nullptr), c.failure), c.serverDown);
        }
    }
}

}  // namespace

// Test in a server's dialog says what came of the target for the kinds that go through to one,
// the target's failures as the target's, the server's in the words of a server that is down.
TEST(ServerTestText, SaysWhatCameOfTheTargetForTheKindsThatGoThroughToOne)
{
    // Makes a test's answer with the same server and target for every row. The kind is set on the
    // answer and not inside the failure, so the text has to go by the answer's kind. A failure
    // left at its defaults stands for a target that was reached.
    auto answer = [](ServerKind kind, SetUpFailure failure) {
        ServerTestAnswer made;
        made.kind = kind;
        made.failure = failure;
        std::strcpy(made.proxyHost, "127.0.0.1");
        made.proxyPort = 3128;
        made.targetHost = "example.com";
        made.targetPort = 443;
        return made;
    };
    SetUpFailure forbidden{SetUpFault::httpRefused, 403};
    // The server's words are not among the values in the braces above, so they are copied in
    // before the table takes its copy of the failure.
    std::strcpy(forbidden.words, "Forbidden");
    // The texts here are shorter than a mapping's: there is no port in front, the 403 does not
    // repeat the target, and the SOCKS4a refusal leaves out reply 91. For a direct connection no
    // server is named, and the target itself is said to have refused or not been found.
    const struct {
        const char* what;
        ServerTestAnswer answer;
        const wchar_t* said;
    } cases[] = {
        {"an HTTP proxy that connected", answer(ServerKind::http, {}),
         L"The HTTP proxy 127.0.0.1:3128 connected to example.com:443."},
        {"an HTTP proxy that refused the target", answer(ServerKind::http, forbidden),
         L"The HTTP proxy 127.0.0.1:3128 answered 403 Forbidden."},
        {"an HTTP proxy that is stopped", answer(ServerKind::http, {SetUpFault::proxyUnreachable, 0, WSAECONNREFUSED}),
         L"The HTTP proxy 127.0.0.1:3128 refused the connection."},
        {"a SOCKS4a server whose target refused", answer(ServerKind::socks4a, {SetUpFault::connectRefused, 91}),
         L"The SOCKS4a server 127.0.0.1:3128 could not connect to example.com:443."},
        {"a direct connection", answer(ServerKind::direct, {}), L"Quillor connected to example.com:443 itself."},
        {"a direct connection refused", answer(ServerKind::direct, {SetUpFault::remoteUnreachable, 0, WSAECONNREFUSED}),
         L"example.com:443 refused the connection."},
        {"a target whose name is not found", answer(ServerKind::direct, {SetUpFault::remoteNotFound}),
         L"example.com was not found."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverTestText(GetModuleHandleA(nullptr), c.answer), c.said) << c.what;
}
