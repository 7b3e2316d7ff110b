// The whole program, started as Quillor.exe with a seeded registry and driven through its window.
#include "resources/resource.h"
#include "tests/support/clipboard.h"
#include "tests/support/listeners.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/mouse_input.h"
#include "tests/support/private_folder.h"
#include "tests/support/process_windows.h"
#include "tests/support/running_program.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/wait.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The main window's list shows the name last, after the rate.
constexpr int nameColumn = 6;

// Gives the tests of the real program a common footing: an echo server as the remote end,
// microsocks as the SOCKS server, and three mappings from free local ports to the echo server. A
// test seeds the registry, starts Program on Quillor.exe, drives it by window messages, ends it,
// and compares the registry with what must be there. SetUp only prepares the values and writes no
// settings, so a test can seed another server or another list. TearDown deletes the settings key,
// so that the next test does not start from this one's settings.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        echo = startEchoServer();
        proxyPort = microsocksPort();
        // A fatal failure in SetUp makes GoogleTest leave out the test's body, so no test goes on
        // with port 0 as its server; TearDown still runs.
        ASSERT_NE(proxyPort, 0) << "no microsocks in this test environment";
        for (int i = 0; i < 3; ++i)
            mappings.push_back({"127.0.0.1", echo->port(), freeLoopbackPort()});
        // The list in the form of the savedata value. It serves both as the seed and as the bytes
        // expected after a run that changed nothing.
        saved = savedData(mappings);
    }

    void TearDown() override { deleteSettingsKey(); }

    // Compares types as well as bytes, so a port stored as text or a list stored under another
    // type fails even if the program could still read it. The key must exist first, which tells a
    // save that never happened from one that wrote the wrong thing.
    void expectRegistryHolds(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& data) const
    {
        SettingsKey key(false);
        ASSERT_TRUE(key.exists()) << "nothing was written";
        DWORD type = 0;
        std::vector<std::uint8_t> hostValue = key.get("socks_addr", type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // A REG_SZ is stored with its terminating zero, so the expected string is built one longer
        // than the host: 10 bytes for the 9 characters of 127.0.0.1.
        EXPECT_EQ(std::string(hostValue.begin(), hostValue.end()), std::string(host.c_str(), host.size() + 1));
        std::vector<std::uint8_t> portValue = key.get("socks_port", type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        // A REG_DWORD is four bytes with the lowest first: port 1081 is 0x0439, so the expected
        // bytes are 39 04 00 00.
        std::vector<std::uint8_t> expectedPort = {static_cast<std::uint8_t>(port & 0xFF),
                                                  static_cast<std::uint8_t>(port >> 8), 0, 0};
        EXPECT_EQ(portValue, expectedPort);
        EXPECT_EQ(key.get("savedata", type), data);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    }

    void expectRegistryHoldsTheSeed() const { expectRegistryHolds("127.0.0.1", proxyPort, saved); }

    std::unique_ptr<LoopbackServer> echo;
    std::uint16_t proxyPort = 0;
    std::vector<SavedMapping> mappings;
    std::vector<std::uint8_t> saved;
};

// Forwarding must not depend on the user opening the window. The ports are tried before the test
// waits for a window, and if one exists by then it has to be hidden.
TEST_F(ProgramTest, SavedMappingsForwardBeforeAnyWindowShowsAndExitSavesWhatItRanWith)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_TRUE(program.started);
    for (size_t i = 0; i < mappings.size(); ++i) {
        // The program is another process that takes its time to start, so the port is polled until
        // it accepts, for up to 30 seconds, before data is sent through it.
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[i].localPort); }, 30000))
            << "mapping " << i << " does not listen";
        EXPECT_TRUE(forwardsThrough(mappings[i].localPort, "through microsocks " + std::to_string(i))) << i;
        // The window may not have been made yet at this point, so a null handle passes as well as
        // a hidden window; what fails is a visible one.
        HWND window = program.mainWindow();
        EXPECT_TRUE(!window || !IsWindowVisible(window)) << "a window showed at start-up";
    }
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    EXPECT_FALSE(IsWindowVisible(window));

    // Nothing is written before Exit, so what Exit writes is all that will be there.
    deleteSettingsKey();
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program";
    EXPECT_EQ(program.exitCode(), 0u);
    expectRegistryHoldsTheSeed();
}

// Here the program's own save is the second run's input, and the rows on the screen are the
// result. That covers the way from the registry to the list, which a comparison of stored bytes
// alone would not.
TEST_F(ProgramTest, SecondStartShowsTheSameRowsInTheSameOrder)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    {
        // The first run has to be over before the second starts: while one runs, another start
        // just brings up the first one's window and ends.
        Program first(QUILLOR_EXE_PATH);
        ASSERT_NE(first.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        first.exit();
        ASSERT_TRUE(first.ended()) << "Exit did not end the program within 30 s";
    }
    Program second(QUILLOR_EXE_PATH);
    HWND window = second.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    // The window is made hidden, so it is shown through the program's own command before its list
    // is read.
    PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the window did not show";
    std::vector<std::vector<std::string>> rows = second.listRows(3);
    ASSERT_EQ(rows.size(), mappings.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The list's first three columns are local port, address and remote port, an order that
        // differs from the fields of a SavedMapping.
        EXPECT_EQ(rows[i][0], std::to_string(mappings[i].localPort)) << i;
        EXPECT_EQ(rows[i][1], mappings[i].address) << i;
        EXPECT_EQ(rows[i][2], std::to_string(mappings[i].remotePort)) << i;
    }
    second.exit();
    ASSERT_TRUE(second.ended()) << "Exit did not end the program within 30 s";
}

// Regression: a second process fought the first over its ports and overwrote its saved settings.
TEST_F(ProgramTest, SecondStartWhileOneRunsShowsTheFirstAndLeavesTheRegistryAlone)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program first(QUILLOR_EXE_PATH);
    HWND window = first.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    ASSERT_FALSE(IsWindowVisible(window));

    // The first has read the registry; a second that opened the key would create it again.
    deleteSettingsKey();
    {
        Program second(QUILLOR_EXE_PATH);
        ASSERT_TRUE(second.started);
        // No Exit is posted to the second process: it has to find the first one and end by itself,
        // with exit code 0.
        ASSERT_TRUE(second.ended()) << "the second start did not end";
        EXPECT_EQ(second.exitCode(), 0u);
    }
    // The window was asserted hidden before the second start, so if it is visible now, the second
    // start is what showed it.
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the first one's window did not show";
    // This has to be checked before the first one is told to exit, because its own save makes the
    // key again.
    EXPECT_FALSE(SettingsKey(false).exists()) << "the second start touched the registry";
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "still the first"));

    first.exit();
    ASSERT_TRUE(first.ended()) << "Exit did not end the program within 30 s";
    expectRegistryHoldsTheSeed();
}

// Regression: Exit sent rather than posted destroyed the window but left the program running.
TEST_F(ProgramTest, ExitSentByAnotherProgramEndsItAndSaves)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    deleteSettingsKey();
    DWORD_PTR answer = 0;
    // A sent message is handled inside the window procedure without passing through the program's
    // message queue. The call's result is left alone, as the window goes while the message is
    // being handled; what counts is that the process ends and has saved.
    SendMessageTimeoutA(window, WM_COMMAND, IDM_EXIT, 0, SMTO_BLOCK, 30000, &answer);
    ASSERT_TRUE(program.ended()) << "the program went on without its window";
    EXPECT_EQ(program.exitCode(), 0u);
    expectRegistryHoldsTheSeed();
}

// Ends the session as Windows does at sign-out: WM_QUERYENDSESSION, then WM_ENDSESSION, then the
// processes end. Under Wine wineboot does exactly that; elsewhere the messages are sent here.
// Gives whether that went through within its bounds.
bool endSession(const Program& program)
{
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    std::string command = std::string(system) + "\\wineboot.exe";
    // A wineboot.exe in the system folder decides for the Wine way. The path is quoted in the
    // command line in case it contains spaces.
    if (GetFileAttributesA(command.c_str()) != INVALID_FILE_ATTRIBUTES) {
        command = "\"" + command + "\" --end-session";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION ending = {};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &ending)) {
            ADD_FAILURE() << "wineboot --end-session did not start";
            return false;
        }
        // The handles are closed whether or not the wait succeeded, so the result is kept first
        // and a timeout is reported after the clean-up.
        bool ended = WaitForSingleObject(ending.hProcess, 60000) == WAIT_OBJECT_0;
        CloseHandle(ending.hThread);
        CloseHandle(ending.hProcess);
        if (!ended)
            ADD_FAILURE() << "wineboot --end-session did not end within 60 s";
        return ended;
    }
    DWORD_PTR answer = 0;
    // The second message goes out only if the first was answered. TRUE in WM_ENDSESSION says that
    // the session really ends. The two bounds of 30 seconds keep a program that hangs from hanging
    // the test.
    bool answered = SendMessageTimeoutA(program.mainWindow(), WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 30000, &answer)
                    && SendMessageTimeoutA(program.mainWindow(), WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, 30000, &answer);
    if (!answered)
        ADD_FAILURE() << "no answer to the session's end within 30 s";
    return answered;
}

// Regression: signing out, shutting down or an installer's restart lost every change since start-up.
TEST_F(ProgramTest, EndOfTheSessionSavesWhatWasConfirmedSinceStartUp)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
    SavedMapping added{"127.0.0.1", echo->port(), freeLoopbackPort()};
    ASSERT_TRUE(program.addMapping(added.localPort, added.address, added.remotePort))
        << "the connection dialog did not close on OK";
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(added.localPort); }, 30000))
        << "the mapping did not listen within 30 s";
    // Deleting after adding makes the new mapping move up a row, so the saved order is tested
    // along with the contents.
    ASSERT_TRUE(program.deleteRow(0)) << "the row was not deleted";
    ASSERT_TRUE(program.setProxy("127.0.0.2", 1081)) << "the settings dialog did not close on OK";
    // Typed into a dialog that is still open: the user never confirmed it.
    HWND typing = program.openFirstServer();
    ASSERT_NE(typing, nullptr) << "the settings dialog did not open within 30 s";
    SetDlgItemTextA(typing, IDC_ADDRESS, "never.confirmed");

    ASSERT_TRUE(endSession(program));
    ASSERT_TRUE(program.ended()) << "the session's end did not end the program";
    // From the seed 0, 1, 2 the steps give 0, 1, 2, added, and without row 0 then 1, 2, added. The
    // server is the one set through setProxy; the address typed into the open dialog must appear
    // nowhere.
    expectRegistryHolds("127.0.0.2", 1081, savedData({mappings[1], mappings[2], added}));
}

// Windows asks whether the session may end and afterwards says whether it does. An application
// that agreed may still be told FALSE, when the end was called off. The program must then neither
// have saved nor have stopped forwarding.
TEST_F(ProgramTest, CancelledSessionEndChangesNothingAndTheProgramRunsOn)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    // With the key gone, a write during the two messages would bring it back, which is easier to
    // see than a write of the same values.
    deleteSettingsKey();

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 30000, &answer))
        << "no answer to WM_QUERYENDSESSION within 30 s";
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the program must let the session end";
    // FALSE as the first parameter means that the session goes on after all, although the program
    // agreed to its end.
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_ENDSESSION, FALSE, 0, SMTO_BLOCK, 30000, &answer))
        << "no answer to WM_ENDSESSION within 30 s";

    EXPECT_FALSE(SettingsKey(false).exists()) << "a cancelled end wrote the registry";
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "after a cancelled end"));
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    expectRegistryHoldsTheSeed();
}

// Regression: a save that Windows refused was silent, and a user lost a day's changes unaware.
TEST_F(ProgramTest, ASaveThatWindowsRefusesIsSaidInWordsAndLeavesTheRegistryAsItWas)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear";
    char expected[1024];
    // The expected text is put together from the program's own string resources, the reason placed
    // in the sentence, so the test follows a change of wording.
    wsprintfA(expected, programText(QUILLOR_EXE_PATH, IDS_SAVE_FAILED).c_str(),
              programText(QUILLOR_EXE_PATH, IDS_WHY_ACCESS_DENIED).c_str());
    // The permissions are narrowed after the main window exists, so the start-up itself met an
    // ordinary key. The object stays alive to the end of the test, which keeps the saves at the
    // confirmations and at Exit under the same refusal.
    ReadOnlySettingsKey readOnly;
    ASSERT_TRUE(readOnly.applied()) << "the key's permissions could not be narrowed";

    // Each change is saved the moment it is confirmed, and so each refusal is said at once.
    HWND dialog = program.openFirstServer();
    ASSERT_NE(dialog, nullptr) << "the server's dialog did not open";
    SetDlgItemTextA(dialog, IDC_ADDRESS, "127.0.0.2");
    SetDlgItemTextA(dialog, IDC_PORT, "1081");
    ASSERT_TRUE(Program::confirm(dialog)) << "the server's dialog did not close on OK";
    // OK in a server's dialog leads back to the list of servers, and the OK of that list is what
    // saves. It is posted without waiting for the list to close, because the message box comes up
    // first and has to be answered before the list can go.
    dialog = program.waitForDialog("Servers");
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    HWND box = program.waitForDialog("Quillor");
    ASSERT_NE(box, nullptr) << "nothing said that the settings could not be saved";
    EXPECT_EQ(messageText(box), expected);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the servers' dialog did not close after it";

    ASSERT_TRUE(program.selectRow(0));
    // Posted, not sent: the program puts up a box while handling the command, and a sent message
    // would keep the test waiting for a box that nobody answers.
    PostMessageA(program.mainWindow(), WM_COMMAND, IDC_DELETE, 0);
    box = program.waitForDialog("Quillor");
    ASSERT_NE(box, nullptr) << "nothing said that the deletion could not be saved";
    EXPECT_EQ(messageText(box), expected);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // The next box has the same title. Without waiting for this one to go, the search after Exit
    // could find the old box and take it for the new one.
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); })) << "the message did not close on OK";

    program.exit();
    box = program.waitForDialog("Quillor");
    ASSERT_NE(box, nullptr) << "nothing said that the save failed";
    EXPECT_EQ(messageText(box), expected);
    // The box at Exit must hold up the end of the process, or the user would never see it. The end
    // may come only after the OK posted below.
    EXPECT_TRUE(program.running()) << "the program ended before the user read why";

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(program.ended()) << "the program did not end once its message was read";
    EXPECT_EQ(program.exitCode(), 0u);
    // Two changes were confirmed and three saves refused, so the registry must still hold the
    // values it was seeded with, down to the last byte.
    expectRegistryHoldsTheSeed();
}

// While it lives, Wine loads no RSA provider into any Quillor.exe that starts, so that
// CryptProtectData fails there for real, as it does on Windows when the user's keys cannot be
// reached. Windows knows nothing of this key.
class SealingFailsInTheProgram {
public:
    // If the key cannot be opened, key stays null and the destructor has nothing to undo.
    // Otherwise the disposition tells whether the key was made here or was already there.
    SealingFailsInTheProgram()
    {
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, overridesPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            &disposition)
            != ERROR_SUCCESS)
            return;
        created = disposition == REG_CREATED_NEW_KEY;
        // An empty override leaves the library out.
        RegSetValueExA(key, "rsaenh", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    }
    // Takes back just what the constructor did. The value goes in either case, but the key goes
    // only if the constructor made it, so overrides that were there before stay.
    ~SealingFailsInTheProgram()
    {
        if (!key)
            return;
        RegDeleteValueA(key, "rsaenh");
        RegCloseKey(key);
        if (created)
            RegDeleteKeyA(HKEY_CURRENT_USER, overridesPath);
    }
    // A copy would delete the value and close the same handle a second time, so copying is ruled
    // out.
    SealingFailsInTheProgram(const SealingFailsInTheProgram&) = delete;
    SealingFailsInTheProgram& operator=(const SealingFailsInTheProgram&) = delete;

private:
    // Wine looks up these overrides by the file name of the program, so they reach processes named
    // Quillor.exe and leave the test's own process out.
    static constexpr char overridesPath[] = "Software\\Wine\\AppDefaults\\Quillor.exe\\DllOverrides";
    HKEY key = nullptr;
    bool created = false;
};

// Wine's ntdll exports wine_get_version and that of Windows does not, which makes the presence of
// the function the usual way to tell them apart.
bool runsUnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Seals a text with the current user's key, as a password stored by an earlier run would be. An
// empty result means that sealing failed, and callers that need the bytes assert on that before
// they store them.
std::vector<std::uint8_t> sealedHere(const std::string& secret)
{
    // DATA_BLOB has no const pointer, hence the const_cast; the function only reads its input.
    DATA_BLOB plain = {static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB sealed = {};
    if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return {};
    std::vector<std::uint8_t> bytes(sealed.pbData, sealed.pbData + sealed.cbData);
    // CryptProtectData allocates the output itself, and the caller has to release it with
    // LocalFree, which is done once the bytes have been copied.
    LocalFree(sealed.pbData);
    return bytes;
}

// Regression: a password that could not be sealed silently left the one stored before in its place.
TEST_F(ProgramTest, APasswordThatCannotBeSealedIsNotStoredTheOldOneGoesAndTheUserIsTold)
{
    if (!runsUnderWine())
        GTEST_SKIP() << "only Wine reads the override that makes sealing fail in the program";
    seedRegistry("127.0.0.1", proxyPort, saved);
    std::vector<std::uint8_t> oldPassword = sealedHere("the old secret");
    ASSERT_FALSE(oldPassword.empty());
    {
        // The block closes the key before the program starts. The size 6 is that of alice with its
        // terminating zero.
        SettingsKey key(true);
        key.set("socks_user", REG_SZ, "alice", 6);
        key.set("socks_password", REG_BINARY, oldPassword.data(), static_cast<DWORD>(oldPassword.size()));
    }
    // Must stand before Program, since the override has to be in place when the process loads its
    // libraries. As the earlier of the two it is also destroyed later, after the program has gone.
    SealingFailsInTheProgram noSealing;
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear";
    HWND dialog = program.openFirstServer();
    ASSERT_NE(dialog, nullptr) << "the server's dialog did not open";
    SetDlgItemTextA(dialog, IDC_SOCKS_PASSWORD, "the new secret");
    // Text put in by a message does not count as changed by the user. The flag is set by hand so
    // that the dialog sees a typed password.
    SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_SETMODIFY, TRUE, 0);
    ASSERT_TRUE(Program::confirm(dialog)) << "the server's dialog did not close on OK";
    // Saved the moment the list is confirmed, and so said at once.
    dialog = program.waitForDialog("Servers");
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    HWND box = program.waitForDialog("Quillor");
    ASSERT_NE(box, nullptr) << "nothing said at OK that the password was not saved";
    EXPECT_EQ(messageText(box), programText(QUILLOR_EXE_PATH, IDS_PASSWORD_NOT_SEALED));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the settings dialog did not close after it";

    // Exit saves again and meets the same failure, so the user is told a second time, and the
    // process waits for that box too.
    program.exit();
    box = program.waitForDialog("Quillor");
    ASSERT_NE(box, nullptr) << "nothing said that the password was not saved";
    EXPECT_EQ(messageText(box), programText(QUILLOR_EXE_PATH, IDS_PASSWORD_NOT_SEALED));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(program.ended()) << "the program did not end once its message was read";

    SettingsKey key(false);
    DWORD type = 0;
    EXPECT_EQ(key.get("socks_user", type), (std::vector<std::uint8_t>{'a', 'l', 'i', 'c', 'e', 0}));
    key.get("socks_password", type);
    // REG_NONE is what a missing value reads as. The old password must not survive: with the user
    // name kept beside it, it would pass for the current one.
    EXPECT_EQ(type, static_cast<DWORD>(REG_NONE)) << "a password is stored, though none could be sealed";
    // The failure concerns the password alone; server, port and list must still be in the registry
    // as they were seeded.
    expectRegistryHoldsTheSeed();
}

// Owns a named kernel object of the test's, released when it goes.
struct NamedObject {
    // Null when the object could not be made, in which case there is nothing to close; the tests
    // assert on it before they go on.
    HANDLE handle;
    ~NamedObject()
    {
        if (handle)
            CloseHandle(handle);
    }
};

// The name that the tests below take before Quillor starts. Held as a mutex that somebody owns, it
// makes the program wait; taken by an event, it must not keep the program from running. The prefix
// Local puts the name into the namespace of the user's session.
constexpr char instanceName[] = "Local\\Quillor.SingleInstance";

// Regression: a start made while the running one was ending found no window and gave up.
TEST_F(ProgramTest, AStartWhileTheOtherIsEndingWaitsForItAndThenRuns)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    // Held as an ending Quillor holds it: its window is gone, its settings not yet saved.
    NamedObject ending{CreateMutexA(nullptr, TRUE, instanceName)};
    ASSERT_NE(ending.handle, nullptr);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_TRUE(program.started);
    // Here success means that nothing happens, so the wait runs its full 1.5 seconds. A program
    // that ignored the owned name would have opened its port in that time; one that gave up is
    // caught by the check after it.
    EXPECT_FALSE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 1500))
        << "it ran beside the one that holds the name";
    EXPECT_TRUE(program.running()) << "it gave up instead of waiting";

    // Only the ownership is given up: the handle stays open and the name goes on existing. The
    // waiting program must therefore go by being able to take the mutex, not by the name
    // disappearing.
    ReleaseMutex(ending.handle);
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "the mapping did not listen within 30 s";
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "after the hand-over"));
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

// Regression: any failure to make the mutex was taken for another instance, so nothing ran.
TEST_F(ProgramTest, ANameThatCannotBeAMutexDoesNotStopTheProgram)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    // Named events and mutexes share one namespace, so making a mutex under a name that an event
    // has fails. That failure must not be read as another instance running.
    NamedObject squatter{CreateEventA(nullptr, TRUE, FALSE, instanceName)};
    ASSERT_NE(squatter.handle, nullptr);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "the mapping did not listen within 30 s";
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

// Setting a check box by BM_SETCHECK changes its state without the notification that a click
// sends, so it shows in the program when the dialog reads its boxes, at OK.
void setCheck(HWND dialog, int id, bool on)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool isChecked(HWND dialog, int id)
{
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Two runs over one registry. The first sets login, remote DNS, LAN clients, start at sign-in and
// the log in the dialogs, and the test checks at once what can be seen from outside: the listening
// address and the log. Between the runs the stored values are compared, and the second run must
// show them again in its dialogs.
TEST_F(ProgramTest, TheSettingsDialogsLaterSettingsSurviveExitAndRestart)
{
    constexpr std::uint32_t loopback = 0x7F000001;
    // The program the test starts keeps its log there.
    PrivateLocalAppData folder;
    seedRegistry("127.0.0.1", proxyPort, saved);
    deleteSignInValue();
    {
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "the mapping did not listen within 30 s";
        HWND dialog = program.openFirstServer();
        ASSERT_NE(dialog, nullptr) << "the server's dialog did not open within 30 s";
        SetDlgItemTextA(dialog, IDC_SOCKS_USER, "alice");
        SetDlgItemTextA(dialog, IDC_SOCKS_PASSWORD, "s3cret");
        // As typing would leave it: the field counts as changed.
        SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_SETMODIFY, TRUE, 0);
        setCheck(dialog, IDC_REMOTE_DNS, true);
        ASSERT_TRUE(program.confirmServer(dialog)) << "the servers' dialogs did not close on OK";
        dialog = program.openDialog(IDC_SETTINGS, "Settings");
        ASSERT_NE(dialog, nullptr) << "the settings dialog did not open within 30 s";
        setCheck(dialog, IDC_LAN_CLIENTS, false);
        setCheck(dialog, IDC_START_AT_SIGN_IN, true);
        setCheck(dialog, IDC_LOG_FILE, true);
        ASSERT_TRUE(Program::confirm(dialog)) << "the settings dialog did not close on OK";
        // The whole set is compared, so a listener left over on another address fails as well as a
        // missing one. The program is still running, so the setting has to take effect without a
        // restart.
        EXPECT_EQ(listeningAddresses(mappings[0].localPort), std::set<std::uint32_t>{loopback});
        EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "logged"));
        // Its line is in the log once its connection has ended.
        const std::string line = "\t" + std::to_string(mappings[0].localPort) + "\t\t127.0.0.1:"
                                 + std::to_string(echo->port()) + "\t127.0.0.1:";
        EXPECT_TRUE(waitUntil([&] {
            std::string log = fileBytes(folder.logFolder() + L"\\quillor.log");
            // The text sent through was logged, 6 bytes, and the echo brought 6 back, hence the
            // two sixes in the line. The wait repeats because the line is written once the
            // connection has ended, at some time after the data has returned.
            return log.find(line) != std::string::npos && log.find("\t6\t6\tthe client ended\r\n") != std::string::npos;
        })) << "the connection has no line in %LOCALAPPDATA%\\Quillor\\quillor.log";
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    }
    SettingsKey key(false);
    DWORD type = 0;
    // The three switches are four-byte numbers with the lowest byte first, so 0 and 1 show in the
    // first byte.
    EXPECT_EQ(key.get("lan_clients", type), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(key.get("remote_dns", type), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(key.get("log_file", type), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(key.get("socks_user", type), (std::vector<std::uint8_t>{'a', 'l', 'i', 'c', 'e', 0}));
    std::vector<std::uint8_t> sealed = key.get("socks_password", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    const std::string password = "s3cret";
    // Looks for the password's letters in the stored bytes; search gives the end when they are not
    // there, and that is the result wanted. The type check before it makes sure that something was
    // stored at all.
    EXPECT_EQ(std::search(sealed.begin(), sealed.end(), password.begin(), password.end()), sealed.end());
    // The path is stored in quotation marks, so that a space in it does not split it when Windows
    // runs the value as a command line.
    EXPECT_EQ(signInValue(), "\"" + windowsPath(QUILLOR_EXE_PATH) + "\"");

    {
        Program again(QUILLOR_EXE_PATH);
        ASSERT_NE(again.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "the mapping did not listen within 30 s";
        // The same address check as in the first run, but now the setting comes from the registry
        // and has to be in force from the first listening.
        EXPECT_EQ(listeningAddresses(mappings[0].localPort), std::set<std::uint32_t>{loopback});
        HWND dialog = again.openFirstServer();
        ASSERT_NE(dialog, nullptr) << "the server's dialog did not open within 30 s";
        char user[64] = "";
        GetDlgItemTextA(dialog, IDC_SOCKS_USER, user, sizeof user);
        EXPECT_STREQ(user, "alice");
        EXPECT_TRUE(isChecked(dialog, IDC_REMOTE_DNS));
        ASSERT_TRUE(again.cancelServer(dialog)) << "the servers' dialogs did not close on Cancel";
        dialog = again.openDialog(IDC_SETTINGS, "Settings");
        ASSERT_NE(dialog, nullptr) << "the settings dialog did not open within 30 s";
        EXPECT_FALSE(isChecked(dialog, IDC_LAN_CLIENTS));
        EXPECT_TRUE(isChecked(dialog, IDC_START_AT_SIGN_IN));
        EXPECT_TRUE(isChecked(dialog, IDC_LOG_FILE));
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the settings dialog did not close on Cancel";
        again.exit();
        ASSERT_TRUE(again.ended()) << "Exit did not end the program within 30 s";
    }
    deleteSignInValue();
}

}  // namespace

namespace {

// Opens "Modify.." on the row and gives the dialog, or null when it did not show.
HWND openModify(const Program& program, int row)
{
    // Modify works on the selected row, so the selection has to succeed before the dialog is asked
    // for.
    if (!program.selectRow(row))
        return nullptr;
    return program.openDialog(IDC_MODIFY, "Connection settings");
}

// Reads the rows back into the form the tests seed with. The list shows local port, address,
// remote port, while SavedMapping takes address, remote port, local port, hence the indexes 1, 2,
// 0.
std::vector<SavedMapping> shownMappings(const Program& program)
{
    std::vector<SavedMapping> shown;
    for (const auto& row : program.listRows(3))
        shown.push_back({row[1], static_cast<std::uint16_t>(std::stoul(row[2])), static_cast<std::uint16_t>(std::stoul(row[0]))});
    return shown;
}

// Regression: everything was written only at Exit and at the end of a session, so a mapping
// added and then the process killed from Task Manager, a crash or a power cut was gone.
TEST_F(ProgramTest, EachConfirmedChangeSurvivesTheProgramBeingKilledRightAfterIt)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    const SavedMapping added{"127.0.0.1", echo->port(), freeLoopbackPort()};
    // The mapping as it must be after the Modify step, which types 9 into the remote port and
    // leaves the rest alone.
    SavedMapping modified = mappings[0];
    modified.remotePort = 9;
    // Each entry names a change, makes it, and gives the complete state expected after it. The
    // entries build on one another, so their order matters: Delete takes row 1 of the list that
    // Add and Modify have left behind.
    const struct {
        const char* change;
        std::function<bool(const Program&)> make;
        std::vector<SavedMapping> list;
        std::string host;
        std::uint16_t port;
    } steps[] = {
        {"Add", [&](const Program& p) { return p.addMapping(added.localPort, added.address, added.remotePort); },
         {mappings[0], mappings[1], mappings[2], added}, "127.0.0.1", proxyPort},
        {"Modify",
         [](const Program& p) {
             // The chain stops at the first part that fails: with no dialog nothing is typed, and
             // with nothing typed nothing is confirmed. The loop reports the false.
             HWND dialog = openModify(p, 0);
             return dialog && SetDlgItemTextA(dialog, IDC_PORT, "9") && Program::confirm(dialog);
         },
         {modified, mappings[1], mappings[2], added}, "127.0.0.1", proxyPort},
        {"Delete", [](const Program& p) { return p.deleteRow(1); }, {modified, mappings[2], added}, "127.0.0.1", proxyPort},
        {"Servers", [](const Program& p) { return p.setProxy("127.0.0.2", 1081); },
         {modified, mappings[2], added}, "127.0.0.2", 1081},
    };
    // What the next start has to show: first the seed, then the list that the previous step left.
    std::vector<SavedMapping> before = mappings;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        // The window is found as soon as it exists; its rows come while it is initialised.
        EXPECT_TRUE(waitUntil([&] { return shownMappings(program) == before; }))
            << "the restart did not bring back what was confirmed";
        ASSERT_TRUE(step.make(program)) << "the change could not be made";
        // Ending by force leaves the program no chance to save on its way out, so what the
        // registry holds afterwards must have been written when the change was confirmed.
        ASSERT_TRUE(program.kill()) << "the program could not be ended by force";
        expectRegistryHolds(step.host, step.port, savedData(step.list));
        before = step.list;
    }
    // One more start after the last step, which changed the server: it shows that this save left
    // the list whole.
    Program last(QUILLOR_EXE_PATH);
    ASSERT_NE(last.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
    EXPECT_TRUE(waitUntil([&] { return shownMappings(last) == before; }))
        << "the restart did not bring back what was confirmed";
    last.exit();
    ASSERT_TRUE(last.ended()) << "Exit did not end the program within 30 s";
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Room for two digits, the space and the terminating zero.
    char two[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(two, sizeof two, "%02x ", byte);
        text += two;
    }
    return text;
}

std::vector<std::uint8_t> utf8Bytes(const std::wstring& text)
{
    // The first call only measures. The length is passed in, so no terminating zero is counted or
    // written, and an empty text gives size 0 and an empty vector.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<char*>(bytes.data()),
                        size, nullptr, nullptr);
    return bytes;
}

// The RFC 1929 request for the login, as the server must get it.
std::vector<std::uint8_t> loginRequest(const std::wstring& user, const std::wstring& password)
{
    // A version byte 1, then user and password, each behind one byte with its length. For alice
    // and abc that gives 01 05 61 6c 69 63 65 03 61 62 63.
    std::vector<std::uint8_t> request = {1};
    for (const std::wstring& text : {user, password}) {
        std::vector<std::uint8_t> bytes = utf8Bytes(text);
        // The length is that of the UTF-8 bytes, not of the characters, and has to fit into one
        // byte, so a text of up to 255 bytes can be written this way.
        request.push_back(static_cast<std::uint8_t>(bytes.size()));
        request.insert(request.end(), bytes.begin(), bytes.end());
    }
    return request;
}

// What a client connecting through the mapping made the program send the server after its
// greeting (05 02 00 02): the login.
std::vector<std::uint8_t> loginSent(const ScriptedSocksServer& server, std::size_t size)
{
    std::vector<std::uint8_t> request = server.firstRequest();
    // If less has arrived than greeting and login together, everything received is returned. The
    // comparison then fails and shows what did come, and the iterators below stay within the
    // vector.
    if (request.size() < 4 + size)
        return request;
    return std::vector<std::uint8_t>(request.begin() + 4, request.begin() + 4 + static_cast<std::ptrdiff_t>(size));
}

SocksScript askingForALogin(std::uint16_t relayTo)
{
    SocksScript script;
    // The answer to the greeting: version 5 and method 2, user name and password, which obliges
    // the client to send its login next.
    script.methodReply = {5, 2};
    script.relayTo = relayTo;
    return script;
}

// Posts one WM_CHAR for each character, with a repeat count of 1. The wide function is used so
// that letters from outside the ANSI code page arrive unchanged.
void typeInto(HWND field, const std::wstring& text)
{
    for (wchar_t c : text)
        PostMessageW(field, WM_CHAR, c, 1);
}

// Latin, Cyrillic, Greek and Chinese letters together. In UTF-8 the 8 characters of the user take
// 15 bytes and the 10 of the password 22, so a count of characters in the login would be noticed.
const std::wstring threeScriptsUser = L"jos\u00e9\u20ac\u0416\u03c9\u4e2d";
const std::wstring threeScriptsPassword = L"\u043f\u0430\u0440\u043e\u043b\u044c\u5bc6\u7801\u03b1\u03b2";

// Regression: josé€Ж went to the server as 6a 6f 73 e9 80 3f and пароль as six 3f bytes, and
// both were saved so.
TEST_F(ProgramTest, ALoginInAnyLanguageGoesToTheServerAsUtf8AndSurvivesExitAndRestart)
{
    ScriptedSocksServer first(askingForALogin(echo->port()));
    seedRegistry("127.0.0.1", first.port(), savedData({mappings[0]}));
    const std::vector<std::uint8_t> expected = loginRequest(threeScriptsUser, threeScriptsPassword);
    std::printf("the login as it must go to the server: %s\n", hex(expected).c_str());
    {
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        HWND dialog = program.openFirstServer();
        ASSERT_NE(dialog, nullptr) << "the server's dialog did not open within 30 s";
        SetDlgItemTextW(dialog, IDC_SOCKS_USER, threeScriptsUser.c_str());
        // Typed, as the keyboard gives it, one character at a time.
        typeInto(GetDlgItem(dialog, IDC_SOCKS_PASSWORD), threeScriptsPassword);
        ASSERT_TRUE(program.confirmServer(dialog)) << "the servers' dialogs did not close on OK";
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
            << "no listener took clients on the local port";
        // The login is sent when a client connects, so data has to go through the mapping before
        // the server's record is looked at.
        EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "through a login in three scripts"));
        std::printf("the login the server got: %s\n", hex(loginSent(first, expected.size())).c_str());
        EXPECT_EQ(loginSent(first, expected.size()), expected);
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    }
    // A second server takes the place of the first for the second run. Its first request can come
    // from no other run, so the login found there is the one read back from the registry.
    ScriptedSocksServer second(askingForALogin(echo->port()));
    DWORD port = second.port();
    // The new server listens on another port, so the stored port is changed while no program runs;
    // everything else stays as the first run saved it.
    SettingsKey(true).set("socks_port", REG_DWORD, &port, sizeof port);
    Program again(QUILLOR_EXE_PATH);
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "through the same login after a restart"));
    EXPECT_EQ(loginSent(second, expected.size()), expected) << "the login did not survive Exit and restart";
    ASSERT_NE(again.waitForMainWindow(), nullptr);
    HWND dialog = again.openFirstServer();
    ASSERT_NE(dialog, nullptr);
    wchar_t shown[64] = L"";
    GetDlgItemTextW(dialog, IDC_SOCKS_USER, shown, 64);
    EXPECT_EQ(std::wstring(shown), threeScriptsUser);
    ASSERT_TRUE(again.cancelServer(dialog)) << "the dialogs never closed";
    again.exit();
    ASSERT_TRUE(again.ended()) << "Exit did not end the program within 30 s";
}

// Regression: a second click put the caret inside the stand-in for a stored password, and
// typing abc sent 01 01 01 61 62 63 01 01 01 01 01.
TEST_F(ProgramTest, ClickingTwiceInThePasswordFieldAndTypingSendsExactlyWhatWasTyped)
{
    ScriptedSocksServer server(askingForALogin(echo->port()));
    seedRegistry("127.0.0.1", server.port(), savedData({mappings[0]}));
    std::vector<std::uint8_t> old = sealedHere("the old secret");
    ASSERT_FALSE(old.empty());
    {
        // Gives the dialog a stored password to stand in for, without which the field would be
        // empty and there would be nothing to click into.
        SettingsKey key(true);
        key.set("socks_user", REG_SZ, "alice", 6);
        key.set("socks_password", REG_BINARY, old.data(), static_cast<DWORD>(old.size()));
    }
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
    HWND dialog = program.openFirstServer();
    ASSERT_NE(dialog, nullptr) << "the server's dialog did not open within 30 s";
    HWND field = GetDlgItem(dialog, IDC_SOCKS_PASSWORD);
    // Between the third and the fourth of the characters the field shows.
    LRESULT at = SendMessageW(field, EM_POSFROMCHAR, 3, 0);
    // The first click gives the field the focus; the second falls on a field that already has it
    // and moves the caret to the place clicked. The horizontal position is in the low word of the
    // answer to EM_POSFROMCHAR.
    for (int click = 0; click < 2; ++click)
        ASSERT_TRUE(postClick(field, {LOWORD(at), 6}));
    typeInto(field, L"abc");
    ASSERT_TRUE(program.confirmServer(dialog)) << "the servers' dialogs did not close on OK";
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_TRUE(forwardsThrough(mappings[0].localPort, "with the new password"));
    const std::vector<std::uint8_t> expected = loginRequest(L"alice", L"abc");
    EXPECT_EQ(loginSent(server, expected.size()), expected) << hex(server.firstRequest());
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

// Reads the Run value as wide text, since the narrow functions would turn letters outside the ANSI
// code page into question marks. A missing key or value gives an empty text.
std::wstring runValueW()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return L"";
    wchar_t value[1024] = L"";
    // One character less than the buffer is offered. The buffer starts out as zeros, so the text
    // ends in a zero even if the value was stored without one.
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Quillor", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        value[0] = L'\0';
    RegCloseKey(key);
    return value;
}

// Regression: under a folder with letters outside the ANSI code page, as %LOCALAPPDATA% holds
// the user's name, the Run value became a path with ? in it that started nothing.
TEST_F(ProgramTest, UnderAFolderWithAnyLettersTheRunValueStartsTheProgram)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    deleteSignInValue();
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"Quillor " + threeScriptsUser;
    const std::wstring exe = folder + L"\\Quillor.exe";
    // A folder left by an earlier run does no harm: the call then fails, and the copy below is
    // allowed to overwrite the program in it.
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string built = windowsPath(QUILLOR_EXE_PATH);
    // The path of the build is widened byte by byte, which is right for ASCII. The letters under
    // test are in the folder that the copy goes to.
    ASSERT_TRUE(CopyFileW(std::wstring(built.begin(), built.end()).c_str(), exe.c_str(), FALSE));
    {
        // In quotation marks, because the folder's name contains a space at which the command line
        // would otherwise be split.
        Program program(L"\"" + exe + L"\"");
        ASSERT_TRUE(program.started);
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        HWND dialog = program.openDialog(IDC_SETTINGS, "Settings");
        ASSERT_NE(dialog, nullptr);
        setCheck(dialog, IDC_START_AT_SIGN_IN, true);
        ASSERT_TRUE(Program::confirm(dialog)) << "the settings dialog did not close on OK";
        // The running program has to write the path of its own copy, letters and quotation marks
        // included; the start below then uses this value as it is.
        EXPECT_EQ(runValueW(), L"\"" + exe + L"\"");
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    }
    {
        // As Windows runs it at sign-in.
        Program signedIn(runValueW());
        ASSERT_TRUE(signedIn.started) << "the Run value starts nothing";
        ASSERT_NE(signedIn.waitForMainWindow(), nullptr) << "the program the Run value names did not run";
        EXPECT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
            << "no listener took clients on the local port";
        signedIn.exit();
        ASSERT_TRUE(signedIn.ended()) << "Exit did not end the program within 30 s";
    }
    deleteSignInValue();
    // The file can be deleted only after the processes that ran from it have ended, and the folder
    // only once it is empty.
    DeleteFileW(exe.c_str());
    RemoveDirectoryW(folder.c_str());
}

// A registry value as a type and plain bytes, with no meaning read into it. The test can so store
// what the program cannot read and compare it afterwards bit by bit.
struct RawValue {
    const char* name;
    DWORD type;
    std::vector<std::uint8_t> bytes;
};

// The bytes of a REG_SZ as the registry keeps it: two for each character, the lower first, with
// the terminating zero. For bob that is 62 00 6f 00 62 00 00 00.
std::vector<std::uint8_t> wideText(const std::wstring& text)
{
    std::vector<std::uint8_t> bytes;
    for (wchar_t c : text + L'\0') {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// Goes through the wide functions, which store the bytes of a text as given; the narrow ones would
// convert them from the ANSI code page first.
void setRaw(const RawValue& value)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    std::wstring name(value.name, value.name + std::strlen(value.name));
    RegSetValueExW(key, name.c_str(), 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    RegCloseKey(key);
}

RawValue raw(const char* name)
{
    // 8192 bytes are enough for the largest value stored here, which has 5001.
    RawValue value{name, REG_NONE, std::vector<std::uint8_t>(8192)};
    HKEY key = nullptr;
    std::wstring wide(name, name + std::strlen(name));
    DWORD size = static_cast<DWORD>(value.bytes.size());
    // If the key does not open, the second call is not made, and key is still null further down.
    // Either failure sets the size to 0, so a missing value comes back without bytes.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, KEY_READ, &key) != ERROR_SUCCESS
        || RegQueryValueExW(key, wide.c_str(), nullptr, &value.type, value.bytes.data(), &size) != ERROR_SUCCESS)
        size = 0;
    if (key)
        RegCloseKey(key);
    value.bytes.resize(size);
    return value;
}

// Serves the printed report; the assertions compare the numbers themselves.
const char* typeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return "missing";
    case REG_SZ: return "REG_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_QWORD: return "REG_QWORD";
    default: return "another type";
    }
}

// Regression: a socks_password that did not unseal and a socks_user over 255 characters were
// deleted at Exit; a socks_user stored as REG_DWORD was read as text.
// The box that says the list could not be read and was kept aside, dismissed.
void dismissKeptList(const Program& program)
{
    HWND box = program.waitForDialog("Quillor");
    ASSERT_NE(box, nullptr) << "nothing said that the list could not be read";
    std::wstring said(4096, L'\0');
    // The buffer is cut to the number of characters received, so that the search does not run over
    // the zeros behind the text. 0xFFFF is the id of the text in a message box.
    said.resize(static_cast<std::size_t>(GetDlgItemTextW(box, 0xFFFF, said.data(), 4096)));
    // The name of the kept value goes on behind the dash. The comparison stops there, because the
    // rest differs from one run to the next or is not of interest here.
    EXPECT_NE(said.find(L"and kept the unreadable value as savedata.unreadable-"), std::wstring::npos);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); })) << "the box did not go";
}

TEST_F(ProgramTest, ValuesTheProgramCannotReadStayByteForByteUntilTheUserSetsThem)
{
    // One value in each entry that the program must refuse: of the wrong type, too long, of the
    // wrong size, or sealed data that does not unseal. The user stands first and the list last,
    // and code below relies on those two places.
    const std::vector<RawValue> unreadable = {
        {"socks_user", REG_DWORD, {0xD2, 0x04, 0, 0}},
        {"socks_password", REG_BINARY, {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 's', 'e', 'a', 'l', 'e', 'd'}},
        {"socks_addr", REG_SZ, wideText(std::wstring(300, L'h'))},
        {"socks_port", REG_QWORD, {0x38, 0x04, 0, 0, 0, 0, 0, 0}},
        {"lan_clients", REG_SZ, wideText(L"0")},
        {"remote_dns", REG_BINARY, {1, 0, 0, 0, 0}},
        {"savedata", REG_BINARY, std::vector<std::uint8_t>(5001, 0x07)},
    };
    // Each alone beside a readable seed, and a user too long beside a password that can be read,
    // which goes on with it.
    std::vector<std::vector<RawValue>> cases;
    // Seven cases with one unreadable value each; the line after the loop adds an eighth, whose
    // user has the right type but is too long.
    for (const RawValue& value : unreadable)
        cases.push_back({value});
    cases.push_back({{"socks_user", REG_SZ, wideText(std::wstring(300, L'u'))}});
    for (const auto& values : cases) {
        SCOPED_TRACE(values.front().name);
        // Every case starts from the readable seed, so the value set next is the one that differs
        // from it.
        seedRegistry("127.0.0.1", proxyPort, saved);
        for (const RawValue& value : values)
            setRaw(value);
        std::vector<std::uint8_t> sealed = sealedHere("kept");
        // Tells the last case by its bytes: no other has 300 times the letter u. It alone gets a
        // readable password as well, which has to outlast the saves together with the user.
        if (cases.back().front().bytes == values.front().bytes)
            setRaw({"socks_password", REG_BINARY, sealed});
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        // The list is the user's: the start says in a box that it could not be read, and where it
        // is kept; every other value only in Recent events.
        if (std::string(values.front().name) == "savedata")
            ASSERT_NO_FATAL_FAILURE(dismissKeptList(program));
        // A change elsewhere saves at once; so does Exit.
        HWND dialog = program.openDialog(IDC_ADD, "Connection settings");
        ASSERT_NE(dialog, nullptr);
        // Opens a dialog and leaves it without a change, which must not disturb the unreadable
        // value either.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the dialog never closed";
        // The seed has three mappings, and deleting the third forces a save. Where the list itself
        // is the unreadable value, there is no row to delete, and Exit is the save under test.
        if (std::string(values.front().name) != "savedata") {
            ASSERT_TRUE(program.deleteRow(2)) << "the row was not deleted";
        }
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
        for (const RawValue& value : values) {
            RawValue after = raw(value.name);
            std::printf("%s: %s of %zu bytes before, %s of %zu bytes after Exit; same bytes: %s\n", value.name,
                        typeName(value.type), value.bytes.size(), typeName(after.type), after.bytes.size(),
                        after.bytes == value.bytes ? "yes" : "no");
            // By now the program has been through its saves, and both type and bytes have to be as
            // they were before the start. Comparing bytes alone would miss a value rewritten under
            // another type.
            EXPECT_EQ(after.type, value.type) << value.name;
            EXPECT_EQ(after.bytes, value.bytes) << value.name << " was changed";
        }
        if (cases.back().front().bytes == values.front().bytes) {
            std::vector<std::uint8_t> password = raw("socks_password").bytes;
            // The password is unsealed and its text compared, not the sealed bytes: sealing the
            // same text again gives other bytes, and the test asks only that the password is still
            // usable.
            DATA_BLOB stored = {static_cast<DWORD>(password.size()), password.data()}, plain = {};
            ASSERT_TRUE(CryptUnprotectData(&stored, nullptr, nullptr, nullptr, nullptr, 0, &plain))
                << "the password that went with the user is gone";
            EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.pbData), plain.cbData), "kept");
            LocalFree(plain.pbData);
        }
    }

    // A mapping added to a list that could not be read makes the list the user's, and it is written.
    {
        seedRegistry("127.0.0.1", proxyPort, saved);
        // The last entry of unreadable, the list of 5001 bytes.
        setRaw(unreadable.back());
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr);
        ASSERT_NO_FATAL_FAILURE(dismissKeptList(program));
        ASSERT_TRUE(program.addMapping(mappings[0].localPort, mappings[0].address, mappings[0].remotePort));
        // The program has not been told to exit yet, so the list is written at the confirmation.
        // It holds the new mapping alone, as nothing could be read of the old list.
        EXPECT_EQ(raw("savedata").bytes, savedData({mappings[0]})) << "the list the user made since is lost";
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    }

    // Set in the dialog, the setting is the user's again and is written.
    seedRegistry("127.0.0.1", proxyPort, saved);
    // The first entry of unreadable, the user stored under the wrong type.
    setRaw(unreadable[0]);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr);
    HWND dialog = program.openFirstServer();
    ASSERT_NE(dialog, nullptr);
    // Filled beforehand, so that an empty text afterwards can only come from the field and not
    // from a call that wrote nothing.
    wchar_t shown[16] = L"not read";
    GetDlgItemTextW(dialog, IDC_SOCKS_USER, shown, 16);
    EXPECT_STREQ(shown, L"") << "an unreadable user reads as the default, none";
    SetDlgItemTextW(dialog, IDC_SOCKS_USER, L"bob");
    ASSERT_TRUE(program.confirmServer(dialog));
    // Confirming the dialog replaces the unreadable value at once, under the right type, before
    // Exit.
    EXPECT_EQ(raw("socks_user").type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw("socks_user").bytes, wideText(L"bob"));
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

// The ids the focus goes through, in the program, as Tab is pressed once for each after the first.
std::vector<int> tabOrder(const Program& program, std::size_t steps)
{
    std::vector<int> visited;
    // A round notes the control that has the focus, presses Tab, and waits until the focus has
    // moved. A caller that asks for one step more than there are stops sees the first id again at
    // the end, which proves that the order closes into a ring.
    for (std::size_t step = 0; step < steps; ++step) {
        HWND focus = program.focus();
        visited.push_back(GetDlgCtrlID(focus));
        PostMessageA(focus, WM_KEYDOWN, VK_TAB, 0);
        // The result is not looked at: if the focus stays where it is, the same id is noted twice
        // and the caller's comparison fails.
        waitUntil([&] { return program.focus() != focus; }, 5000);
    }
    return visited;
}

bool gone(HWND dialog)
{
    return waitUntil([&] { return !IsWindow(dialog); });
}

// Goes through the connection dialog, the server's dialog and the About box with keys alone. For
// the first two it also compares the whole Tab order, so adding, removing or moving a control in
// them means changing the lists below.
TEST_F(ProgramTest, TheDialogsStartAtTheirFirstFieldAndGoByTabEnterAndEsc)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
    ASSERT_TRUE(waitUntil([&] { return program.listRows(1).size() == mappings.size(); }))
        << "the list never showed every mapping";

    HWND dialog = program.openDialog(IDC_ADD, "Connection settings");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(waitUntil([&] { return program.focus() == GetDlgItem(dialog, IDC_LOCAL_PORT); }))
        << "the focus is not in the first field";
    // Eleven steps for ten stops, so the eleventh has to be the first field again. If Tab skipped
    // a control or strayed outside the dialog, the lists would differ.
    EXPECT_EQ(tabOrder(program, 11),
              (std::vector<int>{IDC_LOCAL_PORT, IDC_ADDRESS, IDC_PORT, IDC_MAPPING_NAME, IDC_MAPPING_SERVER, IDC_IDLE_MINUTES,
                                IDC_MOST_CLIENTS, IDC_FORWARD, IDOK, IDCANCEL, IDC_LOCAL_PORT}));
    // An entry is made before Esc so that there is something to throw away; the number of rows
    // then shows that it was not taken.
    SetDlgItemTextA(dialog, IDC_ADDRESS, "esc.test");
    PostMessageA(program.focus(), WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(gone(dialog)) << "Esc did not cancel";
    EXPECT_EQ(program.listRows(1).size(), mappings.size()) << "Esc added a mapping";

    dialog = program.openDialog(IDC_ADD, "Connection settings");
    ASSERT_NE(dialog, nullptr);
    const std::uint16_t added = freeLoopbackPort();
    SetDlgItemTextA(dialog, IDC_LOCAL_PORT, std::to_string(added).c_str());
    SetDlgItemTextA(dialog, IDC_ADDRESS, "127.0.0.1");
    SetDlgItemTextA(dialog, IDC_PORT, std::to_string(echo->port()).c_str());
    // Posting to a null window would put the key into the test's own message queue, and the
    // program would never see it. So the test first waits until a window of the program has the
    // focus.
    ASSERT_TRUE(waitUntil([&] { return program.focus() != nullptr; })) << "no window of the program took the focus";
    PostMessageA(program.focus(), WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(gone(dialog)) << "Enter did not press OK";
    EXPECT_TRUE(waitUntil([&] { return acceptsConnections(added); }, 30000)) << "Enter did not add the mapping";

    dialog = program.openFirstServer();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(waitUntil([&] { return program.focus() == GetDlgItem(dialog, IDC_SERVER_NAME); }))
        << "the focus is not in the first field";
    EXPECT_EQ(tabOrder(program, 12),
              (std::vector<int>{IDC_SERVER_NAME, IDC_SERVER_KIND, IDC_ADDRESS, IDC_PORT, IDC_SOCKS_USER, IDC_SOCKS_PASSWORD, IDC_REMOTE_DNS,
                                IDC_READY_CONNECTION, IDC_TEST_SERVER, IDOK, IDCANCEL, IDC_SERVER_NAME}));
    // The server's dialog was opened from the list of servers. Esc closes the inner dialog and
    // leaves the list open, which then needs an Esc of its own.
    PostMessageA(program.focus(), WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(gone(dialog)) << "Esc did not cancel";
    dialog = program.waitForDialog("Servers");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(waitUntil([&] { return program.focus() != nullptr; })) << "the list took no focus back";
    PostMessageA(program.focus(), WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(gone(dialog)) << "Esc did not cancel the list";

    PostMessageA(program.mainWindow(), WM_COMMAND, IDM_ABOUT, 0);
    dialog = program.waitForDialog("About..");
    ASSERT_NE(dialog, nullptr);
    PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(gone(dialog)) << "Esc did not close the About box";

    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

// The program's popup menu once it shows; null when none showed within the limit.
HWND openMenu(const Program& program)
{
    HWND menu = nullptr;
    // The assignment is part of the condition, so menu holds the handle that ended the wait, or
    // null if the time ran out.
    waitUntil([&] { return (menu = shownMenuOf(program.id())) != nullptr; });
    return menu;
}

// Chooses an item of the open menu by its accelerator, as a user may: unlike the arrow keys, it
// does not depend on which item the mouse pointer, wherever it is, has lit up meanwhile.
void chooseFromMenu(const Program& program, char accelerator)
{
    // An open menu reads the messages of the whole thread, so a character posted to the main
    // window reaches the menu as if it had been typed.
    PostMessageA(program.mainWindow(), WM_CHAR, static_cast<WPARAM>(accelerator), 0);
}

POINT middleOf(const RECT& row)
{
    // A point 20 pixels in from the left edge and halfway down: a row from 40 to 58 gives the
    // height 49.
    return {row.left + 20, (row.top + row.bottom) / 2};
}

// Regression: the main window ignored Delete, Enter and Tab, double- and right-clicks on a row did
// nothing, and Modify and Delete stayed enabled with no row selected.
TEST_F(ProgramTest, TheMainWindowWorksFromTheKeyboardAndTheMouse)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the window did not show";
    ASSERT_TRUE(waitUntil([&] { return program.listRows(1).size() == mappings.size(); }))
        << "the list never showed every mapping";
    HWND listView = GetDlgItem(window, IDC_MAPPING_LIST);
    // Asks the button's window itself, at every call anew, so that it can be used inside the
    // waits.
    auto enabled = [&](int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; };

    EXPECT_FALSE(enabled(IDC_MODIFY)) << "Modify is not greyed without a selection";
    EXPECT_FALSE(enabled(IDC_DELETE)) << "Delete is not greyed without a selection";
    // A click on a row selects it and gives the list the focus.
    ASSERT_TRUE(postClick(listView, middleOf(program.rowRect(1))));
    EXPECT_TRUE(waitUntil([&] { return enabled(IDC_MODIFY) && enabled(IDC_DELETE); }))
        << "still greyed with a row selected";
    ASSERT_TRUE(waitUntil([&] { return program.focus() == listView; })) << "the click gave the list no focus";
    // Needs the row selected above: Tab passes over disabled buttons, so Modify and Delete would
    // be missing from the order without a selection. Thirteen steps go through the twelve stops
    // and back to the list.
    EXPECT_EQ(tabOrder(program, 13),
              (std::vector<int>{IDC_MAPPING_LIST, IDC_ADD, IDC_MODIFY, IDC_DELETE, IDC_SOCKS_SERVER, IDC_SETTINGS,
                                IDC_EVENTS, IDC_CONNECTIONS, IDC_EXPORT, IDC_IMPORT, IDOK, IDCANCEL, IDC_MAPPING_LIST}));
    // Esc must not close the main window. This is checked further down, once other keys have been
    // handled after it.
    PostMessageA(listView, WM_KEYDOWN, VK_ESCAPE, 0);

    // The menus come first, before any dialog has opened: under Wine, the X server's word that a
    // closed dialog's window lost the focus can come late, and Wine then cancels whatever mode
    // the main window is in, a menu just opened by the next right-click among them. A right-click
    // on a row: its menu, "Modify.." and "Delete".
    clickWithTheMouse(listView, middleOf(program.rowRect(0)), MouseButton::right);
    ASSERT_NE(openMenu(program), nullptr) << "the right-click opened no menu";
    // This takes mapping 0 out, so from here on row 0 is mapping 1 and row 1 is mapping 2. The
    // comparisons below count on that shift.
    chooseFromMenu(program, 'd');
    EXPECT_TRUE(waitUntil([&] { return !acceptsConnections(mappings[0].localPort); }))
        << "Delete from the row's menu left the listener open";
    EXPECT_EQ(program.listRows(1).size(), mappings.size() - 1) << "Delete from the row's menu deleted no row";

    // On empty space: "Add..".
    RECT inside;
    GetClientRect(listView, &inside);
    // Five pixels above the lower edge of the list, well below its two remaining rows, so the
    // click falls on no row.
    clickWithTheMouse(listView, {30, inside.bottom - 5}, MouseButton::right);
    ASSERT_NE(openMenu(program), nullptr) << "the right-click on empty space opened no menu";
    chooseFromMenu(program, 'a');
    HWND dialog = program.waitForDialog("Connection settings");
    ASSERT_NE(dialog, nullptr) << "Add.. from the menu opened nothing";
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(gone(dialog));

    // Enter on the row opens Modify for it.
    ASSERT_TRUE(program.selectRow(0));
    PostMessageA(listView, WM_KEYDOWN, VK_RETURN, 0);
    dialog = program.waitForDialog("Connection settings");
    ASSERT_NE(dialog, nullptr) << "Enter opened nothing";
    char local[16] = "";
    GetDlgItemTextA(dialog, IDC_LOCAL_PORT, local, sizeof local);
    // Row 0 shows mapping 1 since the first deletion, so its local port must be in the dialog.
    EXPECT_EQ(std::string(local), std::to_string(mappings[1].localPort));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(gone(dialog));
    EXPECT_TRUE(IsWindowVisible(window)) << "Esc or Enter closed the main window";

    // A double-click on another row opens Modify for that one.
    ASSERT_TRUE(postDoubleClick(listView, middleOf(program.rowRect(1))));
    dialog = program.waitForDialog("Connection settings");
    ASSERT_NE(dialog, nullptr) << "the double-click opened nothing";
    GetDlgItemTextA(dialog, IDC_LOCAL_PORT, local, sizeof local);
    EXPECT_EQ(std::string(local), std::to_string(mappings[2].localPort));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(gone(dialog));

    // The Delete key deletes the selected row as the button does.
    ASSERT_TRUE(program.selectRow(1));
    PostMessageA(listView, WM_KEYDOWN, VK_DELETE, 0);
    // The second deletion, which leaves one row of the three.
    EXPECT_TRUE(waitUntil([&] { return program.listRows(1).size() == mappings.size() - 2; }))
        << "the Delete key deleted nothing";
    EXPECT_FALSE(acceptsConnections(mappings[2].localPort));
    // The selected row is gone and no other takes over the selection, so both buttons must go back
    // to being disabled.
    EXPECT_TRUE(waitUntil([&] { return !enabled(IDC_MODIFY) && !enabled(IDC_DELETE); }))
        << "Modify and Delete are not greyed once the selected row went";

    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    // Of the mappings 0, 1 and 2, the menu deleted the first and the Delete key the last, so the
    // middle one is left.
    expectRegistryHolds("127.0.0.1", proxyPort, savedData({mappings[1]}));
}

HWND eventsWindowOf(const Program& program)
{
    HWND found = nullptr;
    // #32770 is the class that Windows gives its dialogs; the process id keeps windows of other
    // programs out. The handle is kept by the assignment within the wait.
    waitUntil([&] { return (found = findWindowOf(program.id(), "#32770", "Recent events")) != nullptr; });
    return found;
}

// Regression: a port that another program held stayed closed until the user pressed Modify and
// OK, and nothing said why.
TEST_F(ProgramTest, ATakenPortIsSaidInRecentEventsAndComesBackByItselfOnceFreed)
{
    // The test takes the port before the program starts, so that the program's first attempt to
    // listen on it has to fail.
    Socket holder = holdPort(mappings[0].localPort);
    ASSERT_TRUE(holder.valid());
    seedRegistry("127.0.0.1", proxyPort, saved);
    Program program(QUILLOR_EXE_PATH);
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    const std::string taken = "Port " + std::to_string(mappings[0].localPort) + ": another program is using this port.";

    // From the tray menu.
    PostMessageA(window, WM_COMMAND, IDM_RECENT_EVENTS, 0);
    HWND events = eventsWindowOf(program);
    ASSERT_NE(events, nullptr) << "Recent events.. in the tray menu opened no window";
    HWND list = GetDlgItem(events, IDC_EVENT_LIST);
    std::vector<std::vector<std::string>> rows;
    // The rows are read anew at every attempt and stay in rows, so the lines below work on the
    // reading that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return !(rows = program.rowsOf(list, 2)).empty(); })) << "the list is empty";
    // The newest event stands first: here the failure, and further down, once the port is free,
    // the listening at the same place.
    EXPECT_EQ(rows[0][1], taken);
    EXPECT_EQ(rows[0][0].size(), 8u) << "the time is not HH:MM:SS";

    // Copy: every line, as time<TAB>event and CRLF.
    emptyClipboard();
    PostMessageA(events, WM_COMMAND, IDC_COPY_EVENTS, 0);
    std::wstring copied;
    EXPECT_TRUE(waitUntil([&] { return !(copied = clipboardText()).empty(); })) << "Copy put nothing on the clipboard";
    std::string expected;
    for (const auto& row : rows)
        expected += row[0] + "\t" + row[1] + "\r\n";
    EXPECT_EQ(copied, std::wstring(expected.begin(), expected.end()));

    // Esc closes it; the button opens it again.
    PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(events); })) << "Esc did not close Recent events";
    // The window is opened a second time by the other way in, and its list has to be looked up
    // again, because the old handles went with the closed window.
    PostMessageA(window, WM_COMMAND, IDC_EVENTS, 0);
    events = eventsWindowOf(program);
    ASSERT_NE(events, nullptr) << "the Events.. button opened no window";
    list = GetDlgItem(events, IDC_EVENT_LIST);

    // Freed, the port is listened on again within the retry's ten seconds, and the list says so.
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return acceptsConnections(mappings[0].localPort); }, 30000))
        << "the freed port did not come back by itself";
    const std::string listening = "Port " + std::to_string(mappings[0].localPort) + ": listening.";
    EXPECT_TRUE(waitUntil([&] {
        rows = program.rowsOf(list, 2);
        return !rows.empty() && rows[0][1] == listening;
    })) << "the list does not say it listens again";
    PostMessageA(events, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(events); })) << "Close did not close Recent events";
    program.exit();
    EXPECT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}


// Regression: a restart right after traffic said another program held the port, while only
// Quillor's own end of its last connection was closing there, and listened 80 s later.
TEST_F(ProgramTest, APortItsOwnLastConnectionLeftClosingListensAgainAtARestart)
{
    seedRegistry("127.0.0.1", proxyPort, saved);
    const std::uint16_t port = mappings[0].localPort;
    // Declared outside the block so that the client outlives the program. If the client closed
    // first, its end would be the one left waiting, and the local port would not be in the state
    // under test.
    Socket client;
    {
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "the main window did not appear within 30 s";
        client = connectLoopback(port);
        ASSERT_TRUE(client.valid());
        const std::string message = "before the restart";
        std::string echoed(message.size(), '\0');
        ASSERT_TRUE(sendAll(client.get(), message.data(), message.size()));
        // A full round trip makes sure that the connection is really established through the
        // program before it exits.
        ASSERT_TRUE(receiveExactly(client.get(), echoed.data(), echoed.size()));
        // Quillor ends first, so its end of the connection is the one left closing on the port.
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
        // The client sees the program's end of the connection close before it closes its own,
        // which settles who ended first.
        EXPECT_TRUE(endsWithoutData(client.get())) << "the connection did not end with the program";
        client.reset();
    }
    Program program(QUILLOR_EXE_PATH);
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
    ULONGLONG started = GetTickCount64();
    // A short bound on purpose: a closed connection can keep its port occupied for much longer, so
    // a program that had to wait for that would not make it in 2 seconds.
    bool listens = waitUntil([&] { return acceptsConnections(port); }, 2000);
    std::printf("port %u listened %llu ms after the window\n", static_cast<unsigned>(port),
                static_cast<unsigned long long>(GetTickCount64() - started));
    EXPECT_TRUE(listens) << "the port did not listen within 2 s of the restart";
    EXPECT_TRUE(forwardsThrough(port, "after the restart"));
    program.exit();
    EXPECT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

// Whether the port takes no client now, waited for; prints how long the switch took.
bool refusesSoon(std::uint16_t port)
{
    ULONGLONG start = GetTickCount64();
    // Each attempt is a connection of its own, so the port counts as closed as soon as one attempt
    // is refused.
    bool refused = waitUntil([&] { return !acceptsConnections(port); });
    std::printf("port %u refused clients %llu ms after the switch\n", static_cast<unsigned>(port),
                static_cast<unsigned long long>(GetTickCount64() - start));
    return refused;
}

// Regression: to stop a mapping for an hour the user had to delete it and type it again later.
TEST_F(ProgramTest, AMappingSwitchedFromTheListSpaceTheDialogAndTheTrayClosesAndOpensItsPortAndTheSwitchSurvivesAKill)
{
    const std::uint16_t port = mappings[0].localPort;
    seedRegistry("127.0.0.1", proxyPort, savedData({mappings[0]}));
    // A start that the next steps can rely on: the clicks need a visible window and the check box
    // needs its row, so both are waited for. The fatal assertions end this function, not the test
    // that calls it.
    auto start = [&](Program& program) {
        HWND window = program.waitForMainWindow();
        ASSERT_NE(window, nullptr) << "the main window did not appear within 30 s";
        PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
        ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE && program.listRows(1).size() == 1; }))
            << "the window did not show its row";
    };
    const std::wstring name = L"\u6570\u636e\u5e93 \u2013 prod";
    {
        Program program(QUILLOR_EXE_PATH);
        start(program);
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(port); }, 30000))
            << "no listener took clients on the local port";
        // Opened before the switch goes off. Switching off must close the port to new clients
        // while this connection goes on.
        Socket live = connectLoopback(port);
        char answer[3];
        ASSERT_TRUE(sendAll(live.get(), "abc", 3) && receiveExactly(live.get(), answer, 3));

        // The list's check box.
        ASSERT_TRUE(postClick(GetDlgItem(program.mainWindow(), IDC_MAPPING_LIST), program.checkBoxOf(0)));
        EXPECT_TRUE(refusesSoon(port)) << "clearing the box left the port open";
        EXPECT_TRUE(waitUntil([&] { return !program.rowChecked(0); })) << "the row's check box was never cleared";
        // New clients are refused by now, yet the connection made before still has to carry data
        // both ways.
        ASSERT_TRUE(sendAll(live.get(), "def", 3));
        EXPECT_TRUE(receiveExactly(live.get(), answer, 3)) << "the open connection ended with the switch";
        // Ended by force, so the cleared box must have been saved when it was clicked; the next
        // start reads it back.
        ASSERT_TRUE(program.kill());
    }
    {
        Program program(QUILLOR_EXE_PATH);
        start(program);
        EXPECT_FALSE(program.rowChecked(0)) << "the switch did not survive the kill";
        EXPECT_FALSE(acceptsConnections(port));

        // Space on the selected row.
        ASSERT_TRUE(program.selectRow(0));
        // Space is pressed and released on the selected row. The mapping was off, so this has to
        // turn it on.
        PostMessageA(GetDlgItem(program.mainWindow(), IDC_MAPPING_LIST), WM_KEYDOWN, VK_SPACE, 0);
        PostMessageA(GetDlgItem(program.mainWindow(), IDC_MAPPING_LIST), WM_KEYUP, VK_SPACE, 0);
        EXPECT_TRUE(waitUntil([&] { return acceptsConnections(port); })) << "Space did not open the port";
        EXPECT_TRUE(forwardsThrough(port, "on again, from the keyboard"));

        // The dialog's "Forward this port", with a name in any language beside it.
        ASSERT_TRUE(program.selectRow(0));
        HWND dialog = program.openDialog(IDC_MODIFY, "Connection settings");
        ASSERT_NE(dialog, nullptr);
        // Clears the box and sets the name in one dialog, so a single OK has to apply both.
        SendDlgItemMessageA(dialog, IDC_FORWARD, BM_SETCHECK, BST_UNCHECKED, 0);
        SetDlgItemTextW(dialog, IDC_MAPPING_NAME, name.c_str());
        ASSERT_TRUE(Program::confirm(dialog));
        EXPECT_TRUE(refusesSoon(port)) << "the dialog's switch left the port open";

        // The tray menu's item.
        PostMessageA(program.mainWindow(), WM_COMMAND, IDM_MAPPING_FIRST, 0);
        EXPECT_TRUE(waitUntil([&] { return acceptsConnections(port); })) << "the tray menu did not open the port";
        EXPECT_TRUE(forwardsThrough(port, "on again, from the tray"));
        ASSERT_TRUE(program.kill());
    }
    Program program(QUILLOR_EXE_PATH);
    start(program);
    EXPECT_TRUE(program.rowChecked(0));
    EXPECT_TRUE(waitUntil([&] { return acceptsConnections(port); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_EQ(program.cellText(0, nameColumn), name) << "the name did not come back as it was typed";
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    DWORD type = 0;
    // Neither the name given to the mapping nor the switching back and forth may show in savedata:
    // its bytes must be those of the mapping's address and ports, as they were seeded.
    EXPECT_EQ(SettingsKey(false).get("savedata", type), savedData({mappings[0]}))
        << "an earlier build would not read the mapping as it was";
}

// A host name of the given length, in labels of at most 63 characters that a resolver takes.
std::string hostNameOf(std::size_t length, char letter)
{
    std::string name;
    // A label has up to 60 letters, and from the second on the dot is counted in. For 200 the name
    // grows to 60, 121 and 182, and a last label of 17 letters behind its dot makes it 200.
    while (name.size() < length)
        name += (name.empty() ? "" : ".") + std::string(std::min<std::size_t>(60, length - name.size() - !name.empty()), letter);
    return name;
}

void putOnClipboard(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // SetClipboardData asks for movable memory, and the text needs room for its terminating zero.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    // From here on the memory belongs to the clipboard, so it is not freed in this function.
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

// Regression: a 43-character host name was cut to 29 and saved, and the mapping went to another host.
TEST_F(ProgramTest, AHostNameOf200CharactersTypedOrPastedIsKeptWholeAndGoesWholeToTheServer)
{
    SocksScript script;
    script.relayTo = echo->port();
    ScriptedSocksServer server(script);
    seedRegistry("127.0.0.1", server.port(), {});
    // With remote DNS on, the name goes to the server as it is and does not have to be resolved on
    // this computer, where it does not exist.
    DWORD on = 1;
    SettingsKey(true).set("remote_dns", REG_DWORD, &on, sizeof on);
    // Different letters, so that the two names cannot be mistaken for each other in the list or at
    // the server.
    const std::string typed = hostNameOf(200, 't'), pasted = hostNameOf(200, 'p');
    ASSERT_EQ(typed.size(), 200u);
    const std::uint16_t typedPort = freeLoopbackPort(), pastedPort = freeLoopbackPort();
    {
        Program program(QUILLOR_EXE_PATH);
        ASSERT_NE(program.waitForMainWindow(), nullptr);
        HWND dialog = program.openDialog(IDC_ADD, "Connection settings");
        ASSERT_NE(dialog, nullptr);
        SetDlgItemTextA(dialog, IDC_LOCAL_PORT, std::to_string(typedPort).c_str());
        // One name comes in character by character and the other through the clipboard, because a
        // limit on a field's length can act differently on the two.
        typeInto(GetDlgItem(dialog, IDC_ADDRESS), std::wstring(typed.begin(), typed.end()));
        SetDlgItemTextA(dialog, IDC_PORT, "80");
        ASSERT_TRUE(Program::confirm(dialog)) << "the typed name was refused";

        dialog = program.openDialog(IDC_ADD, "Connection settings");
        ASSERT_NE(dialog, nullptr);
        SetDlgItemTextA(dialog, IDC_LOCAL_PORT, std::to_string(pastedPort).c_str());
        putOnClipboard(std::wstring(pasted.begin(), pasted.end()));
        PostMessageA(GetDlgItem(dialog, IDC_ADDRESS), WM_PASTE, 0, 0);
        SetDlgItemTextA(dialog, IDC_PORT, "81");
        ASSERT_TRUE(Program::confirm(dialog)) << "the pasted name was refused";
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    }
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return program.listRows(2).size() == 2; })) << "the list never showed every mapping";
    // The rows come from a new start, so both names have been through the registry as well as
    // through the dialog.
    EXPECT_EQ(program.listRows(2)[0][1], typed);
    EXPECT_EQ(program.listRows(2)[1][1], pasted);
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(typedPort); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_TRUE(forwardsThrough(typedPort, "to a long name"));
    // Has to be a fatal check, as back() on an empty list is undefined.
    ASSERT_FALSE(server.connectRequests().empty());
    // Version 5, command 1 for connect, a reserved 0, address type 3 for a name, and the name's
    // length of 200. The name follows, then the port with its high byte first, 0 and 80.
    std::vector<std::uint8_t> expected = {5, 1, 0, 3, 200};
    expected.insert(expected.end(), typed.begin(), typed.end());
    expected.insert(expected.end(), {0, 80});
    EXPECT_EQ(server.connectRequests().back(), expected) << hex(server.connectRequests().back());
    program.exit();
    ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
}

}  // namespace
