// What flows through a mapping, on the real windows: its rate in the list, its connections window
// with a row per connection and Close connection, and the graph's drawing.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/engine_events.h"
#include "app/server_tests.h"
#include "engine/event_log.h"
#include "engine/port_mapping.h"
#include "resources/resource.h"
#include "tests/support/canvas.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/running_program.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/number_text.h"
#include "ui/connections_window.h"
#include "ui/event_text.h"
#include "ui/main_window.h"
#include "ui/rate_text.h"
#include "ui/traffic_graph.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Column numbers in the main window's list, counted from 0.
constexpr int connectionsColumn = 3;
constexpr int rateColumn = 5;

int rowsOf(HWND listView)
{
    return static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
}

// Widens character by character, which suits plain ASCII such as a client's address. Expected
// texts beyond ASCII are written as wide literals instead.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring windowText(HWND window)
{
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

// Runs the real main window on mappings of the shared test engine. A test adds its mappings, calls
// create() and then pumps messages, because the windows live on the test's own thread and refresh
// only while it pumps.
class TrafficTest : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        appRunning = 1;
    }

    void TearDown() override
    {
        // The windows go before the mappings they show. The server list is put back last, since
        // the engine outlives the test and a test may have given it another server.
        if (HWND connections = connectionsWindow())
            DestroyWindow(connections);
        if (window && IsWindow(window))
            DestroyWindow(window);
        running.destroyAllMappings();
        testEngine().servers.setList({{"", "127.0.0.1", testEngine().proxySettings.port}}, "");
    }

    // The main window, its timers running while the test pumps.
    void create()
    {
        // The window gets the address of the member params, which stays valid until TearDown has
        // destroyed the window.
        window = CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc,
                                    reinterpret_cast<LPARAM>(&params));
        ASSERT_NE(window, nullptr);
        listView = GetDlgItem(window, IDC_MAPPING_LIST);
        ShowWindow(window, SW_SHOW);
    }

    // A new mapping goes to the end of the list, so the last row is the one just added. The
    // pointer belongs to running and must not be used after the mappings are destroyed.
    PortMapping* add(std::uint16_t remotePort, const char* name)
    {
        EXPECT_TRUE(running.addMapping(loopbackMappingValue(remotePort, name)));
        return running.getMapping(running.rowCount() - 1);
    }

    // Sets the selection and the focus together, as a click would, and leaves other selected rows
    // selected.
    void select(HWND list, int row)
    {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    // An index of -1 applies the change to each item in the list. Clearing comes first because
    // select() only adds to what is selected.
    void selectOnly(HWND list, int row)
    {
        LVITEMW none = {};
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        select(list, row);
    }

    // What the program gives its window: the mappings it runs, and the settings it confirms.
    RunningMappings running{testEngine()};
    // Built on running, so running has to be declared above it; params below refers to these
    // members in turn. Keep this order when adding one.
    ConfirmedSettings settings{running};
    EngineEvents recentEvents{testEngine().eventLog};
    ServerTests serverTests;
    MainWindowParams params{settings, running, nullptr, running, recentEvents, serverTests};
    HWND window = nullptr;
    HWND listView = nullptr;
};

// Whether a popup menu of the thread shows.
BOOL CALLBACK findShownMenu(HWND window, LPARAM found)
{
    // "#32768" is the window class of Windows popup menus. Returning FALSE ends the search at the
    // first visible one, and found stays as the caller set it when there is none.
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != "#32768" || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// Once the menu of the owner's thread shows, the accelerator pressed in it. A key that comes as
// the menu shows, before its loop reads the owner's keys, is lost, so it is pressed again until
// the menu has gone.
void chooseInMenu(HWND owner, char accelerator)
{
    // Meant for a thread other than the owner's, which is held by the menu's own loop while the
    // menu shows.
    DWORD thread = GetWindowThreadProcessId(owner, nullptr);
    auto menuShows = [thread] {
        bool shown = false;
        EnumThreadWindows(thread, findShownMenu, reinterpret_cast<LPARAM>(&shown));
        return shown;
    };
    // Gives up silently when no menu comes; the test then fails on the window that the choice
    // should have opened.
    if (!waitUntil(menuShows))
        return;
    waitUntil([&] {
        // Posted to the owner, because a menu's loop takes the keys from the queue of the owner's
        // thread. The pause lets the menu close before it is looked for again.
        PostMessageA(owner, WM_CHAR, static_cast<WPARAM>(accelerator), 0);
        Sleep(200);
        return !menuShows();
    });
}

// Tries three ways to open the window, for the second row and not the first, so that a way which
// ignores the row would show the wrong title.
TEST_F(TrafficTest, TheConnectionsWindowOpensForTheRowsMappingFromTheButtonTheRowMenuAndItsConnCell)
{
    add(9, "first");
    // The name is given as UTF-8 bytes, and the title below spells the same text in wide
    // characters, so the comparison also checks the conversion.
    PortMapping* second = add(10, "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod");
    create();
    const std::wstring title = L"Connections: Port " + std::to_wstring(second->localPort()) + L" (\u6570\u636e\u5e93 \u2013 prod)";
    // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the wanted part in left and
    // the column in top. Afterwards connCell holds the cell's bounds, whose middle the
    // double-click aims at.
    RECT connCell = {LVIR_BOUNDS, connectionsColumn, 0, 0};
    SendMessageW(listView, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&connCell));
    const struct {
        const char* way;
        std::function<void()> open;
    } ways[] = {
        {"the Connections.. button",
         [&] {
             // Posted so that open() returns at once and the window appears while the test pumps.
             selectOnly(listView, 1);
             PostMessageW(window, WM_COMMAND, IDC_CONNECTIONS, 0);
         }},
        {"the row's menu",
         [&] {
             // As with the cell, left carries the part wanted before the call and a coordinate
             // after it. The click goes 20 pixels in from the row's left edge, at half its height.
             RECT row = {LVIR_BOUNDS, 0, 0, 0};
             SendMessageW(listView, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
             LPARAM at = MAKELPARAM(row.left + 20, (row.top + row.bottom) / 2);
             PostMessageW(listView, WM_RBUTTONDOWN, MK_RBUTTON, at);
             PostMessageW(listView, WM_RBUTTONUP, 0, at);
         }},
        {"a double-click on the row's Conn. cell",
         [&] {
             LPARAM at = MAKELPARAM((connCell.left + connCell.right) / 2, (connCell.top + connCell.bottom) / 2);
             PostMessageW(listView, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Shared between this thread and the helper, hence atomic. done tells the helper to stop
        // looking for Modify, modifyOpened reports that it found it, and helperEnded says that
        // joining will not block.
        std::atomic<bool> done{false}, modifyOpened{false}, helperEnded{false};
        DWORD uiThread = GetCurrentThreadId();
        // The menu holds the test in its modal loop until an item is chosen, and so would Modify,
        // should a double-click open it instead.
        BoundedThread helper("choosing from the menu, or closing a dialog other than the connections window", [&] {
            if (std::string(way.way) == "the row's menu") {
                chooseInMenu(window, 'o');
            } else {
                HWND modify = nullptr;
                // Checks done first, so once the right window has shown no dialog is looked for
                // and modify stays null. If Modify opened instead, it is cancelled here, as its
                // modal loop would otherwise hold the test.
                waitUntil([&] { return done || (modify = findDialog(uiThread, "Connection settings")) != nullptr; });
                if (modify != nullptr) {
                    modifyOpened = true;
                    PostMessageA(modify, WM_COMMAND, IDCANCEL, 0);
                }
            }
            helperEnded = true;
        });
        way.open();
        EXPECT_TRUE(pumpUntil([] { return connectionsWindow() != nullptr && IsWindowVisible(connectionsWindow()); }))
            << "no connections window showed";
        // Set after the wait and not before, so that a Modify dialog opened by mistake is still
        // noticed while the test waits.
        done = true;
        // Looking for a dialog asks the windows of this thread for their captions: this thread
        // answers until the helper has ended, and only then joins it.
        EXPECT_TRUE(pumpUntil([&] { return helperEnded.load(); })) << "the helper thread never ended";
        helper.join();
        EXPECT_FALSE(modifyOpened) << "Modify opened instead";
        // Closes the window before the next way is tried; otherwise that one would pass on the
        // window left by this one.
        if (HWND connections = connectionsWindow()) {
            EXPECT_EQ(windowText(connections), title);
            PostMessageW(connections, WM_COMMAND, IDCANCEL, 0);
            EXPECT_TRUE(pumpUntil([] { return connectionsWindow() == nullptr; })) << "Close did not close it";
        }
    }
}

// A remote that echoes until the client ends its side, then keeps the connection until the test
// lets it send the tail and end.
struct HoldingRemote {
    // Declared above the server together with tail, because the server's handler reads both: they
    // exist before it starts and are destroyed after it.
    std::atomic<bool> released{false};
    std::vector<std::uint8_t> tail = patternBytes(5000, 7);
    LoopbackServer server{[this](Socket& client) {
        char chunk[8192];
        for (;;) {
            // A result of 0 means that the client ended its side and a negative one an error;
            // either ends the echoing.
            int received = recv(client.get(), chunk, sizeof chunk, 0);
            if (received <= 0 || !sendAll(client.get(), chunk, static_cast<std::size_t>(received)))
                break;
        }
        // Waits up to 60 s to be released. If the test fails before it releases, the connection
        // ends without the tail and the handler does not hang.
        if (waitUntil([this] { return released.load(); }, 60000))
            sendAll(client.get(), tail.data(), tail.size());
        shutdown(client.get(), SD_SEND);
    }};
};

// Sends the pattern and waits for the same number of bytes back, so on success exactly size bytes
// have gone each way. The byte counts expected in the connections list rest on this.
bool echoes(const Socket& client, std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> sent = patternBytes(size, seed), back(size);
    return sendAll(client.get(), sent.data(), size) && receiveExactly(client.get(), back.data(), size) && back == sent;
}

// The events of the user closing a connection of the mapping, as Recent events words them.
std::vector<std::wstring> closedByUserEvents(std::uint32_t mappingId)
{
    // Static keeps the full log's array off the stack. Later calls overwrite it, and only the
    // first count entries are meaningful.
    static MappingEvent lines[EventLog::capacity];
    int count = testEngine().eventLog.copyNewestFirst(lines);
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i) {
        // Filters by the mapping's id as well as the kind, because the log belongs to the shared
        // engine and can hold events of other mappings.
        if (lines[i].kind != MappingEventKind::closedByUser || lines[i].mappingId != mappingId)
            continue;
        wchar_t text[eventTextSize];
        eventText(appInstance, lines[i], text);
        texts.push_back(text);
    }
    return texts;
}

// Sets up three clients in three states: one relaying, one that has ended its side while the
// remote holds on, and one whose set-up gets no answer. It closes the first and the third, then
// checks that the second still receives its last bytes.
TEST_F(TrafficTest, ItsRowsTellEachClientAndCloseConnectionEndsExactlyTheChosenOnesAtOnce)
{
    HoldingRemote remote;
    SocksScript script;
    script.relayTo = remote.server.port();
    // The third client's set-up waits for an answer that never comes.
    script.unansweredConnect = 3;
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    // Named beyond ASCII, as each row shows it.
    testEngine().servers.setList({{"\xe5\xae\xb6 scripted", "127.0.0.1", proxy.port()}}, "");
    PortMapping* mapping = add(remote.server.port(), "db");
    const std::uint16_t port = mapping->localPort();
    create();

    Socket relaying = connectLoopback(port);
    // Each of the first two clients is seen to be relayed before the next one connects. That fixes
    // the order of the rows and makes the third request to the proxy the one of settingUp.
    ASSERT_TRUE(echoes(relaying, 1000, 1)) << "the first client was not relayed";
    Socket closing = connectLoopback(port);
    ASSERT_TRUE(echoes(closing, 300, 2)) << "the second client was not relayed";
    // Ends one direction only. The remote keeps its side open until it is released, so the
    // connection stays in the state "closing".
    shutdown(closing.get(), SD_SEND);
    Socket settingUp = connectLoopback(port);
    ASSERT_TRUE(settingUp.valid());
    // Waits until the proxy has seen the third request, so that this client is surely in the
    // middle of its set-up when the list is read.
    ASSERT_TRUE(waitUntil([&] { return proxy.connectRequests().size() == 3; })) << "the third set-up never asked";

    selectOnly(listView, 0);
    SendMessageW(window, WM_COMMAND, IDC_CONNECTIONS, 0);
    HWND connections = connectionsWindow();
    ASSERT_NE(connections, nullptr);
    HWND list = GetDlgItem(connections, IDC_CONNECTION_LIST);
    // The rows in the order of connecting. Bytes stand as out/in, equal for the echoing clients
    // and 0/0 for the one that has not got through.
    const struct {
        std::string client;
        std::wstring bytes;  // grouped as the user's locale groups them
        const wchar_t* state;
    } expected[] = {{localAddressOf(relaying), bytesText(1000, 1000), L"relaying"},
                    {localAddressOf(closing), L"300/300", L"closing"},
                    {localAddressOf(settingUp), L"0/0", L"setting up"}};
    // Compares the whole table at once and is polled by pumpUntil, because states and counts
    // arrive with a later refresh. The row count comes first, so no cell is read from a missing
    // row.
    auto shows = [&] {
        if (rowsOf(list) != 3)
            return false;
        for (int row = 0; row < 3; ++row)
            if (listCellText(list, row, 0) != wide(expected[row].client) || listCellText(list, row, 3) != expected[row].bytes
                || listCellText(list, row, 4) != expected[row].state || listCellText(list, row, 5) != L"\u5bb6 scripted")
                return false;
        return true;
    };
    EXPECT_TRUE(pumpUntil(shows)) << "the rows are not the three clients with their bytes, states and server";
    for (int row = 0; row < rowsOf(list); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Only the length is checked: eight characters, as in 14:03:27. The next column must begin
        // with "0:00:", which leaves room for seconds alone.
        EXPECT_EQ(listCellText(list, row, 1).size(), 8u) << "opened at " << std::string(listCellText(list, row, 1).begin(), listCellText(list, row, 1).end());
        EXPECT_EQ(listCellText(list, row, 2).rfind(L"0:00:", 0), 0u) << "open for longer than a minute";
    }
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(connections, IDC_CLOSE_CONNECTION))) << "enabled with nothing selected";

    // The Delete key on the first, then the button on the last.
    selectOnly(list, 0);
    // The key is meant for the focused list, so the focus is set before it is posted.
    SetFocus(list);
    PostMessageW(list, WM_KEYDOWN, VK_DELETE, 0);
    // Handles the messages already waiting, the Delete key among them, and returns. The next line
    // waits on a socket without pumping, so the key would otherwise not be acted on.
    pumpUntil([] { return true; }, 0);
    EXPECT_TRUE(endsWithoutData(relaying.get())) << "the client closed with Delete did not see its end within 20 s";
    // With the first row gone, settingUp moves up from row 2 to row 1, which is where it is
    // selected next.
    EXPECT_TRUE(pumpUntil([&] { return rowsOf(list) == 2 && listCellText(list, 1, 4) == L"setting up"; }))
        << "the others did not stay as they were";
    selectOnly(list, 1);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(connections, IDC_CLOSE_CONNECTION)));
    // Sent, so the command has been carried out before the socket is checked; no pumping is needed
    // as it was for the posted key.
    SendMessageW(connections, WM_COMMAND, IDC_CLOSE_CONNECTION, 0);
    EXPECT_TRUE(endsWithoutData(settingUp.get())) << "the client closed while it set up did not see its end within 20 s";
    EXPECT_TRUE(pumpUntil([&] { return rowsOf(list) == 1 && listCellText(list, 0, 0) == wide(expected[1].client); }))
        << "the closed connections' rows did not go";
    MappingRow row;
    // Checks the mapping's own count too, so that rows which merely vanished from the window would
    // not be enough.
    EXPECT_TRUE(running.rowAt(0, row) && row.connections == 1) << "the count did not fall to the one left";

    std::vector<std::wstring> events = closedByUserEvents(mapping->state->id);
    // The log is read newest first, so settingUp, closed last, stands before relaying. The client
    // that stays has no such event.
    const std::wstring label = L"Port " + std::to_wstring(port) + L" (db): connection from ";
    EXPECT_EQ(events, (std::vector<std::wstring>{label + wide(expected[2].client) + L" closed by the user.",
                                                 label + wide(expected[0].client) + L" closed by the user."}));

    // The one left goes on, byte-exact, to its end.
    remote.released = true;
    // Reads to the end of the connection, so the comparison catches missing bytes as well as extra
    // ones after the tail.
    std::string rest = receiveUntilEnd(closing.get());
    EXPECT_EQ(std::vector<std::uint8_t>(rest.begin(), rest.end()), remote.tail);
    EXPECT_TRUE(pumpUntil([&] { return rowsOf(list) == 0; })) << "the row of the connection that ended stayed";
}

// The rate as the list shows it, in bytes a second; -1 for a text that is not one.
double shownRate(const std::wstring& text)
{
    // Each unit begins with its blank, so " B/s" does not match inside "80 KB/s". "1.5 KB/s" gives
    // 1.5 * 1024 = 1536.
    const struct {
        const wchar_t* unit;
        double bytes;
    } units[] = {{L" MB/s", 1024.0 * 1024}, {L" KB/s", 1024}, {L" B/s", 1}};
    for (const auto& unit : units) {
        std::size_t at = text.find(unit.unit);
        // The unit must close the text, so a pair of rates or anything after the unit gives -1.
        if (at != std::wstring::npos && at + wcslen(unit.unit) == text.size())
            return std::stod(text.substr(0, at)) * unit.bytes;
    }
    return -1;
}

// A second thread sends at a known rate for about 9 s while this thread pumps, so that the list
// refreshes. The shown rates are collected between 4.5 and 8 s worth of bytes, well inside the
// transfer, and judged afterwards.
TEST_F(TrafficTest, ARatePacedByTheTestShowsInTheListWithin20PercentAndGoesAfter3SecondsIdle)
{
    // Reads and discards what it gets and sends nothing, which is why the rate coming back must be
    // 0.
    auto sink = std::make_unique<LoopbackServer>([](Socket& client) { receiveUntilEnd(client.get(), 60000); });
    SocksScript script;
    script.relayTo = sink->port();
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    const std::uint16_t port = add(sink->port(), "paced")->localPort();
    create();

    // 204,800 bytes a second, and nine seconds of it make 1,843,200 bytes.
    constexpr double rate = 200 * 1024;
    constexpr std::size_t total = static_cast<std::size_t>(9 * rate);
    Socket client = connectLoopback(port);
    ASSERT_TRUE(client.valid());
    std::atomic<std::size_t> sent{0};
    BoundedThread pacer("sending at a known rate", [&] {
        const std::vector<std::uint8_t> bytes = patternBytes(8192, 3);
        const ULONGLONG start = GetTickCount64();
        while (sent < total) {
            // What should have been sent by now, counted from the start and not from the last
            // turn, so a late wake-up is made good. After 50 ms that is 10,240 bytes, sent as
            // 8,192 and then 2,048.
            auto due = static_cast<std::size_t>(rate * static_cast<double>(GetTickCount64() - start) / 1000);
            while (sent < due && sent < total) {
                std::size_t piece = std::min<std::size_t>({bytes.size(), due - sent, total - sent});
                // Leaves the thread when the connection fails; sent then stops growing and the
                // waits below run into their time limit.
                if (!sendAll(client.get(), bytes.data(), piece))
                    return;
                sent += piece;
            }
            Sleep(5);
        }
    });

    // Once more than the average's 3 s have gone at the rate, every refresh shows it.
    ASSERT_TRUE(pumpUntil([&] { return sent >= static_cast<std::size_t>(4.5 * rate); }, 30000))
        << "the transfer did not get going";
    std::vector<std::wstring> shown;
    // Notes a text when it differs from the last one noted. The judging is left for later so that
    // a failure does not disturb the pumping.
    pumpUntil([&] {
        std::wstring text = listCellText(listView, 0, rateColumn);
        if (shown.empty() || shown.back() != text)
            shown.push_back(text);
        return sent >= static_cast<std::size_t>(8 * rate);
    }, 30000);
    ASSERT_FALSE(shown.empty());
    for (const std::wstring& text : shown) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        std::size_t split = text.find(L"/s/");
        ASSERT_NE(split, std::wstring::npos) << "not out/in";
        // The search finds the slash of the first unit. In "200 KB/s/0 B/s" split is 6: the first
        // 8 characters are the rate out, and the rate in starts at 9, after the dividing slash.
        double out = shownRate(text.substr(0, split + 2)), in = shownRate(text.substr(split + 3));
        // Twenty percent either way allows 160 to 240 KB/s.
        EXPECT_NEAR(out, rate, rate * 0.2);
        EXPECT_EQ(in, 0) << "nothing came back";
    }
    pacer.join();
    // Read straight after the last byte was sent, while the 3 s average still covers the transfer,
    // so the cell must not be empty yet.
    EXPECT_NE(listCellText(listView, 0, rateColumn), L"") << "the rate went the moment the transfer ended";
    EXPECT_TRUE(pumpUntil([&] { return listCellText(listView, 0, rateColumn).empty(); }, 15000))
        << "the rate stayed after the mapping had been idle for 3 s";
}

// The cases sit at the borders. 0.3 shows as 1, as something does flow; 1023.6 would round to 1024
// and so moves on to 1.0 KB/s; 9.96 KB would round to 10.0 and so drops its decimal; 5000 MB stays
// in MB, the largest unit.
TEST(RateText, IsInBytesKilobytesOrMegabytesOfTheirBinarySizeWithOneDecimalBelowTen)
{
    startUiOnce();
    const struct {
        double bytesPerSecond;
        const wchar_t* shown;
    } cases[] = {
        {0, L"0 B/s"},
        {0.3, L"1 B/s"},
        {512, L"512 B/s"},
        {1023.4, L"1023 B/s"},
        {1023.6, L"1.0 KB/s"},
        {1536, L"1.5 KB/s"},
        {9.96 * 1024, L"10 KB/s"},
        {80 * 1024, L"80 KB/s"},
        {1023.9 * 1024, L"1.0 MB/s"},
        {1.2 * 1024 * 1024, L"1.2 MB/s"},
        {5000.0 * 1024 * 1024, L"5000 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rateText(appInstance, c.bytesPerSecond), c.shown) << c.bytesPerSecond;
    // The pair is out first, then in, with a slash between; the rate test takes its text apart the
    // same way.
    EXPECT_EQ(ratesText(appInstance, 1.2 * 1024 * 1024, 80 * 1024), L"1.2 MB/s/80 KB/s");
}

// Five different colours, so that the colour of a pixel alone tells which part of the graph drew
// it.
constexpr COLORREF background = RGB(255, 255, 255), text = RGB(0, 0, 0), grid = RGB(128, 128, 128),
                   outColour = RGB(255, 0, 0), inColour = RGB(0, 0, 255);

GraphLook lookAt(int dpi)
{
    return {background, text, grid, outColour, inColour, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
            dpi, L"out", L"in"};
}

// Where a value of the plot stands, its top standing for the scale.
int heightOf(const RECT& plot, double share)
{
    // Rows count downwards and plot.bottom lies just outside, so a share of 0 is the row bottom -
    // 1. With top 20 and bottom 121, a share of 0.25 gives 120 - 25 = 95, and a share of 1 gives
    // 20.
    return plot.bottom - 1 - static_cast<int>(share * (plot.bottom - 1 - plot.top) + 0.5);
}

// True when the span from the first to the last row comes within by of y. It expects the rows from
// top to bottom. An empty set is false, so a line that was not drawn fails.
bool around(const std::vector<int>& rows, int y, int by)
{
    return !rows.empty() && rows.front() <= y + by && rows.back() >= y - by;
}

// Out stays at a quarter megabyte and in at a half, apart from one last out point of a whole
// megabyte. That point alone sets the scale, so the heights of both lines are known in advance.
TEST(TrafficGraph, DrawsEachWayScaledToTheLargestPointWithTheScaleWrittenAndFollowsTheDpi)
{
    startUiOnce();
    constexpr double megabyte = 1024 * 1024;
    TrafficSeries series;
    series.count = TrafficSeries::seconds;
    for (int i = 0; i < series.count; ++i)
        series.points[static_cast<std::size_t>(i)] = {megabyte / 4, megabyte / 2};
    // The newest point is the last in the array and has to appear at the right edge of the plot.
    series.points[TrafficSeries::seconds - 1].out = megabyte;
    EXPECT_EQ(graphScaleText(appInstance, series), L"1.0 MB/s");

    // Kept from the first round for the second, so 96 has to come before 144 in the loop.
    int lineAt96 = 0;
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        // The canvas grows with the DPI, to 720 by 240 at 144, so the graph keeps its proportions.
        Canvas canvas(MulDiv(480, dpi, 96), MulDiv(160, dpi, 96));
        const RECT area = {0, 0, canvas.width, canvas.height};
        const GraphLook look = lookAt(dpi);
        drawTrafficGraph(canvas.dc, area, appInstance, series, look);
        // Asked with the same area and look as the drawing, since the plot has to be the one that
        // was drawn into.
        const RECT plot = graphPlotArea(canvas.dc, area, look);
        ASSERT_LT(plot.top, plot.bottom);
        EXPECT_EQ(canvas.at(0, canvas.height - 1), background);

        // The newest point, the largest, at the top right; the older ones at a quarter of it.
        EXPECT_TRUE(around(canvas.rowsOf(plot.right - 1, plot.top, plot.bottom, outColour), plot.top, 3))
            << "the largest point is not at the top";
        // The middle column lies far from the rise to the last point, so it shows the level
        // stretch of both lines.
        const int middle = (plot.left + plot.right) / 2;
        std::vector<int> out = canvas.rowsOf(middle, plot.top, plot.bottom, outColour);
        EXPECT_TRUE(around(out, heightOf(plot, 0.25), 3)) << "out is not at a quarter of the scale";
        EXPECT_TRUE(around(canvas.rowsOf(middle, plot.top, plot.bottom, inColour), heightOf(plot, 0.5), 3))
            << "in is not at half the scale";
        // Nothing of either way outside its line, and none beyond the plot but the legend's marks.
        EXPECT_LE(out.back() - out.front(), MulDiv(4, dpi, 96)) << "out is drawn where it has no point";
        // Looks at the strip below the plot, within its width, where the out line would show if it
        // were drawn past the bottom.
        EXPECT_FALSE(canvas.anyIn({plot.left, plot.bottom, plot.right, area.bottom}, outColour));
        // The scale, written at the top left in the text's colour.
        EXPECT_TRUE(canvas.anyIn({area.left, area.top, area.right / 3, plot.top}, text)) << "no scale written";
        // The first round only records how many rows the line covers; the second compares with it.
        if (dpi == 96)
            lineAt96 = static_cast<int>(out.size());
        else
            EXPECT_GT(static_cast<int>(out.size()), lineAt96) << "the line is no thicker at a higher DPI";
    }

    // Without a point there is no line, and the scale says nothing moves.
    Canvas canvas(480, 160);
    const RECT area = {0, 0, 480, 160};
    drawTrafficGraph(canvas.dc, area, appInstance, TrafficSeries{}, lookAt(96));
    const RECT plot = graphPlotArea(canvas.dc, area, lookAt(96));
    // The plot itself is checked and not the whole canvas, because the legend may use the same
    // colours.
    EXPECT_FALSE(canvas.anyIn(plot, outColour));
    EXPECT_FALSE(canvas.anyIn(plot, inColour));
    EXPECT_EQ(graphScaleText(appInstance, TrafficSeries{}), L"0 B/s");
}

// Regression: with as much in as out, the "in" line hid under "out" and the graph showed one way.
TEST(TrafficGraph, BothWaysShowWhereTheyMeet)
{
    // Out stays at 2048 while in changes between 2048 and 4096 every ten points. The scale is then
    // 4096, and the two lines lie on each other at half its height for part of the width.
    startUiOnce();
    TrafficSeries series;
    series.count = TrafficSeries::seconds;
    for (int i = 0; i < series.count; ++i)
        series.points[static_cast<std::size_t>(i)] = {2048, i % 20 < 10 ? 2048.0 : 4096.0};
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        Canvas canvas(MulDiv(480, dpi, 96), MulDiv(160, dpi, 96));
        const RECT area = {0, 0, canvas.width, canvas.height};
        drawTrafficGraph(canvas.dc, area, appInstance, series, lookAt(dpi));
        const RECT plot = graphPlotArea(canvas.dc, area, lookAt(dpi));
        // Along the whole stretch where the two are equal, each column shows both colours, "in"
        // above and below "out".
        int shared = 0;
        // Leaves out 8 columns at either edge, where the lines begin and end.
        for (int x = plot.left + 8; x < plot.right - 8; ++x) {
            std::vector<int> out = canvas.rowsOf(x, plot.top, plot.bottom, outColour);
            // The check below passes over columns where the two do not touch or where in is much
            // taller than out, as on a slope. With out on rows 80 to 81, in on 78 to 83 is
            // compared, while in on 60 to 83 is skipped.
            std::vector<int> in = canvas.rowsOf(x, plot.top, plot.bottom, inColour);
            // Only where "in" is back at half the scale with "out", off its rise and fall.
            if (out.empty() || in.empty() || in.front() > out.back() + 1 || in.back() < out.front() - 1
                || in.back() - in.front() > 3 * (out.back() - out.front() + 1))
                continue;
            ++shared;
            ASSERT_FALSE(in.empty()) << "no \"in\" at x " << x;
            // In has to reach beyond out on both sides; hidden under it or showing at one edge
            // alone would fail one of the two checks.
            EXPECT_LT(in.front(), out.front()) << "\"in\" does not show above \"out\" at x " << x;
            EXPECT_GT(in.back(), out.back()) << "\"in\" does not show below \"out\" at x " << x;
        }
        // Without this the test would pass if the loop had skipped each column and compared
        // nothing.
        EXPECT_GT(shared, 0) << "the two never met";
    }
}

}  // namespace
