// The other kinds of server: HTTP proxies asked to CONNECT (through Squid, and through the tests'
// own proxy for what Squid will not do on demand), SOCKS4a servers and direct connections, what
// each sends, which of their failures give a client to the next server, and each kind's check.
#include "engine/http_answer.h"
#include "engine/port_mapping.h"
#include "engine/server_check.h"
#include "engine/server_pool.h"
#include "engine/sign_in_maker.h"
#include "tests/support/loopback.h"
#include "tests/support/ntlm_server.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_http_proxy.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

ListedServer serverOf(ServerKind kind, std::uint16_t port, const std::string& host = "127.0.0.1",
                    const std::string& user = "", const std::string& password = "")
{
    ListedServer listed;
    listed.name = "first";
    listed.host = host;
    listed.port = port;
    listed.user = user;
    listed.password = password;
    listed.kind = kind;
    return listed;
}

// The list, each server named apart from the first (serverOf names every one "first").
void useServersApart(std::vector<ListedServer> servers)
{
    for (std::size_t i = 1; i < servers.size(); ++i)
        if (servers[i].name == servers[0].name)
            servers[i].name += std::to_string(i);
    useServers(servers);
}

// A client that sends at once, before any server has answered, and must get exactly those bytes
// back, after the `first` bytes the remote sent before it.
bool echoesThrough(std::uint16_t localPort, const std::string& first = "")
{
    Socket client = connectLoopback(localPort);
    const std::string hello = "sent before the set-up was done";
    std::string answer(first.size() + hello.size(), '\0');
    return client.valid() && sendAll(client.get(), hello.data(), hello.size())
           && receiveExactly(client.get(), answer.data(), answer.size()) && answer == first + hello;
}

// A client of the mapping that is closed without data, and the failure the mapping then shows.
SetUpFailure failureThrough(PortMapping& mapping, std::uint16_t localPort)
{
    Socket client = connectLoopback(localPort);
    EXPECT_TRUE(endsWithoutData(client.get())) << "the client was not closed without data";
    MappingEvent failure;
    EXPECT_TRUE(waitUntil([&] { return mapping.state->lastFailure(failure); })) << "no failure was recorded";
    return failure.failure;
}

// An echo server on ::1, for remotes reached over IPv6.
std::unique_ptr<LoopbackServer> ipv6Echo()
{
    return std::make_unique<LoopbackServer>(
        [](Socket& client) {
            char bytes[4096];
            for (;;) {
                int got = recv(client.get(), bytes, sizeof bytes, 0);
                if (got <= 0 || !sendAll(client.get(), bytes, static_cast<std::size_t>(got)))
                    return;
            }
        },
        AF_INET6);
}

class OtherKinds : public testing::Test {
protected:
    void TearDown() override
    {
        mapping.reset();
        useSignInMaker(nullptr);
        useServersApart({serverOf(ServerKind::socks5, dantePort())});
    }
    std::unique_ptr<PortMapping> mapping;
    std::uint16_t localPort = 0;
};

const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";

std::string withPort(const char* address, std::uint16_t port)
{
    return std::string(address) + ":" + std::to_string(port);
}

// Squid, for each way a user would use it.
struct SquidCase {
    const char* what;
    bool login;          // to the port that asks for Basic, with the run's user and password
    const char* password;  // another password than the run's, where not null
    bool atOnce;
    const char* remote;  // the mapping's address
    bool remoteNames;
    bool ipv6Remote;     // the remote is the test's echo server on ::1
    const char* proxyHost;
    // What comes of it: relayed, or this fault and status.
    SetUpFault fault;
    int status = 0;
    const char* words = nullptr;
};

TEST_F(OtherKinds, SquidRelaysOrRefusesEachCaseInWords)
{
    const SquidCase cases[] = {
        {"no login, an IPv4 remote", false, nullptr, false, "127.0.0.1", false, false, "127.0.0.1", SetUpFault::none},
        {"Basic after its 407", true, nullptr, false, "127.0.0.1", false, false, "127.0.0.1", SetUpFault::none},
        {"Basic at once", true, nullptr, true, "127.0.0.1", false, false, "127.0.0.1", SetUpFault::none},
        {"a name that Squid resolves", false, nullptr, false, "localhost", true, false, "127.0.0.1", SetUpFault::none},
        {"an IPv6 remote", false, nullptr, false, "::1", false, true, "127.0.0.1", SetUpFault::none},
        {"the proxy at its IPv6 address", true, nullptr, false, "127.0.0.1", false, false, "::1", SetUpFault::none},
        {"a refused login", true, "not the password", false, "127.0.0.1", false, false, "127.0.0.1",
         SetUpFault::loginRefused, 407},
        {"a refused login sent at once", true, "not the password", true, "127.0.0.1", false, false, "127.0.0.1",
         SetUpFault::loginRefused, 407},
        {"a 403 from its ACL", false, nullptr, false, "127.0.0.2", false, false, "127.0.0.1", SetUpFault::httpRefused,
         403, "Forbidden"},
        {"a remote that refuses Squid", false, nullptr, false, "127.0.0.1", false, true, "127.0.0.1",
         SetUpFault::httpRefused, 503, "Service Unavailable"},
    };
    std::unique_ptr<LoopbackServer> v6 = ipv6Echo();
    for (const SquidCase& c : cases) {
        SCOPED_TRACE(c.what);
        ListedServer listed = serverOf(ServerKind::http, c.login ? squidLoginPort() : squidPort(), c.proxyHost);
        if (c.login) {
            listed.user = squidUser();
            listed.password = c.password != nullptr ? c.password : squidPassword();
        }
        listed.loginAtOnce = c.atOnce;
        listed.remoteNames = c.remoteNames;
        useServersApart({listed});
        // The case of a remote that refuses goes to the IPv6 echo's port on 127.0.0.1, where
        // nothing listens.
        std::uint16_t remotePort = c.ipv6Remote ? v6->port() : echoPort();
        mapping = loopbackMapping(remotePort, localPort, c.remote);
        if (c.fault == SetUpFault::none) {
            EXPECT_TRUE(echoesThrough(localPort)) << "not relayed through Squid";
        } else {
            SetUpFailure failure = failureThrough(*mapping, localPort);
            EXPECT_EQ(failure.fault, c.fault);
            EXPECT_EQ(failure.replyCode, c.status);
            EXPECT_EQ(failure.serverKind, ServerKind::http);
            if (c.words != nullptr) {
                EXPECT_STREQ(failure.words, c.words);
            }
        }
        mapping.reset();
    }
}

// What the tests' own proxy answers, and what comes of it.
struct ScriptCase {
    const char* what;
    HttpScript script;
    // Relayed after these bytes of the remote's, or this fault.
    std::string remoteFirst;
    SetUpFault fault = SetUpFault::none;
    const char* words = nullptr;
    std::string user = "";
    bool atOnce = false;
};

HttpScript answering(std::vector<std::string> answers, bool inPieces = false)
{
    HttpScript script;
    script.answers = std::move(answers);
    script.inPieces = inPieces;
    script.relayTo = echoPort();
    return script;
}

// A header of exactly `size` bytes, its blank line included.
std::string headerOfSize(std::size_t size)
{
    std::string start = "HTTP/1.1 200 Connection established\r\nX-Padding: ";
    std::string header = start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
    return header;
}

TEST_F(OtherKinds, TheAnswerHeaderIsReadToItsBlankLineAndABrokenOneIsRefusedInWords)
{
    const ScriptCase cases[] = {
        {"bytes after the 2xx header in the same segment", answering({established + "remote spoke first"}),
         "remote spoke first"},
        {"a header in one-byte pieces", answering({"HTTP/1.1 200 OK\r\nVia: 1.1 scripted\r\n\r\n"}, true), ""},
        {"an HTTP/1.0 answer with no reason", answering({"HTTP/1.0 200\r\n\r\n"}), ""},
        {"an interim 100 before the 200", answering({"HTTP/1.1 100 Continue\r\n\r\n" + established}), ""},
        {"a header of exactly 16 KiB", answering({headerOfSize(16384)}), ""},
        {"a header of 16 KiB + 1", answering({headerOfSize(16385)}), "", SetUpFault::httpHeaderTooLong},
        {"an answer that is not HTTP", answering({"SSH-2.0-OpenSSH_9.2\r\n"}), "", SetUpFault::notHttp},
        {"a status that is not three digits", answering({"HTTP/1.1 20 OK\r\n\r\n"}), "", SetUpFault::notHttp},
        {"a line without CR", answering({"HTTP/1.1 200 OK\nVia: x\r\n\r\n"}), "", SetUpFault::httpLineNotCrlf},
        {"a 407 offering several schemes, none usable",
         answering({"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"a\", "
                    "nonce=\"b,c\"\r\nProxy-Authenticate: Bearer\r\nContent-Length: 0\r\n\r\n"}),
         "", SetUpFault::httpLoginOffered, "Digest, Bearer"},
        {"a 407 offering several schemes, Basic among them, with no user",
         answering({"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"a\", Basic "
                    "realm=\"b\"\r\nContent-Length: 0\r\n\r\n"}),
         "", SetUpFault::loginRequired},
        {"a 407 offering several schemes, Basic among them",
         answering({"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"a\", Basic "
                    "realm=\"b\"\r\nContent-Length: 5\r\n\r\nabcde",
                    established}),
         "", SetUpFault::none, nullptr, "alice"},
        {"Basic sent at once to a proxy that takes only NTLM",
         answering({"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n\r\n"}), "",
         SetUpFault::httpLoginOffered, "NTLM", "alice", true},
        {"a status line's words that are not printable",
         answering({"HTTP/1.1 403 Go\x01 away\xff\r\n\r\n"}), "", SetUpFault::httpRefused, "Go? away?"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHttpProxy proxy(c.script);
        ListedServer listed = serverOf(ServerKind::http, proxy.port(), "127.0.0.1", c.user, c.user.empty() ? "" : "secret");
        listed.loginAtOnce = c.atOnce;
        useServersApart({listed});
        mapping = loopbackMapping(echoPort(), localPort);
        if (c.fault == SetUpFault::none) {
            EXPECT_TRUE(echoesThrough(localPort, c.remoteFirst)) << "not relayed as it should be";
        } else {
            SetUpFailure failure = failureThrough(*mapping, localPort);
            EXPECT_EQ(failure.fault, c.fault);
            if (c.words != nullptr) {
                EXPECT_STREQ(failure.words, c.words);
            }
        }
        EXPECT_EQ(proxy.strayBytes(), "") << "bytes went to the proxy after an answer that was not a 2xx";
        mapping.reset();
    }
}

TEST_F(OtherKinds, TheConnectRequestIsTheDocumentedBytesAndBasicGoesOnlyAfterA407OrAtOnce)
{
    std::string basic407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                           "realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
    std::uint16_t echo = echoPort();
    std::string target = withPort("127.0.0.1", echo);
    std::string plain = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    // alice:secret, and a user and password past ASCII, in UTF-8.
    std::string withBasic = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target
                            + "\r\nProxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\n\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        const char* user;
        const char* password;
        bool atOnce;
        std::vector<std::string> requests;
    } cases[] = {
        {"no login", {established}, "", "", false, {plain}},
        {"a user, and a proxy that asks for none", {established}, "alice", "secret", false, {plain}},
        {"Basic after the 407", {basic407, established}, "alice", "secret", false, {plain, withBasic}},
        {"Basic at once", {established}, "alice", "secret", true, {withBasic}},
        {"UTF-8", {basic407, established}, "J\xc3\xbcrgen", "p\xc3\xa4ss", false,
         {plain, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target
                     + "\r\nProxy-Authorization: Basic SsO8cmdlbjpww6Rzcw==\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHttpProxy proxy(answering(c.answers));
        ListedServer listed = serverOf(ServerKind::http, proxy.port(), "127.0.0.1", c.user, c.password);
        listed.loginAtOnce = c.atOnce;
        useServersApart({listed});
        mapping = loopbackMapping(echo, localPort);
        EXPECT_TRUE(echoesThrough(localPort));
        std::vector<HttpRequest> got = proxy.requests();
        ASSERT_EQ(got.size(), c.requests.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].header, c.requests[i]);
            EXPECT_EQ(got[i].connection, 1) << "a 407 that keeps the connection was answered on another";
        }
        mapping.reset();
    }

    // Names go as names, IPv6 addresses bracketed, and a name with what could end a line goes
    // nowhere.
    struct Authority {
        const char* address;
        bool remoteNames;
        std::string sent;
    } authorities[] = {
        {"localhost", true, withPort("localhost", echo)},
        {"localhost", false, withPort("127.0.0.1", echo)},
        {"::1", false, withPort("[::1]", echo)},
        {"[::1]", true, withPort("[::1]", echo)},
    };
    for (const Authority& a : authorities) {
        SCOPED_TRACE(a.address);
        HttpScript script;
        script.answers = {"HTTP/1.1 503 Service Unavailable\r\n\r\n"};
        ScriptedHttpProxy proxy(script);
        ListedServer listed = serverOf(ServerKind::http, proxy.port());
        listed.remoteNames = a.remoteNames;
        useServersApart({listed});
        mapping = loopbackMapping(echo, localPort, a.address);
        failureThrough(*mapping, localPort);
        std::vector<HttpRequest> got = proxy.requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].header, "CONNECT " + a.sent + " HTTP/1.1\r\nHost: " + a.sent + "\r\n\r\n");
        mapping.reset();
    }
    EXPECT_FALSE(http::fitsAuthority("evil\r\nX-Injected: 1"));
    EXPECT_FALSE(http::fitsAuthority("a b"));
    EXPECT_TRUE(http::fitsAuthority("m\xc3\xbcnchen.example"));
}

// The Windows sign-in as the HTTP side sees it: a stand-in for the security package that makes
// "leg1" first, then "leg3:" and the challenge it was given, and is done.
class StandInSignIn final : public SignInExchange {
public:
    bool next(const std::string& challenge, std::string& token, std::string&) override
    {
        token = legs++ == 0 ? "leg1" : "leg3:" + challenge;
        return true;
    }
    bool done() const override { return legs >= 2; }
    int legs = 0;
};

SignInPackage madeFor = SignInPackage::negotiate;
std::wstring madeWithUser;

std::unique_ptr<SignInExchange> makeStandIn(SignInPackage package, const std::wstring& user, const std::wstring&,
                                            const std::string&)
{
    madeFor = package;
    madeWithUser = user;
    return std::make_unique<StandInSignIn>();
}

std::unique_ptr<SignInExchange> makeNone(SignInPackage, const std::wstring&, const std::wstring&, const std::string&)
{
    return nullptr;
}

TEST_F(OtherKinds, NtlmLegsGoOnTheSameConnectionOrANewOneAfterConnectionClose)
{
    // "challenge" in base64, as the proxy's second 407 carries it.
    const std::string challenge = "Y2hhbGxlbmdl";
    const std::string offer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                              "Proxy-Authenticate: Basic realm=\"r\"\r\n";
    const std::string second = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " + challenge
                               + "\r\nContent-Length: 4\r\n\r\nbody";
    std::string target = withPort("127.0.0.1", echoPort());
    std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    for (bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "Connection: close after the first 407" : "the first 407 keeps the connection");
        useSignInMaker(makeStandIn);
        ScriptedHttpProxy proxy(answering(
            {offer + (closes ? "Connection: close\r\n\r\n" : "Content-Length: 0\r\n\r\n"), second, established}));
        ListedServer listed = serverOf(ServerKind::http, proxy.port(), "127.0.0.1", "CORP\\alice", "secret");
        listed.windowsSignIn = true;
        useServersApart({listed});
        mapping = loopbackMapping(echoPort(), localPort);
        EXPECT_TRUE(echoesThrough(localPort)) << "not relayed after the sign-in";
        std::vector<HttpRequest> got = proxy.requests();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].header, head + "\r\n");
        EXPECT_EQ(got[1].header, head + "Proxy-Authorization: NTLM bGVnMQ==\r\n\r\n");
        EXPECT_EQ(got[2].header, head + "Proxy-Authorization: NTLM bGVnMzpjaGFsbGVuZ2U=\r\n\r\n");
        EXPECT_EQ(got[1].connection, closes ? 2 : 1);
        EXPECT_EQ(got[2].connection, got[1].connection) << "NTLM's last two legs went on different connections";
        EXPECT_EQ(madeFor, SignInPackage::ntlm);
        EXPECT_EQ(madeWithUser, L"CORP\\alice");
        mapping.reset();
    }

    // Without a maker of the sign-in (a program that was given none) it is said to be unavailable,
    // and so it is where the maker gives none; a 407 that refuses
    // the last leg is a refused login.
    useSignInMaker(makeNone);
    {
        ScriptedHttpProxy proxy(answering({"HTTP/1.1 407 No\r\nProxy-Authenticate: Negotiate\r\n\r\n"}));
        ListedServer listed = serverOf(ServerKind::http, proxy.port());
        listed.windowsSignIn = true;
        useServersApart({listed});
        mapping = loopbackMapping(echoPort(), localPort);
        SetUpFailure failure = failureThrough(*mapping, localPort);
        EXPECT_EQ(failure.fault, SetUpFault::signInUnavailable);
        EXPECT_STREQ(failure.words, "Negotiate");
        mapping.reset();
    }
    useSignInMaker(makeStandIn);
    {
        ScriptedHttpProxy proxy(answering({offer + "Content-Length: 0\r\n\r\n", second, offer + "\r\n"}));
        ListedServer listed = serverOf(ServerKind::http, proxy.port());
        listed.windowsSignIn = true;
        useServersApart({listed});
        mapping = loopbackMapping(echoPort(), localPort);
        SetUpFailure failure = failureThrough(*mapping, localPort);
        EXPECT_EQ(failure.fault, SetUpFault::loginRefused);
        mapping.reset();
    }
}

std::string base64Of(const std::string& bytes)
{
    DWORD length = 0;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &length);
    std::string text(length, '\0');
    CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &length);
    text.resize(length);
    return text;
}

std::string bytesOf(const std::string& text)
{
    DWORD length = 0;
    CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &length, nullptr, nullptr);
    std::string bytes(length, '\0');
    CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr,
                         nullptr);
    bytes.resize(length);
    return bytes;
}

// The NTLM token of a request's Proxy-Authorization, as bytes; empty where it has none.
std::string ntlmTokenOf(const std::string& request)
{
    const std::string field = "Proxy-Authorization: NTLM ";
    std::size_t at = request.find(field);
    if (at == std::string::npos)
        return "";
    at += field.size();
    return bytesOf(request.substr(at, request.find("\r\n", at) - at));
}

TEST_F(OtherKinds, TheWindowsSignInRunsNtlmThroughTheHttpProxyAndATypedPasswordIsProvedOrRefused)
{
    const std::array<unsigned char, 8> serverChallenge = {1, 2, 3, 4, 5, 6, 7, 8};
    useSignInMaker(windowsSignInMaker);
    for (const wchar_t* password : {L"Secret-1", L"not the password"}) {
        bool right = std::wstring(password) == L"Secret-1";
        SCOPED_TRACE(right ? "the right password" : "a wrong password");
        // The proxy's side of NTLM: it asks, sends its challenge for the negotiate message, and
        // lets through an authenticate message that proves Secret-1.
        HttpScript script;
        script.relayTo = echoPort();
        std::atomic<int> proved{0};
        script.answerFor = [&](const std::string& request) -> std::string {
            std::string token = ntlmTokenOf(request);
            const std::string again = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n";
            switch (ntlm::messageType(token)) {
            case 1:
                return again + "Proxy-Authenticate: NTLM "
                       + base64Of(ntlm::challengeMessage(serverChallenge, L"TESTDOM", L"PROXY")) + "\r\n\r\n";
            case 3: {
                ntlm::Answer answer;
                if (ntlm::readAnswer(token, answer) && ntlm::provesPassword(answer, serverChallenge, L"Secret-1")) {
                    ++proved;
                    return established;
                }
                return again + "Proxy-Authenticate: NTLM\r\n\r\n";
            }
            default:
                return again + "Proxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n";
            }
        };
        ScriptedHttpProxy proxy(script);
        std::string typed = right ? "Secret-1" : "not the password";
        ListedServer listed = serverOf(ServerKind::http, proxy.port(), "127.0.0.1", "TESTDOM\\alice", typed);
        listed.windowsSignIn = true;
        useServersApart({listed});
        mapping = loopbackMapping(echoPort(), localPort);
        if (right) {
            EXPECT_TRUE(echoesThrough(localPort)) << "not relayed after the NTLM sign-in";
            EXPECT_EQ(proved.load(), 1);
        } else {
            EXPECT_EQ(failureThrough(*mapping, localPort).fault, SetUpFault::loginRefused);
        }
        std::vector<HttpRequest> got = proxy.requests();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].connection, got[2].connection) << "NTLM's last two legs went on different connections";
        mapping.reset();
    }
}

// Each kind's failures: which give the client to the next server, a SOCKS5 one or an HTTP one.
struct MoveCase {
    const char* what;
    std::function<ListedServer(std::vector<std::shared_ptr<void>>&)> first;
    bool moves;
    // The second server to move to: Dante, or Squid.
    ServerKind second = ServerKind::socks5;
    const char* remote = "127.0.0.1";
    // Where it moves, whether the first server is down for the clients after it too.
    bool down = true;
};

ListedServer scriptedHttp(std::vector<std::shared_ptr<void>>& holder, HttpScript script)
{
    auto proxy = std::make_shared<ScriptedHttpProxy>(std::move(script));
    holder.push_back(proxy);
    return serverOf(ServerKind::http, proxy->port());
}

HttpScript answers(std::string answer)
{
    HttpScript script;
    script.answers = {std::move(answer)};
    return script;
}

TEST_F(OtherKinds, EachKindsFailuresMoveTheClientToTheNextServerOrAreTheTargetsAnswer)
{
    const MoveCase cases[] = {
        {"an HTTP proxy that is stopped, then SOCKS5",
         [](auto&) { return serverOf(ServerKind::http, freeLoopbackPort()); }, true},
        {"a SOCKS5 server that is stopped, then an HTTP proxy",
         [](auto&) { return serverOf(ServerKind::socks5, freeLoopbackPort()); }, true, ServerKind::http},
        {"an HTTP proxy that never answers",
         [](auto& h) {
             HttpScript script;
             script.silent = true;
             return scriptedHttp(h, script);
         },
         true},
        {"an answer that is not HTTP", [](auto& h) { return scriptedHttp(h, answers("220 mail ready\r\n")); }, true},
        {"a 407 offering nothing usable",
         [](auto& h) { return scriptedHttp(h, answers("HTTP/1.1 407 X\r\nProxy-Authenticate: Digest a=b\r\n\r\n")); },
         true},
        {"a login Squid refuses",
         [](auto&) { return serverOf(ServerKind::http, squidLoginPort(), "127.0.0.1", squidUser(), "wrong"); }, true},
        {"500 from the proxy", [](auto& h) { return scriptedHttp(h, answers("HTTP/1.1 500 Oops\r\n\r\n")); }, true},
        {"405: no CONNECT here", [](auto& h) { return scriptedHttp(h, answers("HTTP/1.1 405 No\r\n\r\n")); }, true},
        {"closed before its answer", [](auto& h) { return scriptedHttp(h, answers("HTTP/1.1 2")); }, true},
        {"a 403 from Squid's ACL", [](auto&) { return serverOf(ServerKind::http, squidPort()); }, false,
         ServerKind::socks5, "127.0.0.2"},
        {"502 about the target", [](auto& h) { return scriptedHttp(h, answers("HTTP/1.1 502 Bad Gateway\r\n\r\n")); },
         false},
        {"504 about the target",
         [](auto& h) { return scriptedHttp(h, answers("HTTP/1.1 504 Gateway Timeout\r\n\r\n")); }, false},
        {"a direct connection to a remote that refuses",
         [](auto&) { return serverOf(ServerKind::direct, 0, ""); }, false, ServerKind::socks5, "127.0.0.3"},
        {"a SOCKS4a server that is stopped", [](auto&) { return serverOf(ServerKind::socks4a, freeLoopbackPort()); },
         true},
        {"a SOCKS4a server asked for an IPv6 remote", [](auto&) { return serverOf(ServerKind::socks4a, dantePort()); },
         true, ServerKind::socks5, "::1", false},
    };
    std::unique_ptr<LoopbackServer> v6 = ipv6Echo();
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<void>> holder;
        ListedServer first = c.first(holder);
        ScriptedSocksServer counting(SocksScript{});
        ListedServer second = !c.moves                        ? serverOf(ServerKind::socks5, counting.port())
                            : c.second == ServerKind::http ? serverOf(ServerKind::http, squidPort())
                                                            : serverOf(ServerKind::socks5, dantePort());
        second.name = "second";
        useServersApart({first, second});
        bool v6Remote = std::string(c.remote) == "::1";
        mapping = loopbackMapping(v6Remote ? v6->port() : echoPort(), localPort, c.remote);
        if (c.moves) {
            EXPECT_TRUE(echoesThrough(localPort)) << "the client did not get through the second server";
            EXPECT_EQ(testEngine().servers.health(0).down, c.down) << "the first server's health is not as it should be";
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

TEST_F(OtherKinds, Socks4aAndDirectRelayAndSayWhatFailed)
{
    {
        SCOPED_TRACE("SOCKS4 with an address, through Dante");
        useServersApart({serverOf(ServerKind::socks4a, dantePort(), "127.0.0.1", "quillor")});
        mapping = loopbackMapping(echoPort(), localPort);
        EXPECT_TRUE(echoesThrough(localPort));
        mapping.reset();
    }
    {
        // Dante refuses a SOCKS4a name (CD 91) whatever its rules: the tests' own server takes it.
        SCOPED_TRACE("SOCKS4a with a name, through the tests' own server");
        std::string request;
        std::mutex requestLock;
        LoopbackServer socks4a([&](Socket& client) {
            std::string got;
            char byte;
            // VN CD DSTPORT DSTIP, then the user id and the name, each ended by a zero.
            int zeros = 0;
            while (zeros < 2 && receiveExactly(client.get(), &byte, 1)) {
                got.push_back(byte);
                zeros += got.size() > 8 && byte == '\0';
            }
            {
                std::lock_guard<std::mutex> guard(requestLock);
                request = got;
            }
            const char granted[8] = {0, 90, 0, 0, 0, 0, 0, 0};
            Socket echo = connectLoopback(echoPort());
            if (sendAll(client.get(), granted, sizeof granted))
                relayBetween(client.get(), echo.get());
        });
        ListedServer listed = serverOf(ServerKind::socks4a, socks4a.port(), "127.0.0.1", "quillor");
        listed.remoteNames = true;
        useServersApart({listed});
        mapping = loopbackMapping(echoPort(), localPort, "localhost");
        EXPECT_TRUE(echoesThrough(localPort));
        std::uint16_t echo = echoPort();
        std::string expected = {4, 1, static_cast<char>(echo >> 8), static_cast<char>(echo & 0xFF), 0, 0, 0, 1};
        expected += std::string("quillor") + '\0' + "localhost" + '\0';
        std::lock_guard<std::mutex> guard(requestLock);
        EXPECT_EQ(request, expected);
        mapping.reset();
    }
    {
        SCOPED_TRACE("SOCKS4: a remote that refuses Dante");
        useServersApart({serverOf(ServerKind::socks4a, dantePort())});
        mapping = loopbackMapping(freeLoopbackPort(), localPort);
        SetUpFailure failure = failureThrough(*mapping, localPort);
        EXPECT_EQ(failure.fault, SetUpFault::connectRefused);
        EXPECT_EQ(failure.replyCode, 91);
        EXPECT_EQ(failure.serverKind, ServerKind::socks4a);
        mapping.reset();
    }
    for (const char* address : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(std::string("direct to ") + address);
        useServersApart({serverOf(ServerKind::direct, 0, "")});
        mapping = loopbackMapping(echoPort(), localPort, address);
        EXPECT_TRUE(echoesThrough(localPort));
        mapping.reset();
    }
    {
        SCOPED_TRACE("direct to a port where nothing listens");
        useServersApart({serverOf(ServerKind::direct, 0, "")});
        std::uint16_t closed = freeLoopbackPort();
        mapping = loopbackMapping(closed, localPort);
        SetUpFailure failure = failureThrough(*mapping, localPort);
        EXPECT_EQ(failure.fault, SetUpFault::remoteUnreachable);
        EXPECT_EQ(failure.error, WSAECONNREFUSED);
        mapping.reset();
    }
}

TEST_F(OtherKinds, EachKindsCheckGoesAsFarAsItCanAndSendsNothingAfterTheAnswer)
{
    EventHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::uint16_t echo = echoPort();
    struct Case {
        const char* what;
        ServerKind kind;
        std::uint16_t port;
        const char* user;
        const char* password;
        const char* target;
        SetUpFault fault;
    } cases[] = {
        {"an HTTP proxy that takes the CONNECT", ServerKind::http, squidPort(), "", "", "127.0.0.1", SetUpFault::none},
        {"an HTTP proxy with Basic", ServerKind::http, squidLoginPort(), nullptr, nullptr, "127.0.0.1", SetUpFault::none},
        {"an HTTP proxy that wants a login", ServerKind::http, squidLoginPort(), "", "", "127.0.0.1",
         SetUpFault::loginRequired},
        {"an HTTP proxy whose ACL refuses the target", ServerKind::http, squidPort(), "", "", "127.0.0.2",
         SetUpFault::httpRefused},
        {"a SOCKS4a server", ServerKind::socks4a, dantePort(), "", "", "127.0.0.1", SetUpFault::none},
        {"a direct connection", ServerKind::direct, 0, "", "", "127.0.0.1", SetUpFault::none},
        {"a SOCKS5 server, greeted as before", ServerKind::socks5, loginProxyPort(), "", "", "127.0.0.1",
         SetUpFault::loginMayBeNeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProxySettings server;
        server.setHost("127.0.0.1");
        server.port = c.port;
        server.kind = c.kind;
        std::string user = c.user != nullptr ? c.user : squidUser();
        std::string password = c.password != nullptr ? c.password : squidPassword();
        server.setLogin(user.c_str(), password.c_str());
        SetUpResult result = checkServer(server, c.target, echo, stop.get());
        EXPECT_EQ(result.failure.fault, c.fault);
        EXPECT_FALSE(result.proxySocket.valid());
    }
    for (ServerKind kind : {ServerKind::http, ServerKind::socks4a}) {
        SCOPED_TRACE("a probe of a stopped server of a kind that needs a target for more than a connect");
        ProxySettings server;
        server.setHost("127.0.0.1");
        server.port = freeLoopbackPort();
        server.kind = kind;
        SetUpResult result = checkProxyServer(server, stop.get());
        EXPECT_EQ(result.failure.fault, SetUpFault::proxyUnreachable);
        EXPECT_EQ(result.failure.error, WSAECONNREFUSED);
        server.port = squidPort();
        EXPECT_TRUE(checkProxyServer(server, stop.get()).succeeded());
    }
    {
        SCOPED_TRACE("the tests' proxy, which keeps what came after its answer");
        ScriptedHttpProxy proxy(answering({"HTTP/1.1 403 Forbidden\r\n\r\n"}));
        ProxySettings server;
        server.setHost("127.0.0.1");
        server.port = proxy.port();
        server.kind = ServerKind::http;
        // The name goes to the proxy: nothing looks it up here.
        server.remoteNames = true;
        SetUpResult result = checkServer(server, defaultCheckTarget, defaultCheckPort, stop.get());
        EXPECT_EQ(result.failure.fault, SetUpFault::httpRefused);
        EXPECT_EQ(result.failure.replyCode, 403);
        ASSERT_EQ(proxy.requests().size(), 1u);
        EXPECT_EQ(proxy.requests()[0].header, "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n");
        EXPECT_TRUE(waitUntil([&] { return proxy.connections() == 1 && proxy.strayBytes().empty(); }));
    }
}

TEST(HttpAnswer, ChallengesAreReadWithTheirParametersAndTokens)
{
    std::string header = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                         "proxy-authenticate: Digest realm=\"a, b\", nonce=x, Basic realm=\"r\"\r\n"
                         "Proxy-Authenticate: NTLM TlRMTVNTUAACAAAA==\r\n"
                         "Proxy-Connection: keep-alive, close\r\nContent-Length: 12\r\n\r\n";
    int size = 0;
    ASSERT_EQ(http::scanHeader(header.data(), static_cast<int>(header.size()), size), http::HeaderScan::complete);
    EXPECT_EQ(size, static_cast<int>(header.size()));
    http::Answer answer = http::readAnswer(header.data(), size);
    EXPECT_EQ(answer.status, 407);
    EXPECT_EQ(answer.reason, "Proxy Authentication Required");
    EXPECT_EQ(http::offeredSchemes(answer.challenges), "Digest, Basic, NTLM");
    ASSERT_NE(http::challengeOf(answer.challenges, "ntlm"), nullptr);
    EXPECT_EQ(http::challengeOf(answer.challenges, "NTLM")->token, "TlRMTVNTUAACAAAA==");
    EXPECT_EQ(http::challengeOf(answer.challenges, "Basic")->token, "");
    EXPECT_TRUE(answer.closes);
    EXPECT_EQ(answer.bodyLength, 12);

    // Judged as early as the bytes allow.
    EXPECT_EQ(http::scanHeader("HTTP/1.1 2", 10, size), http::HeaderScan::incomplete);
    EXPECT_EQ(http::scanHeader("HTTX", 4, size), http::HeaderScan::notHttp);
    EXPECT_EQ(http::scanHeader("HTTP/1.1 200 OK\r\r", 17, size), http::HeaderScan::lineNotCrlf);
    EXPECT_EQ(http::readAnswer("HTTP/1.0 200 OK\r\n\r\n", 19).closes, true);

    // Regression: a 407 that gave no length was taken to have an empty body, so the next leg went
    // out on a connection whose body (running to its end) was then read as the next answer.
    const struct {
        const char* header;
        long long length;
    } lengths[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", -1},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", 0},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", -1},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 5},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", -1},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: x\r\n\r\n", -1},
        {"HTTP/1.1 204 No Content\r\n\r\n", 0},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(http::readAnswer(c.header, static_cast<int>(std::strlen(c.header))).bodyLength, c.length) << c.header;
}

}  // namespace
