// The whole program, started as Quillor.exe with a seeded registry and driven through its window.
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/running_program.h"
#include "tests/support/wait.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        echo = startEchoServer();
        proxyPort = microsocksPort();
        ASSERT_NE(proxyPort, 0) << "no microsocks in this test environment";
        for (int i = 0; i < 3; ++i)
            mappings.push_back({"127.0.0.1", echo->port(), freeLoopbackPort()});
        saved = savedData(mappings);
    }

    void TearDown() override { deleteSettingsKey(); }

    void expectRegistryHoldsTheSeed() const
    {
        SettingsKey key(false);
        ASSERT_TRUE(key.exists()) << "nothing was written";
        DWORD type = 0;
        std::vector<std::uint8_t> host = key.get("socks_addr", type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::string(host.begin(), host.end()), std::string("127.0.0.1", 10));
        std::vector<std::uint8_t> port = key.get("socks_port", type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        std::vector<std::uint8_t> expectedPort = {static_cast<std::uint8_t>(proxyPort & 0xFF),
                                                  static_cast<std::uint8_t>(proxyPort >> 8), 0, 0};
        EXPECT_EQ(port, expectedPort);
        EXPECT_EQ(key.get("savedata", type), saved);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    }

    std::unique_ptr<LoopbackServer> echo;
    std::uint16_t proxyPort = 0;
    std::vector<SavedMapping> mappings;
    std::vector<std::uint8_t> saved;
};

TEST_F(ProgramTest, SavedMappingsForwardBeforeAnyWindowShowsAndExitSavesWhatItRanWith)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_TRUE(program.started);
    for (size_t i = 0; i < mappings.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[i].localPort); }, 30000))
            << "mapping " << i << " does not listen";
        EXPECT_TRUE(forwardsThrough(mappings[i].localPort, "through microsocks " + std::to_string(i))) << i;
        HWND window = program.mainWindow();
        EXPECT_TRUE(!window || !IsWindowVisible(window)) << "a window showed at start-up";
    }
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    // Nothing is written before Exit, so what Exit writes is all that will be there.
    deleteSettingsKey();
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program";
    EXPECT_EQ(program.exitCode(), 0u);
    expectRegistryHoldsTheSeed();
}

TEST_F(ProgramTest, SecondStartShowsTheSameRowsInTheSameOrder)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    {
        Program first(QUILLOR_EXE_PATH);
        ASSERT_NE(first.waitForMainWindow(), nullptr);
        first.exit();
        ASSERT_TRUE(first.ended());
    }
    Program second(QUILLOR_EXE_PATH);
    HWND window = second.waitForMainWindow();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the window did not show";
    std::vector<std::vector<std::string>> rows = second.listRows(3);
    ASSERT_EQ(rows.size(), mappings.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(mappings[i].localPort)) << i;
        EXPECT_EQ(rows[i][1], mappings[i].address) << i;
        EXPECT_EQ(rows[i][2], std::to_string(mappings[i].remotePort)) << i;
    }
    second.exit();
    ASSERT_TRUE(second.ended());
}

// Regression: a second process fought the first over its ports and overwrote its saved settings.
TEST_F(ProgramTest, SecondStartWhileOneRunsShowsTheFirstAndLeavesTheRegistryAlone)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program first(QUILLOR_EXE_PATH);
    HWND window = first.waitForMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(IsWindowVisible(window));

    // The first has read the registry; a second that opened the key would create it again.
    deleteSettingsKey();
    {
        Program second(QUILLOR_EXE_PATH);
        ASSERT_TRUE(second.started);
        ASSERT_TRUE(second.ended()) << "the second start did not end";
        EXPECT_EQ(second.exitCode(), 0u);
    }
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the first one's window did not show";
    EXPECT_FALSE(SettingsKey(false).exists()) << "the second start touched the registry";
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "still the first"));

    first.exit();
    ASSERT_TRUE(first.ended());
    expectRegistryHoldsTheSeed();
}

}  // namespace
