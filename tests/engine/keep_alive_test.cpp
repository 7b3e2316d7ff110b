// A relayed connection whose other end vanished without a word is found and ended; one whose
// other end is quiet but there is left alone. Runs in a network namespace of its own
// (tools/netns-run), where the test makes a peer fall silent by dropping its packets.
#include "engine/connection_worker.h"
#include "engine/keep_alive.h"
#include "engine/log_queue.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The same file as Wine's Z: drive shows it.
std::string windowsPathOf(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Runs a command of the Linux host in this test's namespace, as Wine starts Unix programs too;
// false when it failed or had not ended within 20 s. Wine's handle of a Unix process does not
// tell its end, so the command leaves its status in a file.
bool runShell(const std::string& command)
{
    const std::string done = "/tmp/quillor-keep-alive-done-" + std::to_string(GetCurrentProcessId());
    const std::string doneHere = windowsPathOf(done);
    DeleteFileA(doneHere.c_str());
    std::string line = "/bin/sh -c \"(" + command + "); echo $? > " + done + ".part && mv " + done + ".part " + done + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!waitUntil([&] { return GetFileAttributesA(doneHere.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000))
        return false;
    std::ifstream in(doneHere);
    int status = -1;
    in >> status;
    in.close();
    DeleteFileA(doneHere.c_str());
    return status == 0;
}

// Every packet sent from the port is dropped from now on: that peer no longer answers anything.
void silence(std::uint16_t port)
{
    ASSERT_TRUE(runShell("nft add table inet quillor_test && nft add chain inet quillor_test input "
                         "'{ type filter hook input priority 0; }' && nft add rule inet quillor_test input tcp sport "
                         + std::to_string(port) + " drop"));
}

void unsilenceAll()
{
    runShell("nft delete table inet quillor_test 2>/dev/null");
}

// One established TCP socket as `ss -o` shows it: its ports and its keep-alive timer in seconds,
// -1 when it has none.
struct ShownSocket {
    std::uint16_t localPort = 0;
    std::uint16_t peerPort = 0;
    double keepAliveSeconds = -1;
};

std::uint16_t portOf(const std::string& address)
{
    return static_cast<std::uint16_t>(std::atoi(address.substr(address.rfind(':') + 1).c_str()));
}

// "timer:(keepalive,1min2sec,0)", "59sec", "996ms"
double timerSeconds(const std::string& line)
{
    std::size_t timer = line.find("timer:(keepalive,");
    if (timer == std::string::npos)
        return -1;
    const char* at = line.c_str() + timer + 17;
    char* unit = nullptr;
    double value = std::strtod(at, &unit);
    double minutes = 0;
    if (std::string(unit).rfind("min", 0) == 0) {
        minutes = value;
        value = std::strtod(unit + 3, &unit);
    }
    return minutes * 60 + (std::string(unit).rfind("ms", 0) == 0 ? value / 1000 : value);
}

std::vector<ShownSocket> establishedSockets()
{
    std::vector<ShownSocket> sockets;
    const std::string file = "/tmp/quillor-keep-alive-" + std::to_string(GetCurrentProcessId()) + ".txt";
    if (!runShell("ss -tnoH state established > " + file))
        return sockets;
    std::string windowsPath = windowsPathOf(file);
    {
        std::ifstream in(windowsPath);
        // With a state asked for, ss leaves the state out: queues, addresses, then the timer.
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string received, queued, local, peer;
            if (!(fields >> received >> queued >> local >> peer))
                continue;
            sockets.push_back({portOf(local), portOf(peer), timerSeconds(line)});
        }
    }
    DeleteFileA(windowsPath.c_str());
    return sockets;
}

bool echoesAByte(SOCKET client)
{
    char byte = 'k';
    char back = 0;
    return sendAll(client, &byte, 1) && receiveExactly(client, &back, 1, 10000) && back == byte;
}

// The endings the log was told of since the last call.
std::vector<ConnectionEnding> loggedEndings()
{
    std::vector<ConnectionEnding> endings;
    LogEntry entries[16];
    int lost = 0;
    for (int taken; (taken = testEngine().logQueue.take(entries, 16, lost)) > 0;)
        for (int i = 0; i < taken; ++i)
            if (entries[i].kind == LogEntry::Kind::connectionEnded)
                endings.push_back(entries[i].ending);
    return endings;
}

class KeepAlive : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("QUILLOR_OWN_NETNS") == nullptr)
            GTEST_SKIP() << "changes the firewall, so it runs only in a namespace of its own (tools/netns-run)";
        startNetworkOnce();
        unsilenceAll();
        ASSERT_TRUE(testEngine().logQueue.open(64));
        testEngine().proxySettings.keepAlive = true;
    }
    void TearDown() override
    {
        setKeepAliveTimes(0, 0);
        unsilenceAll();
        testEngine().logQueue.close();
        testEngine().proxySettings.keepAlive = true;
    }
};

TEST_F(KeepAlive, BothSocketsOfARelayedConnectionProbeAfterAMinuteIdleAndNotWhenTurnedOff)
{
    auto echo = startEchoServer();
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer server(script);
    useProxy(server.port());
    std::uint16_t localPort = 0;
    auto mapping = loopbackMapping(echo->port(), localPort);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        testEngine().proxySettings.keepAlive = on;
        Socket client = connectLoopback(localPort);
        ASSERT_TRUE(echoesAByte(client.get()));
        std::uint16_t clientPort = portOf(localAddressOf(client));
        // Quillor's two: the one it accepted from the client, and the one towards the server,
        // whose own port is not the server's. Keep-alive starts once the relay has been quiet for
        // its first wait of 5 s.
        double towardsClient = -2, towardsServer = -2;
        auto look = [&] {
            towardsClient = towardsServer = -2;
            for (const ShownSocket& shown : establishedSockets()) {
                if (shown.localPort == localPort && shown.peerPort == clientPort)
                    towardsClient = shown.keepAliveSeconds;
                else if (shown.peerPort == server.port() && shown.localPort != server.port())
                    towardsServer = shown.keepAliveSeconds;
            }
            return towardsClient >= 0 && towardsServer >= 0;
        };
        if (on) {
            EXPECT_TRUE(waitUntil(look, 15000)) << "no keep-alive timer shows on Quillor's sockets";
        } else {
            Sleep(7000);
            look();
        }
        if (on) {
            EXPECT_GT(towardsClient, 50.0) << "towards the client";
            EXPECT_LE(towardsClient, 60.0) << "towards the client";
            EXPECT_GT(towardsServer, 50.0) << "towards the server";
            EXPECT_LE(towardsServer, 60.0) << "towards the server";
        } else {
            EXPECT_EQ(towardsClient, -1) << "towards the client";
            EXPECT_EQ(towardsServer, -1) << "towards the server";
        }
    }
}

struct SilentPeer {
    const char* which;
    bool client;
    ConnectionEnding ending;
};

// With keep-alive at 2 s and then every second, turned on after the relay's first quiet wait of
// 5 s, the system gives up after its count of probes (9 under Wine on Linux, 10 on Windows), some
// 15 s after the last byte; the bound leaves room for a busy machine.
TEST_F(KeepAlive, APeerThatStoppedAnsweringEndsTheConnectionWhileAQuietOneLivesOn)
{
    constexpr std::uint32_t idleMs = 2000, intervalMs = 1000;
    constexpr unsigned relayWaitMs = 5000;
    constexpr unsigned boundMs = relayWaitMs + idleMs + 10 * intervalMs + 5000;
    setKeepAliveTimes(idleMs, intervalMs);
    auto echo = startEchoServer();
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer server(script);
    ScriptedSocksServer quietServer(script);
    for (const SilentPeer& peer : {SilentPeer{"the remote", false, ConnectionEnding::remoteSilent},
                                   SilentPeer{"the client", true, ConnectionEnding::clientSilent}}) {
        SCOPED_TRACE(peer.which);
        loggedEndings();
        useProxy(quietServer.port());
        std::uint16_t quietPort = 0, localPort = 0;
        auto quietMapping = loopbackMapping(echo->port(), quietPort);
        Socket quiet = connectLoopback(quietPort);
        ASSERT_TRUE(echoesAByte(quiet.get()));
        useProxy(server.port());
        auto mapping = loopbackMapping(echo->port(), localPort);
        Socket client = connectLoopback(localPort);
        ASSERT_TRUE(echoesAByte(client.get()));
        ASSERT_EQ(mapping->state->connectionCount.load(), 1);

        std::uint16_t clientPort = portOf(localAddressOf(client));
        silence(peer.client ? clientPort : server.port());
        ULONGLONG silencedAt = GetTickCount64();
        EXPECT_TRUE(waitUntil([&] { return mapping->state->connectionCount == 0; }, boundMs))
            << "the connection to a silent peer did not end within " << boundMs << " ms";
        std::printf("%s: ended %llu ms after it fell silent\n", peer.which,
                    static_cast<unsigned long long>(GetTickCount64() - silencedAt));
        // The quiet connection's worker alone still runs one.
        EXPECT_TRUE(waitUntil([] { return testEngine().workers.parkedCount() == testEngine().workers.workerCount() - 1; }))
            << "the connection's thread still runs it";
        std::vector<ConnectionEnding> endings;
        EXPECT_TRUE(waitUntil([&] {
            for (ConnectionEnding ending : loggedEndings())
                endings.push_back(ending);
            return std::find(endings.begin(), endings.end(), peer.ending) != endings.end();
        }, 5000)) << "the log was not told that " << peer.which << " stopped answering";
        if (!peer.client) {
            EXPECT_TRUE(endsWithoutData(client.get(), 5000)) << "the client was not told of the end";
        }

        // Quiet for longer than the silent one took, and probed all the while: still there.
        EXPECT_EQ(quietMapping->state->connectionCount.load(), 1);
        EXPECT_TRUE(echoesAByte(quiet.get())) << "the quiet connection no longer relays";
        unsilenceAll();
    }
}

}  // namespace
