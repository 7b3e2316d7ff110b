// The log on disk as the running mappings keep it: a line per connection that ends and per event,
// said once when it cannot be written, and never holding a password.
#include "app/app_state.h"
#include "app/log_lines.h"
#include "app/log_repeats.h"
#include "app/running_mappings.h"
#include "engine/event_log.h"
#include "engine/port_mapping.h"
#include "engine/text_field.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/private_folder.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

const std::string header = "time\tlocal port\tname\tremote\tclient\tseconds\tbytes out\tbytes in\twhat";

// Each line of quillor.log after its byte order mark, split at its tabs.
std::vector<Fields> logLines(const std::wstring& folder)
{
    std::string bytes = fileBytes(folder + L"\\quillor.log");
    std::vector<Fields> lines;
    // A log without its byte order mark yields no lines at all, so a test that polls for lines
    // keeps waiting and then fails, rather than passing on a file that starts wrongly.
    if (bytes.rfind("\xEF\xBB\xBF", 0) != 0)
        return lines;
    std::size_t at = 3;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        // A tail without its CR LF is left out. The log may still be growing while a test polls
        // it, and a half-written line must not count as one.
        if (end == std::string::npos)
            break;
        Fields fields;
        std::string line = bytes.substr(at, end - at);
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            // Empty fields are kept, as the column numbers depend on them: a line with n tabs
            // gives n + 1 fields, so "a\t\tb" becomes "a", "" and "b".
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        lines.push_back(fields);
        at = end + 2;
    }
    return lines;
}

// Sends a pattern of size bytes through the port and requires the same bytes back. The client's
// address is taken while the socket is open, and before the check that it is valid, so it means
// something only where the result is true.
bool echoes(std::uint16_t port, std::size_t size, std::string* client = nullptr)
{
    Socket socket = connectLoopback(port);
    std::vector<std::uint8_t> sent = patternBytes(size, 11), back(size);
    if (client != nullptr)
        *client = localAddressOf(socket);
    return socket.valid() && sendAll(socket.get(), sent.data(), size) && receiveExactly(socket.get(), back.data(), size)
           && back == sent;
}

// Every event of the log on disk itself, since the start of the test program, each with its count.
int logNotWrittenEvents()
{
    static MappingEvent lines[EventLog::capacity];
    int count = testEngine().eventLog.copyNewestFirst(lines), said = 0;
    for (int i = 0; i < count; ++i)
        if (lines[i].kind == MappingEventKind::logNotWritten)
            said += lines[i].count;
    return said;
}

// Each test has its own settings and mappings, but all share the one test engine, whose events
// carry over from test to test; counts of events must therefore be compared with one taken
// earlier. A proxy or folder local to a test body is gone by the time TearDown destroys the
// mappings.
class DiskLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        appInstance = GetModuleHandleA(nullptr);
        echo = startEchoServer();
    }

    void TearDown() override { running.destroyAllMappings(); }

    // The settings with the log on, through the server given, applied as a confirmed OK would.
    void keepLogThrough(std::uint16_t proxyPort, const std::string& user = "", const std::string& password = "")
    {
        copyCut(settings.host, "127.0.0.1");
        settings.port = proxyPort;
        copyCut(settings.user, user.c_str());
        copyCut(settings.password, password.c_str());
        settings.logFile = true;
        // The settings stay in the fixture after this, so a test can change one field, such as
        // logFile, and apply them again with the server and login as they were.
        running.applySettings(settings);
    }

    // Gives back the mapping in the last row, which relies on a new mapping being appended. Tests
    // read its local port from it, as only the remote port and the name are chosen here.
    PortMapping* add(std::uint16_t remotePort, const char* name = "")
    {
        EXPECT_TRUE(running.addMapping(loopbackMappingValue(remotePort, name)));
        return running.getMapping(running.rowCount() - 1);
    }

    // Waits until the mapping counts no connection any more. Tests call it before they go on to
    // the next connection or judge the log, because a connection's line is written when it ends.
    bool quiet(const PortMapping& mapping) { return waitUntil([&] { return mapping.state->connectionCount == 0; }); }

    std::unique_ptr<LoopbackServer> echo;
    SettingsValue settings;
    // Declared last and so destroyed first, while the settings and the echo server still exist.
    RunningMappings running{testEngine()};
};

TEST_F(DiskLogTest, ARelayedConnectionAFailedSetUpAndAnEventEachHaveALineWithTheirFields)
{
    PrivateLocalAppData folder;
    SocksScript script;
    script.relayTo = echo->port();
    // The scripted server itself turns down port 9, so the failure does not depend on what listens
    // there on this machine; the text expected below names it as reply 5.
    script.refusedPort = 9;
    ScriptedSocksServer proxy(script);
    keepLogThrough(proxy.port());
    // The name has bytes outside ASCII and a space, and the same bytes are expected in the log's
    // name field.
    PortMapping* good = add(echo->port(), "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 db");
    PortMapping* refused = add(9);

    std::string client;
    ASSERT_TRUE(echoes(good->localPort(), 1234, &client));
    // The first connection has to be over before the second starts, since its line is looked for
    // at index 1, right after the header.
    ASSERT_TRUE(quiet(*good));
    Socket failing = connectLoopback(refused->localPort());
    ASSERT_TRUE(endsWithoutData(failing.get()));
    ASSERT_TRUE(quiet(*refused));

    std::vector<Fields> lines;
    // Four lines are due: the header, the relayed connection, the failed connection and the
    // failure's event. Waiting for at least four and then requiring exactly four also catches a
    // surplus line that is already there.
    ASSERT_TRUE(waitUntil([&] { return (lines = logLines(folder.logFolder())).size() >= 4; }))
        << "the log has " << lines.size() << " lines";
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], Fields({"time", "local port", "name", "remote", "client", "seconds", "bytes out", "bytes in", "what"}));
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"), seconds(R"(\d+\.\d{3})");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 9u) << "line " << i;
        EXPECT_TRUE(std::regex_match(lines[i][0], time)) << lines[i][0];
    }
    const Fields& relayed = lines[1];
    // Columns 1 to 4 are compared as one piece and 6 to 8 as another; column 5, the seconds,
    // varies from run to run and is only matched against a pattern.
    EXPECT_EQ(Fields(relayed.begin() + 1, relayed.begin() + 5),
              Fields({std::to_string(good->localPort()), "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 db",
                      "127.0.0.1:" + std::to_string(echo->port()), client}));
    EXPECT_TRUE(std::regex_match(relayed[5], seconds)) << relayed[5];
    EXPECT_EQ(Fields(relayed.begin() + 6, relayed.end()), Fields({"1234", "1234", "the client ended"}));

    // The failure has its connection's line and its event's, in either order: two threads write them.
    const std::string port = std::to_string(refused->localPort());
    const std::string why = "Port " + port + ": the SOCKS server could not connect to 127.0.0.1:9: connection refused (reply 5).";
    // The time is dropped from these lines, so each index is one lower than in the header: 3 is
    // the client, 4 the seconds, 7 the text. A connection that moved nothing says "0" for its
    // bytes, while an event leaves them empty.
    const Fields connectionLine = {port, "", "127.0.0.1:9", "", "", "0", "0", "set-up failed: " + why};
    const Fields eventLine = {port, "", "127.0.0.1:9", "", "", "", "", why};
    std::vector<Fields> failure;
    for (std::size_t i = 2; i < lines.size(); ++i)
        failure.push_back(Fields(lines[i].begin() + 1, lines[i].end()));
    // Only the connection's line has seconds, which tells the two apart; after the swap it is at
    // index 0.
    if (failure[0][4].empty() && !failure[1][4].empty())
        std::swap(failure[0], failure[1]);
    EXPECT_FALSE(failure[0][3].empty()) << "the failed connection's line names no client";
    // The client's address differs from run to run, so once it is seen to be there it is blanked
    // to let the whole line be compared; the seconds below are treated alike.
    failure[0][3] = "";
    EXPECT_TRUE(std::regex_match(failure[0][4], seconds)) << failure[0][4];
    failure[0][4] = "";
    EXPECT_EQ(failure[0], connectionLine);
    EXPECT_EQ(failure[1], eventLine);
}

TEST_F(DiskLogTest, AFolderThatCannotBeWrittenIsSaidOnceAndTheMappingsGoOnWithoutTheLog)
{
    PrivateLocalAppData folder;
    // A file stands where the log's folder would be, which neither Windows nor Wine lets anything
    // into; a folder made read-only does not stop a program that runs as root under Wine.
    HANDLE blocker = CreateFileW(folder.logFolder().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
    // Closed at once, since it was opened without sharing: what stands in the way must be the file
    // itself and not a lock on it, and the file is read again at the end.
    CloseHandle(blocker);
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer proxy(script);
    const int before = logNotWrittenEvents();
    keepLogThrough(proxy.port());
    PortMapping* mapping = add(echo->port());

    for (int client = 0; client < 3; ++client)
        ASSERT_TRUE(echoes(mapping->localPort(), 100)) << "client " << client;
    // Passes as soon as one event is there; whether there was only one is judged further down,
    // after more connections have had the chance to cause a second.
    ASSERT_TRUE(waitUntil([&] { return logNotWrittenEvents() > before; })) << "nothing said the log was not written";
    for (int client = 0; client < 3; ++client)
        EXPECT_TRUE(echoes(mapping->localPort(), 100)) << "after the failure, client " << client;
    ASSERT_TRUE(quiet(*mapping));
    // Turned off, the log's thread has done all it was to do.
    settings.logFile = false;
    running.applySettings(settings);
    EXPECT_EQ(logNotWrittenEvents() - before, 1) << "said more than once";

    // Confirmed with the box ticked, it is tried again, and said again; then once more.
    settings.logFile = true;
    for (int confirmed = 1; confirmed <= 2; ++confirmed) {
        running.applySettings(settings);
        ASSERT_TRUE(echoes(mapping->localPort(), 100));
        // The first failure counts 1, so the total must reach 2 after the first OK and 3 after the
        // second, although the second applies settings that have not changed.
        EXPECT_TRUE(waitUntil([&] { return logNotWrittenEvents() - before == 1 + confirmed; }))
            << "not tried again at OK number " << confirmed;
    }
    // The log folder's path is here the path of the blocking file, which was created empty.
    EXPECT_EQ(fileBytes(folder.logFolder()), "") << "the file in the way was written to";
}

TEST_F(DiskLogTest, NoPasswordGoesIntoTheLogWhetherTheServerTakesItOrRefusesIt)
{
    ASSERT_NE(loginProxyPort(), 0) << "the test run starts a microsocks that asks for a login";
    PrivateLocalAppData folder;
    const std::string user = loginProxyUser(), password = loginProxyPassword(), wrong = "not-" + password;
    // An empty password would be found at position 0 of any text, and the searches below would
    // then fail whatever the log held.
    ASSERT_FALSE(password.empty());
    keepLogThrough(loginProxyPort(), user, password);
    PortMapping* mapping = add(echo->port(), "through a login");
    ASSERT_TRUE(echoes(mapping->localPort(), 500)) << "the login was not taken";
    ASSERT_TRUE(quiet(*mapping));

    // The mapping stays as it is and only the login changes, so the same local port now meets a
    // refusal.
    keepLogThrough(loginProxyPort(), user, wrong);
    Socket refused = connectLoopback(mapping->localPort());
    ASSERT_TRUE(endsWithoutData(refused.get()));
    ASSERT_TRUE(quiet(*mapping));
    ASSERT_TRUE(waitUntil([&] {
        std::string all = fileBytes(folder.logFolder() + L"\\quillor.log");
        return all.find("refused the user name or password") != std::string::npos
               && all.find("the client ended") != std::string::npos;
    })) << "the log does not hold both connections";

    settings.logFile = false;
    running.applySettings(settings);
    std::vector<std::wstring> files = filesIn(folder.logFolder());
    // Without this the loop below would pass on an empty folder, having looked at nothing.
    ASSERT_FALSE(files.empty());
    for (const std::wstring& file : files) {
        std::string bytes = fileBytes(folder.logFolder() + L"\\" + file);
        EXPECT_EQ(bytes.find(password), std::string::npos) << "the password is in the log";
        // The wrong password ends in the right one, so the check above already fails on either;
        // this one tells which of them got in.
        EXPECT_EQ(bytes.find(wrong), std::string::npos) << "the refused password is in the log";
    }
}

}  // namespace

namespace {

// The lines the log writes for these entries, each split at its tabs, as the writer takes them at
// the times given: the entries come in order, and a wake of the writer at each of `wakes`.
std::vector<Fields> loggedLines(const std::vector<LogEntry>& entries, const std::vector<std::uint64_t>& wakes)
{
    LogRepeats repeats;
    std::vector<Fields> lines;
    auto write = [&](const LogEntry& entry) {
        std::string line = logLine(GetModuleHandleA(nullptr), entry);
        Fields fields;
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            // The last field has no tab after it and would take in the line's CR LF, hence the 2
            // taken off its length.
            fields.push_back(line.substr(start, tab == std::string::npos ? line.size() - 2 - start : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        lines.push_back(fields);
    };
    std::size_t wake = 0;
    for (const LogEntry& entry : entries) {
        // Wakes earlier than an entry run before it, and one at exactly the entry's time runs
        // after it. The wakes left over run at the end, and nothing else flushes a pending count,
        // so a test that expects one must supply a late enough wake or an event that ends the
        // repeat.
        while (wake < wakes.size() && wakes[wake] < entry.event.when)
            repeats.endSilent(wakes[wake++], write);
        repeats.take(entry, write);
    }
    while (wake < wakes.size())
        repeats.endSilent(wakes[wake++], write);
    return lines;
}

// Event times count in units of 100 ns, ten million to the second.
constexpr std::uint64_t second = 10000000;

// Mapping, port and remote are fixed, so that two of these with the same kind and error differ
// only in time and count as a repeat. The error is used for listenerFailed alone.
LogEntry portEvent(std::uint64_t when, MappingEventKind kind, int error = WSAEADDRINUSE)
{
    LogEntry entry;
    entry.event.when = when;
    entry.event.kind = kind;
    entry.event.mappingId = 7;
    entry.event.localPort = 41102;
    copyCut(entry.event.remoteAddress, "db.example");
    entry.event.remotePort = 5432;
    if (kind == MappingEventKind::listenerFailed)
        entry.event.failure.error = error;
    return entry;
}

}  // namespace

// Regression: a port held for an hour wrote a line at each 10 s retry, about 360 of them.
TEST(LogLines, APortHeldTenMinutesIsWrittenAsRecentEventsShowsItFirstCountEveryTenMinutesAndEnd)
{
    const std::uint64_t start = eventTimeNow();
    std::vector<LogEntry> entries;
    // Retried every 10 s for 12 minutes 30 s: 76 failures, the 61st of them ten minutes after the first.
    for (int retry = 0; retry <= 75; ++retry)
        entries.push_back(portEvent(start + retry * 10 * second, MappingEventKind::listenerFailed));
    entries.push_back(portEvent(start + 760 * second, MappingEventKind::listening));
    // Neither wake finds a silent repeat: at 5 s there has been one failure, and at 605 s the
    // latest is 5 s old.
    std::vector<Fields> lines = loggedLines(entries, {start + 5 * second, start + 605 * second});

    const std::string taken = "Port 41102: another program is using this port.";
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0][8], taken);
    EXPECT_EQ(lines[1][8], taken + " (61 times)");
    // The counts run from the first failure and not from the line before: 61 by 600 s, then 15
    // more up to 750 s make 76, written when the port opens at 760 s.
    EXPECT_EQ(lines[2][8], taken + " (76 times)") << "the count of the last repeats is lost";
    EXPECT_EQ(lines[3][8], "Port 41102: listening.");
    for (const Fields& line : lines)
        EXPECT_EQ(line[3], "db.example:5432");
}

TEST(LogLines, ARepeatThatFallsSilentGetsItsCountOnceAndAnotherEventOrMappingIsWrittenAtOnce)
{
    const std::uint64_t start = eventTimeNow();
    LogEntry other = portEvent(start + 25 * second, MappingEventKind::listenerFailed);
    other.event.mappingId = 8;
    other.event.localPort = 41103;
    std::vector<LogEntry> entries = {
        portEvent(start, MappingEventKind::listenerFailed),
        portEvent(start + 10 * second, MappingEventKind::listenerFailed),
        portEvent(start + 20 * second, MappingEventKind::listenerFailed),
        other,
        // Another failure of the first mapping ends its repeat.
        portEvent(start + 200 * second, MappingEventKind::listenerFailed, WSAEACCES),
    };
    // The first mapping's last repeat is at 20 s, so the wakes come 10, 61 and 130 s after it, and
    // together they may write its count only once. The other mapping failed a single time and gets
    // no count.
    std::vector<Fields> lines = loggedLines(entries, {start + 30 * second, start + 81 * second, start + 150 * second});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0][8], "Port 41102: another program is using this port.");
    EXPECT_EQ(lines[1][8], "Port 41103: another program is using this port.");
    EXPECT_EQ(lines[2][8], "Port 41102: another program is using this port. (3 times)");
    EXPECT_EQ(lines[3][8], "Port 41102: the port could not be opened (error 10013).");
}

TEST(LogLines, AServerGoingDownAndComingBackIsALineOfNoMapping)
{
    const std::uint64_t start = eventTimeNow();
    LogEntry down;
    down.event.when = start;
    down.event.kind = MappingEventKind::serverDown;
    down.event.failure = {SetUpFault::proxyUnreachable, 0, WSAECONNREFUSED};
    copyCut(down.event.name, "office");
    copyCut(down.event.remoteAddress, "home");
    // The copy keeps the failure and the name of the server used instead, neither of which may
    // show in the line that says the server answers again.
    LogEntry back = down;
    back.event.when = start + 30 * second;
    back.event.kind = MappingEventKind::serverBack;
    std::vector<Fields> lines = loggedLines({down, back}, {start + 60 * second});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][8], "Server \"office\" is down: refused the connection. Using \"home\".");
    EXPECT_EQ(lines[1][8], "Server \"office\" answers again.");
    for (const Fields& line : lines)
        EXPECT_EQ(line[1] + line[2] + line[3], "") << "a server's event filled a mapping's fields";
}

// Regression: the log wrote "::1:41007" where the client field and Recent events bracket it.
TEST(LogLines, AnIpv6AddressStandsInBracketsBeforeItsPortInEveryField)
{
    LogEntry entry;
    entry.kind = LogEntry::Kind::connectionEnded;
    entry.event.when = eventTimeNow();
    entry.event.localPort = 8080;
    struct Case {
        const char* remote;
        const char* written;
    };
    for (const Case& c : {Case{"::1", "[::1]:41007"}, Case{"::ffff:127.0.0.1", "[::ffff:127.0.0.1]:41007"},
                          Case{"fe80::1", "[fe80::1]:41007"}, Case{"127.0.0.1", "127.0.0.1:41007"},
                          Case{"db.example", "db.example:41007"}}) {
        copyCut(entry.event.remoteAddress, c.remote);
        entry.event.remotePort = 41007;
        auto& client = reinterpret_cast<sockaddr_in6&>(entry.client);
        // The entry is reused for each case, so the client is cleared and filled afresh as an IPv6
        // loopback address, its port in network byte order.
        client = {};
        client.sin6_family = AF_INET6;
        client.sin6_addr = in6addr_loopback;
        client.sin6_port = htons(37712);
        std::string line = logLine(GetModuleHandleA(nullptr), entry);
        // The tabs on both sides make the match cover whole fields, so a missing or doubled
        // bracket fails. Addresses with colons of their own get brackets; IPv4 addresses and host
        // names do not.
        EXPECT_NE(line.find(std::string("\t") + c.written + "\t[::1]:37712\t"), std::string::npos) << line;
    }
}
