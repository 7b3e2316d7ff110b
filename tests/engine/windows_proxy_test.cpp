// Windows' proxy setting: its proxy strings and bypass lists read as candidates, the registry
// values WinHTTP reads for a static proxy, a setup script served on loopback, and a change seen.
#include "engine/proxy_bypass.h"
#include "engine/proxy_list.h"
#include "engine/server_check.h"
#include "engine/windows_proxy.h"

#include "tests/support/loopback.h"
#include "tests/support/proxy_setting_scope.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on candidates, or on a
// vector of them, fails. It therefore stands in the global namespace beside ProxyCandidate,
// outside the unnamed one below.
void PrintTo(const ProxyCandidate& candidate, std::ostream* out)
{
    // Indexed by ServerKind's numeric value, so the order has to follow the enum's. A kind added
    // there needs its name here too, or the index runs past the array.
    const char* kinds[] = {"socks5", "http", "direct", "windowsProxy", "socks4a"};
    *out << kinds[static_cast<int>(candidate.kind)];
    // A direct way has no host or port to show, so its word stands alone.
    if (candidate.kind != ServerKind::direct)
        *out << " " << candidate.host << ":" << candidate.port;
}

namespace {

ProxyCandidate http(const char* host, std::uint16_t port)
{
    return {ServerKind::http, host, port};
}

ProxyCandidate socks(const char* host, std::uint16_t port)
{
    return {ServerKind::socks5, host, port};
}

// Every field at its default. The tests compare it with what is returned for going direct, so they
// rely on a default ProxyCandidate being of the direct kind.
const ProxyCandidate direct{};

// The expected vectors are compared whole, so order and duplicates count as well as the entries.
// Semicolons, spaces and tabs all separate. A missing port becomes 80 for an HTTP proxy ("a" gives
// a:80) and 1080 for SOCKS ("Socks=c" gives c:1080).
TEST(ProxyString, NamesTheProxiesForATunnelInTheOrderTheyAreTried)
{
    struct Case {
        const char* text;
        std::vector<ProxyCandidate> expected;
    } cases[] = {
        {"proxy.corp:8080", {http("proxy.corp", 8080)}},
        {"a:8080;b:3128", {http("a", 8080), http("b", 3128)}},
        {"a:8080 b:3128\tc:1", {http("a", 8080), http("b", 3128), http("c", 1)}},
        {" ;a:8080;; ", {http("a", 8080)}},
        {"a", {http("a", 80)}},
        {"http://a:8080/", {http("a", 8080)}},
        // The https= entry is what a browser tunnels through; http= and the unqualified follow,
        // SOCKS last.
        {"http=a:8080;https=b:8080;socks=c:1080", {http("b", 8080), http("a", 8080), socks("c", 1080)}},
        {"socks=c:1080;any:3128;http=a:8080", {http("a", 8080), http("any", 3128), socks("c", 1080)}},
        {"HTTPS=b:8443;Socks=c", {http("b", 8443), socks("c", 1080)}},
        {"socks=socks4://c:1080", {{ServerKind::socks4a, "c", 1080}}},
        {"socks=c:1080", {socks("c", 1080)}},
        {"ftp=f:21", {}},
        {"ftp=f:21;http=a:8080", {http("a", 8080)}},
        {"http=a:8080;https=a:8080", {http("a", 8080)}},
        {"[2001:db8::1]:8080;[::1]", {http("2001:db8::1", 8080), http("::1", 80)}},
        {"2001:db8::1", {http("2001:db8::1", 80)}},
        // Entries that cannot be read are left out, and the rest stay.
        {"a:0;b:65536;c:80x;:8080;[::1;d:3128", {http("d", 3128)}},
        {"https://tls.proxy:443;a:8080", {http("a", 8080)}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidatesFromProxyString(c.text), c.expected) << '"' << c.text << '"';
}

TEST(BypassList, MatchesAsWindowsDocumentsIt)
{
    struct Case {
        const char* list;
        const char* host;
        std::uint16_t port;
        bool bypasses;
    } cases[] = {
        {"<local>", "intranet", 443, true},
        {"<LOCAL>", "intranet", 443, true},
        {"<local>", "intranet.corp", 443, false},
        {"<local>", "10.0.0.1", 443, false},
        {"<local>", "fe80::1", 443, false},
        {"*.corp.example", "host.corp.example", 22, true},
        {"*.corp.example", "a.b.CORP.example", 22, true},
        {"*.corp.example", "corp.example", 22, false},
        {"*.corp.example", "host.corp.example.net", 22, false},
        {"*corp*", "mycorpserver.net", 22, true},
        {"10.*", "10.1.2.3", 22, true},
        {"10.*", "110.1.2.3", 22, false},
        {"192.168.*.1", "192.168.7.1", 22, true},
        {"*", "anything.example", 22, true},
        {"host.example", "host.example", 22, true},
        {"host.example", "HOST.Example", 22, true},
        {"host.example", "www.host.example", 22, false},
        {"host.example", "host.example.net", 22, false},
        {"10.1.2.3", "10.1.2.3", 22, true},
        {"10.1.2.3", "10.1.2.30", 22, false},
        {"db.example:5432", "db.example", 5432, true},
        {"db.example:5432", "db.example", 5433, false},
        {"10.1.2.3:22", "10.1.2.3", 22, true},
        {"[fe80::1]:8080", "fe80::1", 8080, true},
        {"[fe80::1]:8080", "fe80::1", 80, false},
        {"[fe80::1]", "fe80::1", 80, true},
        {"fe80::*", "fe80::1", 80, true},
        {"http://web.example", "web.example", 80, true},
        {"https://web.example", "web.example", 443, true},
        {"ftp://files.example", "files.example", 21, false},
        {"a.example;<local>;*.corp", "x.corp", 1, true},
        {"a.example, b.example", "b.example", 1, true},
        {"a.example b.example", "b.example", 1, true},
        {"", "intranet", 1, false},
        {";;", "intranet", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bypassesProxy(c.list, c.host, c.port), c.bypasses)
            << '"' << c.list << "\" for " << c.host << ":" << c.port;
}

using Source = WindowsProxy::Source;

TEST(WindowsProxySetting, AStaticProxyIsTriedInItsOrderAndTheBypassListGoesDirect)
{
    // Declared before the WindowsProxy, here and in the tests below, so it is destroyed after it.
    ProxySettingScope scope;
    // The arguments are the flags, the proxy string, the bypass list and the script's address.
    scope.set(flagDirect | flagProxy, "http=127.0.0.1:8080;https=127.0.0.1:8443;socks=127.0.0.1:1080",
              "<local>;*.corp.test;10.1.2.3;db.test:5432", "");
    WindowsProxy proxy;

    // The https= proxy on 8443 must come first although the string names http= first.
    WindowsProxy::Answer answer = proxy.candidatesFor("remote.test", 443);
    EXPECT_EQ(answer.source, Source::staticProxy);
    EXPECT_EQ(answer.candidates, (std::vector<ProxyCandidate>{http("127.0.0.1", 8443), http("127.0.0.1", 8080),
                                                               socks("127.0.0.1", 1080)}));
    // The bypass entry is db.test:5432, so port 5433 of the same host still goes through the
    // proxy.
    EXPECT_EQ(proxy.candidatesFor("db.test", 5433).source, Source::staticProxy);

    struct Case {
        const char* host;
        std::uint16_t port;
    } bypassed[] = {{"intranet", 80}, {"files.corp.test", 445}, {"10.1.2.3", 22}, {"db.test", 5432}};
    for (const Case& c : bypassed) {
        answer = proxy.candidatesFor(c.host, c.port);
        EXPECT_EQ(answer.source, Source::bypassed) << c.host;
        EXPECT_EQ(answer.candidates, std::vector<ProxyCandidate>{direct}) << c.host;
    }
}

TEST(WindowsProxySetting, NothingSetGoesDirect)
{
    ProxySettingScope scope;
    scope.set(flagDirect, "", "", "");
    WindowsProxy proxy;
    WindowsProxy::Answer answer = proxy.candidatesFor("remote.test", 22);
    EXPECT_EQ(answer.source, Source::direct);
    // Going direct is itself a candidate, so the answer holds one entry and is not empty.
    EXPECT_EQ(answer.candidates, std::vector<ProxyCandidate>{direct});
}

// Test of a server of this kind goes through the setting's ways for the target in turn, and says
// which kind of way answered; a stop set meanwhile ends it at once.
TEST(WindowsProxySetting, ItsCheckGoesThroughEachWayInTurnAndStopsWhenAsked)
{
    ProxySettingScope scope;
    // The target only reads and sends nothing back, so the check has to succeed on the connection
    // alone.
    LoopbackServer target([](Socket& client) { receiveUntilEnd(client.get(), 10000); });
    const std::string refusing = "127.0.0.1:" + std::to_string(freeLoopbackPort());
    scope.set(flagProxy, "http=" + refusing, "127.0.0.1", "");
    ProxySettings windows;
    windows.kind = ServerKind::windowsProxy;
    // Manual-reset and unset at first. Once set it stays set, however many waits look at it.
    EventHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    SetUpResult bypassed = checkServer(windows, "127.0.0.1", target.port(), stop.get());
    EXPECT_TRUE(bypassed.succeeded()) << "the target in the bypass list was not reached directly";
    // The kind of way is filled in on success too; it is how the caller learns which way answered.
    EXPECT_EQ(bypassed.failure.serverKind, ServerKind::direct);

    SetUpResult refused = checkServer(windows, "remote.test", 443, stop.get());
    EXPECT_EQ(refused.failure.fault, SetUpFault::proxyUnreachable) << "the setting's refusing proxy was not the one tried";
    EXPECT_EQ(refused.failure.serverKind, ServerKind::http);

    // Set before the last check begins, which must then not succeed.
    SetEvent(stop.get());
    SetUpResult stopped = checkServer(windows, "remote.test", 443, stop.get());
    EXPECT_FALSE(stopped.succeeded());
}

// Serves one setup script over HTTP on loopback. Told to, it holds the next request unanswered
// until released.
class ScriptServer {
public:
    explicit ScriptServer(std::string script)
        : body(std::move(script)), server([this](Socket& client) { serve(client); })
    {
    }
    // Wakes a handler still held before the members it uses are destroyed; otherwise it could sit
    // out its full wait.
    ~ScriptServer() { release(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/proxy.pac"; }
    // Arms the hold for one request; the request that meets it clears it again.
    void holdNext() { holdOne = true; }
    // Stays true after the release, as nothing sets it back: it tells that a request has been held
    // at some time.
    bool holding() const { return held; }
    // The held request's connection ends without an answer.
    void release()
    {
        // Changed under the lock, so that a handler between testing released and going to sleep
        // cannot miss the notice. It is never cleared, so a hold armed after a release ends at
        // once.
        std::lock_guard<std::mutex> guard(heldLock);
        released = true;
        heldChange.notify_all();
    }

private:
    void serve(Socket& client)
    {
        std::string request;
        char piece[1024];
        // A request may arrive in several pieces, so reading goes on until the blank line that
        // ends its headers. A client that leaves earlier gets no answer, and the size is bounded
        // so that endless headers cannot keep the loop going.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int got = recv(client.get(), piece, sizeof piece, 0);
            if (got <= 0)
                return;
            request.append(piece, static_cast<std::size_t>(got));
        }
        // Testing and clearing are one step, so two requests at once cannot both be held.
        if (holdOne.exchange(false)) {
            std::unique_lock<std::mutex> guard(heldLock);
            held = true;
            // The predicate makes a release that came first end the wait immediately. The time
            // limit ends the hold if no release comes.
            heldChange.wait_for(guard, std::chrono::seconds(120), [this] { return released; });
            return;
        }
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        sendAll(client.get(), answer.data(), answer.size());
        // Ends the sending side and then reads until the client ends too. Closing with unread data
        // could reset the connection and lose the answer on its way.
        shutdown(client.get(), SD_SEND);
        receiveUntilEnd(client.get(), 5000);
    }

    std::string body;
    std::atomic<bool> holdOne{false};
    std::atomic<bool> held{false};
    std::mutex heldLock;  // guards released
    std::condition_variable heldChange;
    bool released = false;
    // Last of the members on purpose: it is built after the body, flags and lock that its handler
    // uses, and destroyed before them.
    LoopbackServer server;
};

// Only comparisons of the name: a script's dnsResolve or isResolvable would look the test's names up.
constexpr char twoHostScript[] = R"(function FindProxyForURL(url, host) {
    if (host == "a.test")
        return "PROXY 127.0.0.1:8080; DIRECT";
    return "SOCKS 127.0.0.1:1080";
})";

TEST(WindowsProxySetting, ASetupScriptOnLoopbackChoosesEachHostsCandidates)
{
    ScriptServer script(twoHostScript);
    ProxySettingScope scope;
    // No static proxy is set, so a proxy among the candidates can only come from the script.
    scope.set(flagDirect | flagScript, "", "", script.url());
    WindowsProxy proxy;

    // Two hosts that the script answers differently show that it is run for each host, not once
    // for the setting.
    WindowsProxy::Answer a = proxy.candidatesFor("a.test", 443);
    WindowsProxy::Answer b = proxy.candidatesFor("b.test", 22);
    EXPECT_EQ(a.source, Source::script);
    EXPECT_EQ(b.source, Source::script);
    EXPECT_EQ(a.scriptError, 0u);
    EXPECT_EQ(b.scriptError, 0u);
    if (a.wholeScriptAnswer) {
        EXPECT_EQ(a.candidates, (std::vector<ProxyCandidate>{http("127.0.0.1", 8080), direct}));
        EXPECT_EQ(b.candidates, std::vector<ProxyCandidate>{socks("127.0.0.1", 1080)});
    } else {
        // Where Windows has only WinHttpGetProxyForUrl (Windows 7, and Wine 8), it gives the
        // script's HTTP proxies up to its first DIRECT and leaves SOCKS entries out: the other
        // host goes direct.
        EXPECT_EQ(a.candidates, std::vector<ProxyCandidate>{http("127.0.0.1", 8080)});
        EXPECT_EQ(b.candidates, std::vector<ProxyCandidate>{direct});
    }
}

TEST(WindowsProxySetting, AScriptThatHangsHoldsOnlyItsOwnCaller)
{
    ScriptServer script(twoHostScript);
    ProxySettingScope scope;
    // The static proxy is there as the fallback for the caller whose download fails.
    scope.set(flagDirect | flagProxy | flagScript, "127.0.0.1:3128", "", script.url());
    WindowsProxy proxy;
    // WinHTTP keeps a script it has fetched, so only its first download can hang.
    script.holdNext();
    std::atomic<bool> firstAnswered{false};
    WindowsProxy::Answer first;
    // first is a plain variable written on this thread, so the test reads it only after the join;
    // firstAnswered is atomic because it is read while the thread may still run.
    BoundedThread waiting("asking for a host whose script download hangs", [&] {
        first = proxy.candidatesFor("a.test", 443);
        firstAnswered = true;
    }, 150000);
    // Without this wait the question for b.test could come first and be the one held.
    ASSERT_TRUE(waitUntil([&] { return script.holding(); }, 30000)) << "waited 30 s for the script's download to be held";

    // Another connection's question is answered meanwhile.
    WindowsProxy::Answer other = proxy.candidatesFor("b.test", 22);
    // The hold was used up by the first request, so a further download is served normally.
    EXPECT_EQ(other.scriptError, 0u);
    EXPECT_EQ(other.source, Source::script);
    // Shows that the first caller was still waiting, so the second did not simply queue behind it.
    EXPECT_FALSE(firstAnswered.load());

    // The held download ends without a script: that caller has the static proxy instead.
    script.release();
    waiting.join();
    // The connection closed without a reply, which counts as a failed download.
    EXPECT_NE(first.scriptError, 0u);
    EXPECT_EQ(first.source, Source::staticProxy);
    EXPECT_EQ(first.candidates, std::vector<ProxyCandidate>{http("127.0.0.1", 3128)});
}

TEST(WindowsProxySetting, AScriptThatCannotBeFetchedLeavesTheStaticProxy)
{
    ProxySettingScope scope;
    // Nothing listens there: the download is refused at once.
    std::string nowhere = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/proxy.pac";
    scope.set(flagDirect | flagProxy | flagScript, "127.0.0.1:3128", "", nowhere);
    WindowsProxy proxy;
    WindowsProxy::Answer answer = proxy.candidatesFor("remote.test", 22);
    EXPECT_NE(answer.scriptError, 0u);
    EXPECT_EQ(answer.source, Source::staticProxy);
    EXPECT_EQ(answer.candidates, std::vector<ProxyCandidate>{http("127.0.0.1", 3128)});
    // Said once, not for every connection that finds it so.
    EXPECT_TRUE(answer.tellScriptError);
    // One host asked before and one new: the error is still reported in each answer, but the wish
    // to tell it belongs to the failure and not to the host.
    for (const char* host : {"remote.test", "other.test"}) {
        WindowsProxy::Answer later = proxy.candidatesFor(host, 22);
        EXPECT_NE(later.scriptError, 0u) << host;
        EXPECT_FALSE(later.tellScriptError) << host;
    }
}

TEST(WindowsProxySetting, AChangeOfTheSettingIsSeenWithoutWaitingForTheMinute)
{
    ProxySettingScope scope;
    scope.set(flagDirect | flagProxy, "127.0.0.1:3128", "", "");
    WindowsProxy proxy;
    // Makes sure the old setting has been read, so that what follows is a change noticed and not a
    // first read.
    ASSERT_EQ(proxy.candidatesFor("remote.test", 22).candidates, std::vector<ProxyCandidate>{http("127.0.0.1", 3128)});

    scope.set(flagDirect | flagProxy, "socks=127.0.0.1:1080", "", "");
    // Well within the minute after which the setting would be read again anyway.
    bool seen = waitUntil([&] {
        // Asked repeatedly, because notice of the registry change arrives at some time after the
        // write; until then the old candidate is a proper answer.
        return proxy.candidatesFor("remote.test", 22).candidates == std::vector<ProxyCandidate>{socks("127.0.0.1", 1080)};
    }, 30000);
    EXPECT_TRUE(seen) << "waited 30 s for the changed registry to give the new SOCKS candidate";
}

// Each answer is one that a setting written gives: none from a read of a value half changed, or
// from a script run that failed because others ran at the same time.
TEST(WindowsProxySetting, ConnectionsAskingAtOnceWhileTheSettingChangesEachGetAWholeAnswer)
{
    ScriptServer script(twoHostScript);
    ProxySettingScope scope;
    scope.set(flagDirect | flagProxy, "127.0.0.1:3128", "", "");
    WindowsProxy proxy;
    const std::vector<ProxyCandidate> staticAnswer{http("127.0.0.1", 3128)};
    // What a.test may get from the script: the proxy alone where Windows stops at the first
    // DIRECT, or both entries where the whole answer is available.
    const std::vector<ProxyCandidate> scriptAnswers[] = {
        {http("127.0.0.1", 8080)}, {http("127.0.0.1", 8080), direct}};

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, asked{0};
    std::string firstWrong;  // written by the first to count a wrong answer only
    std::vector<std::unique_ptr<BoundedThread>> askers;
    // Odd threads ask for a.test and even ones for names such as other2.test, so both branches of
    // the script are in use. t is captured by value because the loop goes on changing it.
    for (int t = 0; t < 8; ++t)
        askers.push_back(std::make_unique<BoundedThread>("asking while the setting changes", [&, t] {
            while (!done) {
                WindowsProxy::Answer answer = proxy.candidatesFor(t % 2 ? "a.test" : "other" + std::to_string(t) + ".test", 443);
                // The static answer suits every thread, since either setting may be in force at
                // the moment of asking. Script answers must fit the host: a.test getting the SOCKS
                // proxy, or other2.test getting port 8080, counts as wrong.
                bool whole = answer.candidates == staticAnswer ||
                             (t % 2 && (answer.candidates == scriptAnswers[0] || answer.candidates == scriptAnswers[1])) ||
                             (!(t % 2) && (answer.candidates == std::vector<ProxyCandidate>{direct} ||
                                           answer.candidates == std::vector<ProxyCandidate>{socks("127.0.0.1", 1080)}));
                // The increment returns the old count, so exactly one thread sees 0 and writes
                // firstWrong, which needs no lock for that reason.
                if (!whole && wrong++ == 0)
                    firstWrong = "source " + std::to_string(static_cast<int>(answer.source)) + ", script error " +
                                 std::to_string(answer.scriptError) + ", " +
                                 std::to_string(answer.candidates.size()) + " candidates";
                ++asked;
            }
        }, 120000));
    // Even changes set the script and odd ones the static proxy, so each write differs from the
    // one before, starting from the static proxy set above.
    for (int change = 0; change < 20; ++change) {
        // Taken before the write; taken after it, a quick read could already be counted and the
        // wait below would look for one more.
        std::uint32_t reads = proxy.reads();
        if (change % 2)
            scope.set(flagDirect | flagProxy, "127.0.0.1:3128", "", "");
        else
            scope.set(flagDirect | flagScript, "", "", script.url());
        // Each change is read before the next is written, so that several do not merge into one.
        ASSERT_TRUE(waitUntil([&] { return proxy.reads() > reads; }, 30000))
            << "waited 30 s for change " << change << " to be read";
    }
    // The askers' loops end only on this flag, so it is set before they are destroyed.
    done = true;
    askers.clear();
    // With no answers at all, the count of wrong ones would be 0 and prove nothing.
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << asked.load() << " answers; the first: " << firstWrong;
}

TEST(WindowsProxySetting, AutoDetectionThatFindsNothingReadsAsDirectSaidOnce)
{
    ProxySettingScope scope;
    scope.set(flagDirect | flagAutoDetect, "", "", "");
    // Atomic, as the callback may run on another thread, and declared before the proxy so that it
    // outlives the callback's last use.
    std::atomic<int> said{0};
    WindowsProxy proxy([&said] { ++said; });
    WindowsProxy::Answer answer = proxy.candidatesFor("remote.test", 22);
    if (answer.source == Source::detectedScript)
        GTEST_SKIP() << "auto-detection found a setup script on this network";
    EXPECT_EQ(answer.source, Source::nothingDetected);
    EXPECT_EQ(answer.candidates, std::vector<ProxyCandidate>{direct});
    // The callback may come after the answer has been returned, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return said.load() == 1; }, 30000))
        << "waited 30 s for auto-detection finding nothing to be said";

    // Read again, with the same setting, or after the network changed: not said again.
    std::uint32_t reads = proxy.reads();
    // Writing the same values again still causes a read, which is what lets the test tell a
    // repeated finding from a new one.
    scope.set(flagDirect | flagAutoDetect, "", "", "");
    ASSERT_TRUE(waitUntil([&] { return proxy.reads() > reads; }, 30000))
        << "waited 30 s for the rewritten setting to be read again";
    EXPECT_EQ(said.load(), 1);
    reads = proxy.reads();
    // Has the setting read again without a write to the registry.
    proxy.networkChanged();
    ASSERT_TRUE(waitUntil([&] { return proxy.reads() > reads; }, 30000))
        << "waited 30 s for a change of network to have the setting read again";
    EXPECT_EQ(said.load(), 1);

    // Once a read finds otherwise, the next that finds nothing says so again.
    reads = proxy.reads();
    scope.set(flagDirect | flagProxy, "127.0.0.1:3128", "", "");
    // The static proxy must really have been read before auto-detection is set back. If both
    // writes were seen as one, nothing would have been found otherwise in between, and the count
    // would stay at 1.
    ASSERT_TRUE(waitUntil([&] { return proxy.candidatesFor("remote.test", 22).source == Source::staticProxy; }, 30000))
        << "waited 30 s for the static proxy to be read";
    scope.set(flagDirect | flagAutoDetect, "", "", "");
    EXPECT_TRUE(waitUntil([&] { return said.load() == 2; }, 30000))
        << "waited 30 s for auto-detection finding nothing to be said a second time";
}

}  // namespace
