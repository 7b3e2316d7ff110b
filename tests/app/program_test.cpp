// The whole program, started as Quillor.exe with a seeded registry and driven through its window.
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/wait.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr char keyPath[] = "Software\\Quillor";

// Wine shows the Unix file system as drive Z:.
std::string windowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        path = "Z:" + path;
    }
    return path;
}

struct SavedMapping {
    std::string address;
    std::uint16_t remotePort;
    std::uint16_t localPort;
};

std::vector<std::uint8_t> savedData(const std::vector<SavedMapping>& mappings)
{
    std::vector<std::uint8_t> bytes;
    auto put16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (const SavedMapping& m : mappings) {
        put16(static_cast<std::uint16_t>(m.address.size()));
        bytes.insert(bytes.end(), m.address.begin(), m.address.end());
        put16(m.remotePort);
        put16(m.localPort);
    }
    return bytes;
}

// Owns an open registry key.
class Key {
public:
    explicit Key(bool create)
    {
        if (create)
            RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        else if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~Key()
    {
        if (key)
            RegCloseKey(key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool exists() const { return key != nullptr; }
    void set(const char* name, DWORD type, const void* data, DWORD size)
    {
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    std::vector<std::uint8_t> get(const char* name, DWORD& type) const
    {
        std::vector<std::uint8_t> data(8192);
        DWORD size = static_cast<DWORD>(data.size());
        if (!key || RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            type = REG_NONE;
            return {};
        }
        data.resize(size);
        return data;
    }

private:
    HKEY key = nullptr;
};

void deleteKey()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
}

void seedRegistry(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& data)
{
    deleteKey();
    Key key(true);
    key.set("socks_addr", REG_SZ, host.c_str(), static_cast<DWORD>(host.size() + 1));
    DWORD portValue = port;
    key.set("socks_port", REG_DWORD, &portValue, sizeof portValue);
    key.set("savedata", REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK matchMainWindow(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char caption[64] = "", className[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    GetClassNameA(window, className, sizeof className);
    if (owner != search->processId || std::string(caption) != "Quillor" || std::string(className) != "#32770")
        return TRUE;
    search->found = window;
    return FALSE;
}

// One running Quillor.exe; ended by force only if a test leaves it running.
class Program {
public:
    Program()
    {
        std::string command = "\"" + windowsPath(QUILLOR_EXE_PATH) + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process) != FALSE;
    }
    ~Program()
    {
        if (started) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return started && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
    bool ended(unsigned limitMs = 30000) const
    {
        return started && WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const
    {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
    DWORD id() const { return process.dwProcessId; }

    // The program's main window: its one dialog captioned "Quillor".
    HWND mainWindow() const
    {
        WindowSearch search{id(), nullptr};
        EnumWindows(matchMainWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND waitForMainWindow() const
    {
        HWND window = nullptr;
        waitUntil([&] { return (window = mainWindow()) != nullptr; }, 30000);
        return window;
    }

    // Exit from the tray menu.
    void exit() const { PostMessageA(mainWindow(), WM_COMMAND, IDM_EXIT, 0); }

    bool started = false;

private:
    PROCESS_INFORMATION process = {};
};

// Reads the rows of another process's list view through memory of that process.
std::vector<std::vector<std::string>> listRows(const Program& program, HWND listView, int columns)
{
    std::vector<std::vector<std::string>> rows;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, program.id());
    if (!process)
        return rows;
    constexpr SIZE_T textSize = 256;
    auto* remote = static_cast<std::uint8_t*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMA) + textSize, MEM_COMMIT, PAGE_READWRITE));
    int count = static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) {
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = reinterpret_cast<char*>(remote + sizeof(LVITEMA));
            item.cchTextMax = textSize;
            WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
            SendMessageA(listView, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote));
            char text[textSize] = "";
            ReadProcessMemory(process, remote + sizeof(LVITEMA), text, textSize - 1, nullptr);
            cells.emplace_back(text);
        }
        rows.push_back(cells);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return rows;
}

bool forwardsThrough(std::uint16_t localPort, const std::string& message)
{
    Socket client = connectLoopback(localPort);
    if (!client.valid() || !sendAll(client.get(), message.data(), message.size()))
        return false;
    std::string echoed(message.size(), '\0');
    return receiveExactly(client.get(), echoed.data(), echoed.size()) && echoed == message;
}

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

    void TearDown() override { deleteKey(); }

    void expectRegistryHoldsTheSeed() const
    {
        Key key(false);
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
    Program program;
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
    deleteKey();
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program";
    EXPECT_EQ(program.exitCode(), 0u);
    expectRegistryHoldsTheSeed();
}

TEST_F(ProgramTest, SecondStartShowsTheSameRowsInTheSameOrder)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    {
        Program first;
        ASSERT_NE(first.waitForMainWindow(), nullptr);
        first.exit();
        ASSERT_TRUE(first.ended());
    }
    Program second;
    HWND window = second.waitForMainWindow();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the window did not show";
    std::vector<std::vector<std::string>> rows = listRows(second, GetDlgItem(window, IDC_MAPPING_LIST), 3);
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
    Program first;
    HWND window = first.waitForMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(IsWindowVisible(window));

    // The first has read the registry; a second that opened the key would create it again.
    deleteKey();
    {
        Program second;
        ASSERT_TRUE(second.started);
        ASSERT_TRUE(second.ended()) << "the second start did not end";
        EXPECT_EQ(second.exitCode(), 0u);
    }
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the first one's window did not show";
    EXPECT_FALSE(Key(false).exists()) << "the second start touched the registry";
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "still the first"));

    first.exit();
    ASSERT_TRUE(first.ended());
    expectRegistryHoldsTheSeed();
}

}  // namespace
