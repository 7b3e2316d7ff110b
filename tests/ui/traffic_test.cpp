// What flows through a mapping, on the real windows: its rate in the list.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "engine/port_mapping.h"
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/main_window.h"
#include "ui/rate_text.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr int rateColumn = 5;

std::wstring cellOf(HWND listView, int row, int column)
{
    wchar_t text[512] = L"";
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(listView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

class TrafficTest : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        appRunning = 1;
    }

    void TearDown() override
    {
        if (window && IsWindow(window))
            DestroyWindow(window);
        running.destroyAllMappings();
    }

    // The main window, its timers running while the test pumps.
    void create()
    {
        window = CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc,
                                    reinterpret_cast<LPARAM>(&params));
        ASSERT_NE(window, nullptr);
        listView = GetDlgItem(window, IDC_MAPPING_LIST);
        ShowWindow(window, SW_SHOW);
    }

    PortMapping* add(std::uint16_t remotePort, const char* name)
    {
        MappingValue value;
        value.address = "127.0.0.1";
        value.remotePort = remotePort;
        value.localPort = freeLoopbackPort();
        value.name = name;
        EXPECT_TRUE(running.addMapping(value));
        return running.getMapping(running.rowCount() - 1);
    }

    // What the program gives its window: the mappings it runs, and the settings it confirms.
    RunningMappings running;
    ConfirmedSettings settings{running};
    MainWindowParams params{settings, running, nullptr, running};
    HWND window = nullptr;
    HWND listView = nullptr;
};

// The rate as the list shows it, in bytes a second; -1 for a text that is not one.
double shownRate(const std::wstring& text)
{
    const struct {
        const wchar_t* unit;
        double bytes;
    } units[] = {{L" MB/s", 1024.0 * 1024}, {L" KB/s", 1024}, {L" B/s", 1}};
    for (const auto& unit : units) {
        std::size_t at = text.find(unit.unit);
        if (at != std::wstring::npos && at + wcslen(unit.unit) == text.size())
            return std::stod(text.substr(0, at)) * unit.bytes;
    }
    return -1;
}

TEST_F(TrafficTest, ARatePacedByTheTestShowsInTheListWithin20PercentAndGoesAfter3SecondsIdle)
{
    auto sink = std::make_unique<LoopbackServer>([](Socket& client) { receiveUntilEnd(client.get(), 60000); });
    SocksScript script;
    script.relayTo = sink->port();
    ScriptedSocksServer proxy(script);
    useProxy(proxy.port());
    const std::uint16_t port = add(sink->port(), "paced")->localPort();
    create();

    constexpr double rate = 200 * 1024;
    constexpr std::size_t total = static_cast<std::size_t>(9 * rate);
    Socket client = connectLoopback(port);
    ASSERT_TRUE(client.valid());
    std::atomic<std::size_t> sent{0};
    BoundedThread pacer("sending at a known rate", [&] {
        const std::vector<std::uint8_t> bytes = patternBytes(8192, 3);
        const ULONGLONG start = GetTickCount64();
        while (sent < total) {
            auto due = static_cast<std::size_t>(rate * static_cast<double>(GetTickCount64() - start) / 1000);
            while (sent < due && sent < total) {
                std::size_t piece = std::min<std::size_t>({bytes.size(), due - sent, total - sent});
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
    pumpUntil([&] {
        std::wstring text = cellOf(listView, 0, rateColumn);
        if (shown.empty() || shown.back() != text)
            shown.push_back(text);
        return sent >= static_cast<std::size_t>(8 * rate);
    }, 30000);
    ASSERT_FALSE(shown.empty());
    for (const std::wstring& text : shown) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        std::size_t split = text.find(L"/s/");
        ASSERT_NE(split, std::wstring::npos) << "not out/in";
        double out = shownRate(text.substr(0, split + 2)), in = shownRate(text.substr(split + 3));
        EXPECT_NEAR(out, rate, rate * 0.2);
        EXPECT_EQ(in, 0) << "nothing came back";
    }
    pacer.join();
    EXPECT_NE(cellOf(listView, 0, rateColumn), L"") << "the rate went the moment the transfer ended";
    EXPECT_TRUE(pumpUntil([&] { return cellOf(listView, 0, rateColumn).empty(); }, 15000))
        << "the rate stayed after the mapping had been idle for 3 s";
}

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
    EXPECT_EQ(ratesText(appInstance, 1.2 * 1024 * 1024, 80 * 1024), L"1.2 MB/s/80 KB/s");
}

}  // namespace
