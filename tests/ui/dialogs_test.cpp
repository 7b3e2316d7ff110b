// The settings dialogs and the About box, driven by messages from a second thread.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/running_mappings.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "persistence/sign_in_start.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "tests/support/mapping_value.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/running_program.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/dialogs.h"
#include "ui/string_table.h"
#include "ui/traffic_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

class DialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        // The settings dialog's OK saves at once, into a registry that starts as a first start's.
        deleteSettingsKey();
        // What a first start hands the engine; the program's own settings start there too.
        running.applySettings(SettingsValue{});
    }

    void TearDown() override { deleteSettingsKey(); }

    // As "Modify.." runs it: OK moves the mapping to what the fields hold.
    INT_PTR runConnection(const PortMapping& mapping)
    {
        int row = 0;
        while (running.getMapping(row) != &mapping)
            ++row;
        MappingEdit edit{MappingValue{}, [this, row](const MappingValue& value) {
                             running.changeMapping(row, value);
                             return Verdict{};
                         }};
        running.valueAt(row, edit.value);
        return runConnectionDialog(appInstance, nullptr, edit);
    }

    // As "Socks server.." runs it, on the settings the program confirmed.
    INT_PTR runProxy()
    {
        SettingsEdit edit{settings.settings(), [this](const SettingsValue& value) {
                              return settings.confirmSettings(value);
                          }};
        return runProxyDialog(appInstance, nullptr, edit);
    }

    INT_PTR runAbout() { return runAboutDialog(appInstance, nullptr); }

    // Settings that the user confirmed before the test.
    void confirmedBefore(const std::function<void(SettingsValue&)>& change)
    {
        SettingsValue before = settings.settings();
        change(before);
        settings.confirmSettings(before);
    }

    void loggedInBefore(const char* user, const char* password)
    {
        confirmedBefore([&](SettingsValue& before) {
            copyCut(before.user, user);
            copyCut(before.password, password);
        });
    }

    // A mapping of the running list, listening on a free port.
    PortMapping* mappingOnFreePort(const char* address, std::uint16_t remotePort)
    {
        localPort = freeLoopbackPort();
        EXPECT_TRUE(running.addMapping(mappingValue(address, remotePort, localPort)));
        return running.getMapping(running.rowCount() - 1);
    }

    RunningMappings running;
    ConfirmedSettings settings{running};
    std::uint16_t localPort = 0;
};

// The ways to leave a settings dialog without OK.
enum class Dismissal { cancelButton, escapeKey, closeBox };

void dismiss(HWND dialog, Dismissal how)
{
    switch (how) {
    case Dismissal::cancelButton:
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        break;
    case Dismissal::escapeKey:
        PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case Dismissal::closeBox:
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

TEST_F(DialogsTest, ConnectionDialogShowsTheMapping)
{
    auto mapping = mappingOnFreePort("10.1.2.3", 40000);
    std::string address, local, remote;
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        address = itemText(dialog, IDC_ADDRESS);
        local = itemText(dialog, IDC_LOCAL_PORT);
        remote = itemText(dialog, IDC_PORT);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runConnection(*mapping), 0);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(address, "10.1.2.3");
    EXPECT_EQ(local, std::to_string(localPort));
    EXPECT_EQ(remote, "40000");
}

TEST_F(DialogsTest, ProxyDialogShowsAndStoresTheSettings)
{
    confirmedBefore([](SettingsValue& before) {
        copyCut(before.host, "proxy.test");
        before.port = 65535;
    });
    std::string host, port;
    DialogDriver reader("Socks server settings", [&](HWND dialog) {
        host = itemText(dialog, IDC_ADDRESS);
        port = itemText(dialog, IDC_PORT);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0);
    ASSERT_TRUE(reader.ran());
    EXPECT_EQ(host, "proxy.test");
    EXPECT_EQ(port, "65535");

    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        setItemText(dialog, IDC_PORT, "1080");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::HostText stored;
    proxySettings.copyHost(stored);
    EXPECT_STREQ(stored, "127.0.0.1");
    EXPECT_EQ(proxySettings.port.load(), 1080);
}

// Regression: an empty host was stored, and every connection then failed without a word.
TEST_F(DialogsTest, ProxyDialogRefusesAnEmptyHostAndStoresNothing)
{
    SaidAtField said;
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "");
        setItemText(dialog, IDC_PORT, "1080");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        flushDialog(dialog);
        said = saidAtField(dialog);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0) << "only Cancel ended it";
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(said.field, IDC_ADDRESS);
    EXPECT_EQ(said.text, stringTableText(appInstance, IDS_NAME_OR_ADDRESS));
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    EXPECT_STREQ(host, "socks");
    EXPECT_EQ(proxySettings.port.load(), 3080);
    EXPECT_FALSE(SettingsKey(false).exists()) << "a refused OK wrote the registry";
}

TEST_F(DialogsTest, OkWithAnUnchangedLocalPortKeepsTheListener)
{
    // The client let in to see the listener must not look up the default server's name.
    useProxy(freeLoopbackPort());
    auto mapping = mappingOnFreePort("127.0.0.1", 1);
    mapping->state->status = MappingStatus::Failed;
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.2");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runConnection(*mapping), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_STREQ(mapping->address(), "127.0.0.2");
    // A restart would have brought the status back to Idle.
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Failed);
    EXPECT_TRUE(acceptsConnections(localPort));
}

TEST_F(DialogsTest, OkWithANewLocalPortRestartsTheListenerThere)
{
    // The client let in to see the listener must not look up the default server's name.
    useProxy(freeLoopbackPort());
    auto mapping = mappingOnFreePort("127.0.0.1", 1);
    std::uint16_t oldPort = localPort;
    mapping->state->status = MappingStatus::Failed;
    std::uint16_t newPort = freeLoopbackPort();
    std::string newText = std::to_string(newPort);
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        setItemText(dialog, IDC_LOCAL_PORT, newText.c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runConnection(*mapping), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(mapping->localPort(), newPort);
    EXPECT_EQ(mapping->state->status.load(), MappingStatus::Idle);
    EXPECT_TRUE(acceptsConnections(newPort));
    EXPECT_FALSE(acceptsConnections(oldPort));
}

TEST_F(DialogsTest, LeavingTheConnectionDialogWithoutOkChangesNothing)
{
    for (Dismissal how : {Dismissal::cancelButton, Dismissal::escapeKey, Dismissal::closeBox}) {
        auto mapping = mappingOnFreePort("127.0.0.1", 5);
        std::uint16_t port = localPort;
        DialogDriver driver("Connection settings", [&](HWND dialog) {
            setItemText(dialog, IDC_ADDRESS, "changed.test");
            setItemText(dialog, IDC_PORT, "99");
            setItemText(dialog, IDC_LOCAL_PORT, "1");
            dismiss(dialog, how);
        });
        EXPECT_EQ(runConnection(*mapping), 0) << static_cast<int>(how);
        ASSERT_TRUE(driver.ran());
        EXPECT_STREQ(mapping->address(), "127.0.0.1");
        EXPECT_EQ(mapping->remotePort(), 5);
        EXPECT_EQ(mapping->localPort(), port);
    }
}

// What a refused OK left on the screen, read while its reason showed.
struct RefusalSeen {
    SaidAtField said;
    bool openAfter = false;
    std::string typedAfter;
    HWND focusAfter = nullptr;
    HWND field = nullptr;
    std::wstring saidAfterTyping = L"not read";
};

// Types an address, presses OK, reads the reason that shows at the field and what the dialog
// holds, then types into the field, which takes the reason away.
void watchRefusal(HWND dialog, DWORD uiThread, int field, RefusalSeen& seen)
{
    setItemText(dialog, IDC_ADDRESS, "typed.test");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    if (!flushDialog(dialog))
        return;
    seen.said = saidAtField(dialog);
    seen.openAfter = IsWindowVisible(dialog) != FALSE;
    seen.typedAfter = itemText(dialog, IDC_ADDRESS);
    seen.focusAfter = focusOf(uiThread);
    seen.field = GetDlgItem(dialog, field);
    typeInto(seen.field, L"4");
    flushDialog(dialog);
    seen.saidAfterTyping = saidAtField(dialog).text;
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// The way a dialog's value can be refused at a field, as a port that cannot be used will be.
TEST_F(DialogsTest, ARefusedOkSaysWhyAtTheFieldAndKeepsTheDialogOpenWithWhatWasTyped)
{
    const std::wstring reason = L"Port 4242: refused for this test.";
    const struct {
        const char* caption;
        int templateId;
        DLGPROC procedure;
        int field;
    } dialogs[] = {
        {"Connection settings", IDD_CONNECTION, connectionDialogProc, IDC_LOCAL_PORT},
        {"Socks server settings", IDD_PROXY, proxyDialogProc, IDC_PORT},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.caption);
        int calls = 0;
        std::string handedAddress;
        auto refuse = [&](const auto& value) {
            ++calls;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, SettingsValue>)
                handedAddress = value.host;
            else
                handedAddress = value.address;
            return Verdict{false, d.field, reason};
        };
        MappingValue blank;
        blank.localPort = 1;
        blank.remotePort = 1;
        MappingEdit mapping{blank, refuse};
        SettingsEdit proxy{SettingsValue{}, refuse};
        LPARAM edit = d.templateId == IDD_PROXY ? reinterpret_cast<LPARAM>(&proxy) : reinterpret_cast<LPARAM>(&mapping);

        RefusalSeen seen;
        DWORD uiThread = GetCurrentThreadId();
        DialogDriver driver(d.caption, [&](HWND dialog) { watchRefusal(dialog, uiThread, d.field, seen); });
        EXPECT_EQ(DialogBoxParamW(appInstance, MAKEINTRESOURCEW(d.templateId), nullptr, d.procedure, edit), 0)
            << "only Cancel ended it";
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(seen.said.field, d.field) << "the reason is not at the field it is about";
        EXPECT_EQ(seen.said.text, reason);
        EXPECT_TRUE(seen.said.balloonShows) << "no balloon shows the reason";
        EXPECT_TRUE(seen.openAfter) << "the dialog closed on a refused OK";
        EXPECT_EQ(seen.typedAfter, "typed.test") << "what the user typed is gone";
        EXPECT_EQ(seen.focusAfter, seen.field) << "the focus is not at the field the reason is about";
        EXPECT_EQ(seen.saidAfterTyping, L"") << "the reason stayed after the field was edited";
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(handedAddress, "typed.test");
        EXPECT_EQ(mapping.value.address, "") << "a refused value was kept as the dialog's result";
        EXPECT_STREQ(proxy.value.host, "socks") << "a refused value was kept as the dialog's result";
    }
}

TEST_F(DialogsTest, LeavingTheProxyDialogWithoutOkChangesNothing)
{
    for (Dismissal how : {Dismissal::cancelButton, Dismissal::escapeKey, Dismissal::closeBox}) {
        DialogDriver driver("Socks server settings", [&](HWND dialog) {
            setItemText(dialog, IDC_ADDRESS, "changed.test");
            setItemText(dialog, IDC_PORT, "99");
            dismiss(dialog, how);
        });
        EXPECT_EQ(runProxy(), 0) << static_cast<int>(how);
        ASSERT_TRUE(driver.ran());
        ProxySettings::HostText host;
        proxySettings.copyHost(host);
        EXPECT_STREQ(host, "socks");
        EXPECT_EQ(proxySettings.port.load(), 3080);
    }
}

// Pastes the text over what the field holds, and presses OK.
void pasteAndOk(HWND dialog, int id, const std::string& text)
{
    HWND field = GetDlgItem(dialog, id);
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

// The reason said at the field for an OK that the dialog refuses.
SaidAtField refusalOf(HWND dialog, int id, const std::string& text)
{
    pasteAndOk(dialog, id, text);
    flushDialog(dialog);
    return saidAtField(dialog);
}

// A host name of DNS's longest, 253 characters, in labels of at most 63.
std::string longestHostName()
{
    return std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
}

// Regression: a host name pasted past 29 characters was cut, and the mapping then went to another host.
TEST_F(DialogsTest, ARemoteAddressOfDnssLongestIsTakenWholeAndALongerOneRefusedNotCut)
{
    auto mapping = mappingOnFreePort("127.0.0.1", 1);
    const std::string longest = longestHostName();
    SaidAtField tooLong;
    std::string shownAfter;
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        tooLong = refusalOf(dialog, IDC_ADDRESS, longest + "x");
        shownAfter = itemText(dialog, IDC_ADDRESS);
        pasteAndOk(dialog, IDC_ADDRESS, longest);
    });
    EXPECT_EQ(runConnection(*mapping), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(tooLong.field, IDC_ADDRESS);
    EXPECT_EQ(tooLong.text, stringTableText(appInstance, IDS_TEXT_TOO_LONG, 253u, 254u));
    EXPECT_EQ(shownAfter, longest + "x") << "the field cut what was pasted";
    EXPECT_EQ(std::string(mapping->address()), longest);
}

// Regression: the host field must take the whole 255 characters that the settings keep, and never cut more.
TEST_F(DialogsTest, SocksHostTakesAtMost255CharactersAndALongerOneIsRefusedNotCut)
{
    const std::string longest(255, 'h');
    SaidAtField tooLong;
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        tooLong = refusalOf(dialog, IDC_ADDRESS, longest + "tail");
        pasteAndOk(dialog, IDC_ADDRESS, longest);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(tooLong.field, IDC_ADDRESS);
    EXPECT_EQ(tooLong.text, stringTableText(appInstance, IDS_TEXT_TOO_LONG, 255u, 259u));
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    EXPECT_EQ(std::string(host), longest);
}

// Regression: Esc and the close box left the About box open.
TEST_F(DialogsTest, AboutBoxClosesWithOkEnterEscapeAndItsCloseBox)
{
    const struct {
        const char* how;
        std::function<void(HWND)> close;
    } ways[] = {
        {"OK", [](HWND dialog) {
             PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
         }},
        {"Enter", [](HWND dialog) { PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_RETURN, 0); }},
        {"Esc", [](HWND dialog) { PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"the close box", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        bool closed = false;
        DialogDriver driver("About..", [&](HWND dialog) {
            way.close(dialog);
            closed = waitUntil([&] { return !IsWindow(dialog); }, 5000);
        });
        EXPECT_EQ(runAbout(), 1);
        ASSERT_TRUE(driver.ran());
        EXPECT_TRUE(closed) << "it stayed open";
    }
}

TEST_F(DialogsTest, CentreWindowUsesTheWholeScreenAndRoundsTowardZero)
{
    HDC screen = GetDC(nullptr);
    int screenWidth = GetDeviceCaps(screen, HORZRES);
    int screenHeight = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(nullptr, screen);

    // As an 803 pixel window on an 800 pixel screen: (800 - 803) / 2 is -1.
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 7, screenWidth + 3, 100, nullptr, nullptr,
                                  appInstance, nullptr);
    ASSERT_NE(window, nullptr);
    RECT before;
    GetWindowRect(window, &before);
    ASSERT_EQ(before.right - before.left, screenWidth + 3);
    centreWindow(window);
    RECT after;
    GetWindowRect(window, &after);
    EXPECT_EQ(after.left, -1);
    EXPECT_EQ(after.top, (screenHeight - 100) / 2);
    EXPECT_EQ(after.right - after.left, screenWidth + 3);
    EXPECT_EQ(after.bottom - after.top, 100);

    MoveWindow(window, 0, 0, 201, 101, FALSE);
    centreWindow(window);
    GetWindowRect(window, &after);
    EXPECT_EQ(after.left, (screenWidth - 201) / 2);
    EXPECT_EQ(after.top, (screenHeight - 101) / 2);
    DestroyWindow(window);
}

bool checked(HWND dialog, int id)
{
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setChecked(HWND dialog, int id, bool on)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Types into the field as a user would: the field counts as changed.
void typeItemText(HWND dialog, int id, const char* text)
{
    setItemText(dialog, id, text);
    SendDlgItemMessageA(dialog, id, EM_SETMODIFY, TRUE, 0);
}

TEST_F(DialogsTest, ProxyDialogShowsTheLoginMaskedAndAppliesEveryLaterSetting)
{
    loggedInBefore("bob", "hunter2");
    std::string user, password;
    bool masked = false, lan = false, names = true;
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        user = itemText(dialog, IDC_SOCKS_USER);
        password = itemText(dialog, IDC_SOCKS_PASSWORD);
        masked = SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETPASSWORDCHAR, 0, 0) != 0;
        lan = checked(dialog, IDC_LAN_CLIENTS);
        names = checked(dialog, IDC_REMOTE_DNS);
        setItemText(dialog, IDC_SOCKS_USER, "carol");
        typeItemText(dialog, IDC_SOCKS_PASSWORD, "new pass");
        setChecked(dialog, IDC_LAN_CLIENTS, false);
        setChecked(dialog, IDC_REMOTE_DNS, true);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(user, "bob");
    EXPECT_NE(password, "hunter2") << "the password is never put back into a window";
    EXPECT_FALSE(password.empty()) << "a set password shows as one";
    EXPECT_TRUE(masked);
    EXPECT_TRUE(lan);
    EXPECT_FALSE(names);

    ProxySettings::LoginText newUser, newPassword;
    proxySettings.copyLogin(newUser, newPassword);
    EXPECT_STREQ(newUser, "carol");
    EXPECT_STREQ(newPassword, "new pass");
    EXPECT_FALSE(running.lanClientsAllowed());
    EXPECT_TRUE(proxySettings.remoteNames.load());
}

TEST_F(DialogsTest, OkWithThePasswordFieldUntouchedKeepsThePassword)
{
    loggedInBefore("bob", "hunter2");
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "proxy.test");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "bob");
    EXPECT_STREQ(password, "hunter2");
}

// Regression: turning the login off by emptying User kept the password, to come back with a user.
TEST_F(DialogsTest, EmptyingTheUserTurnsTheLoginOffAndForgetsThePassword)
{
    loggedInBefore("bob", "hunter2");
    DialogDriver empty("Socks server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_SOCKS_USER, "");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(empty.ran());
    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(password, "");
    EXPECT_STREQ(settings.settings().password, "") << "the program kept the secret of a login that is gone";

    // A user typed again, with the password field left as it shows, logs in with no password.
    std::string shownPassword = "not read";
    DialogDriver again("Socks server settings", [&](HWND dialog) {
        shownPassword = itemText(dialog, IDC_SOCKS_PASSWORD);
        setItemText(dialog, IDC_SOCKS_USER, "bob");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(again.ran());
    EXPECT_EQ(shownPassword, "") << "the field still stands for a password";
    proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "bob");
    EXPECT_STREQ(password, "");
}

TEST_F(DialogsTest, StartAtSignInShowsTheRunValueWhoeverWroteItAndWritesOrRemovesIt)
{
    // As the installer writes it.
    writeSignInValue("\"C:\\users\\someone\\AppData\\Local\\Programs\\Quillor\\Quillor.exe\"");
    bool shown = false;
    DialogDriver untick("Socks server settings", [&](HWND dialog) {
        shown = checked(dialog, IDC_START_AT_SIGN_IN);
        setChecked(dialog, IDC_START_AT_SIGN_IN, false);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(untick.ran());
    EXPECT_TRUE(shown);
    EXPECT_EQ(signInValue(), "") << "unticked, the value goes";

    DialogDriver tick("Socks server settings", [&](HWND dialog) {
        shown = checked(dialog, IDC_START_AT_SIGN_IN);
        setChecked(dialog, IDC_START_AT_SIGN_IN, true);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(tick.ran());
    EXPECT_FALSE(shown);
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_EQ(signInValue(), std::string("\"") + path + "\"") << "the running program, quoted";

    DialogDriver cancel("Socks server settings", [&](HWND dialog) {
        setChecked(dialog, IDC_START_AT_SIGN_IN, false);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0);
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(signInValue(), std::string("\"") + path + "\"") << "Cancel changes nothing";
    setStartAtSignIn(false);
}

}  // namespace

namespace {

// A dialog run on a value that OK hands to a recorder; each field holds a sensible entry except
// the one under test.
class DialogEntries : public DialogsTest {
protected:
    struct Outcome {
        INT_PTR result = -1;
        SaidAtField said;
        std::wstring shownAfter;
        HWND focus = nullptr;
        HWND field = nullptr;
        int confirms = 0;
    };

    Outcome okWith(int templateId, int id, const std::wstring& typed)
    {
        Outcome outcome;
        DWORD uiThread = GetCurrentThreadId();
        DialogDriver driver(templateId == IDD_PROXY ? "Socks server settings" : "Connection settings", [&](HWND dialog) {
            if (templateId == IDD_PROXY) {
                setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
                setItemText(dialog, IDC_PORT, "1080");
            } else {
                setItemText(dialog, IDC_LOCAL_PORT, "4000");
                setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
                setItemText(dialog, IDC_PORT, "80");
            }
            setWideItemText(dialog, id, typed);
            // Sent, so that once it returns the dialog has taken the entry and is ending, or has
            // refused it.
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            if (!IsWindowVisible(dialog) || !flushDialog(dialog))
                return;
            outcome.said = saidAtField(dialog);
            outcome.shownAfter = wideItemText(dialog, id);
            outcome.focus = focusOf(uiThread);
            outcome.field = GetDlgItem(dialog, id);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        if (templateId == IDD_PROXY) {
            SettingsEdit edit{SettingsValue{}, [&](const SettingsValue& value) {
                                  ++outcome.confirms;
                                  handedSettings = value;
                                  return Verdict{};
                              }};
            outcome.result = runProxyDialog(appInstance, nullptr, edit);
        } else {
            MappingEdit edit{MappingValue{}, [&](const MappingValue& value) {
                                 ++outcome.confirms;
                                 handedMapping = value;
                                 return Verdict{};
                             }};
            outcome.result = runConnectionDialog(appInstance, nullptr, edit);
        }
        EXPECT_TRUE(driver.ran());
        return outcome;
    }

    void expectRefused(const Outcome& outcome, int id, const std::wstring& typed, UINT reason)
    {
        EXPECT_EQ(outcome.result, 0) << "the dialog ended on a refused OK";
        EXPECT_EQ(outcome.confirms, 0) << "a refused entry was handed on";
        EXPECT_EQ(outcome.said.field, id);
        EXPECT_EQ(outcome.said.text, stringTableText(appInstance, reason));
        EXPECT_TRUE(outcome.said.balloonShows);
        EXPECT_EQ(outcome.shownAfter, typed) << "what the user typed is gone";
        EXPECT_EQ(outcome.focus, outcome.field);
    }

    MappingValue handedMapping;
    SettingsValue handedSettings;
};

struct PortField {
    int templateId;
    int id;
    const char* name;
};

constexpr PortField portFields[] = {
    {IDD_CONNECTION, IDC_LOCAL_PORT, "local port"},
    {IDD_CONNECTION, IDC_PORT, "remote port"},
    {IDD_PROXY, IDC_PORT, "SOCKS server port"},
};

struct PortEntry {
    const wchar_t* typed;
    // 0: refused.
    std::uint16_t port;
};

// Regression: each of the refused ones became port 0, 4464 or 65531, a port nobody typed; and a
// port pasted with spaces around it was refused.
constexpr PortEntry portEntries[] = {
    {L"letters", 0}, {L"", 0}, {L"0", 0}, {L"1", 1}, {L"65535", 65535}, {L"65536", 0}, {L"70000", 0}, {L"-5", 0},
    {L" 8080 ", 8080}, {L"  443", 443}, {L"80 80", 0}, {L"   ", 0}, {L"\t8080", 0},
};

INT_PTR CALLBACK doNothing(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// A dialog made from the template alone, with a procedure that does nothing; the connections
// window's graph is a control of the program's own.
HWND templateOnly(int templateId)
{
    registerTrafficGraph(appInstance);
    return CreateDialogParamW(appInstance, MAKEINTRESOURCEW(templateId), nullptr, doNothing, 0);
}

TEST_F(DialogEntries, PortFieldsTakeDigitsOnlyAndANumberFrom1To65535)
{
    for (const PortField& field : portFields) {
        HWND dialog = templateOnly(field.templateId);
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, field.id), GWL_STYLE) & ES_NUMBER)
            << field.name << " takes more than digits from the keyboard";
        DestroyWindow(dialog);
        for (const PortEntry& entry : portEntries) {
            SCOPED_TRACE(std::string(field.name) + " \"" + std::string(entry.typed, entry.typed + wcslen(entry.typed)) + "\"");
            Outcome outcome = okWith(field.templateId, field.id, entry.typed);
            if (entry.port == 0) {
                expectRefused(outcome, field.id, entry.typed, IDS_PORT_NUMBER);
                continue;
            }
            EXPECT_EQ(outcome.result, 1);
            std::uint16_t handed = field.templateId == IDD_PROXY ? handedSettings.port
                                   : field.id == IDC_LOCAL_PORT  ? handedMapping.localPort
                                                                 : handedMapping.remotePort;
            EXPECT_EQ(handed, entry.port);
        }
    }
}

struct NameEntry {
    const wchar_t* typed;
    // 0: taken as it is.
    UINT refusal;
};

// Regression: an empty remote address was taken, and the mapping was gone after the next Exit.
// Each fits the remote address's limit.
constexpr NameEntry nameEntries[] = {
    {L"", IDS_NAME_OR_ADDRESS},
    {L"   ", IDS_NAME_OR_ADDRESS},
    {L"two words", IDS_NAME_OR_ADDRESS},
    {L"jos\u00e9.example", IDS_NAME_NOT_ASCII},
    {L"\u043f\u0440\u043e\u043a\u0441\u0438.test", IDS_NAME_NOT_ASCII},
    {L"xn--jos-dma.example", 0},
    {L"10.1.2.3", 0},
    {L"localhost", 0},
    {L"db_1.example.", 0},
    {L"2001:db8::10", 0},
    {L"[2001:db8::10]", 0},
    {L"::1", 0},
    {L"[::1]", 0},
    {L"::ffff:10.1.2.3", 0},
    {L"2001:DB8:0:0:1:0:0:10", 0},
    {L"fe80::1%3", IDS_ADDRESS_WITH_SCOPE},
    {L"[fe80::1%eth0]", IDS_ADDRESS_WITH_SCOPE},
    {L"2001:db8::10::1", IDS_NAME_OR_ADDRESS},
    {L"1:2:3:4:5:6:7:8:9", IDS_NAME_OR_ADDRESS},
    {L"[::1", IDS_NAME_OR_ADDRESS},
    {L"[[::1]]", IDS_NAME_OR_ADDRESS},
    {L"[10.1.2.3]", IDS_NAME_OR_ADDRESS},
    {L"[db.example]", IDS_NAME_OR_ADDRESS},
    {L"fe80::1%", IDS_NAME_OR_ADDRESS},
    {L"10.1.2.300", IDS_NAME_OR_ADDRESS},
    {L"10.1.2", IDS_NAME_OR_ADDRESS},
    {L"12345", IDS_NAME_OR_ADDRESS},
    // Left to the resolver, which finds no such name without asking a server.
    {L"db..example", 0},
    {L".example", IDS_NAME_OR_ADDRESS},
    {L"db.example:8080", IDS_NAME_OR_ADDRESS},
    {L"http://db.example", IDS_NAME_OR_ADDRESS},
    {L"db.example/", IDS_NAME_OR_ADDRESS},
};

TEST_F(DialogEntries, AddressFieldsTakeANameAnIpv4OrAnIpv6AddressInPlainAscii)
{
    for (int templateId : {IDD_CONNECTION, IDD_PROXY}) {
        for (const NameEntry& entry : nameEntries) {
            SCOPED_TRACE((templateId == IDD_PROXY ? "SOCKS server \"" : "remote address \"")
                         + std::to_string(wcslen(entry.typed)) + " characters\"");
            Outcome outcome = okWith(templateId, IDC_ADDRESS, entry.typed);
            if (entry.refusal != 0) {
                expectRefused(outcome, IDC_ADDRESS, entry.typed, entry.refusal);
                continue;
            }
            EXPECT_EQ(outcome.result, 1);
            std::string handed = templateId == IDD_PROXY ? handedSettings.host : handedMapping.address;
            EXPECT_EQ(fromUtf8(handed), entry.typed);
        }
    }
}

// A mapping's name: any language, up to 64 characters as the user counts them, no control character.
TEST_F(DialogEntries, TheNameTakesAnyLanguageUpTo64CharactersAndNoControlCharacter)
{
    const std::wstring emoji = L"\U0001F5C4";  // one character, two UTF-16 units
    std::wstring sixtyFourEmoji;
    for (int i = 0; i < 64; ++i)
        sixtyFourEmoji += emoji;
    const struct {
        const char* what;
        std::wstring typed;
        std::wstring refusal;  // empty: taken as UTF-8
    } cases[] = {
        {"none", L"", L""},
        {"Chinese and a dash", L"\u6570\u636e\u5e93 \u2013 prod", L""},
        {"64 letters", std::wstring(64, L'n'), L""},
        {"64 characters outside the first plane", sixtyFourEmoji, L""},
        {"65 letters", std::wstring(65, L'n'), stringTableText(appInstance, IDS_NAME_TOO_LONG, 64u, 65u)},
        {"a tab", L"live\tdb", stringTableText(appInstance, IDS_NAME_CONTROL)},
        {"a line break", L"live\r\ndb", stringTableText(appInstance, IDS_NAME_CONTROL)},
        {"half a surrogate pair", L"db\xD800", stringTableText(appInstance, IDS_LOGIN_NOT_WHOLE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = okWith(IDD_CONNECTION, IDC_MAPPING_NAME, c.typed);
        if (!c.refusal.empty()) {
            EXPECT_EQ(outcome.result, 0) << "the dialog ended on a refused OK";
            EXPECT_EQ(outcome.confirms, 0);
            EXPECT_EQ(outcome.said.field, IDC_MAPPING_NAME);
            EXPECT_EQ(outcome.said.text, c.refusal);
            EXPECT_EQ(outcome.shownAfter, c.typed) << "what the user typed is gone";
            continue;
        }
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(fromUtf8(handedMapping.name), c.typed);
    }
}

// Letters from Latin, Cyrillic, Greek and Chinese, and a sign from the ANSI code page.
const std::wstring unicodeUser = L"jos\u00e9\u20ac\u0416\u03c9\u4e2d";
const std::wstring unicodePassword = L"\u043f\u0430\u0440\u043e\u043b\u044c\u5bc6\u7801\u03b1\u03b2";

std::string utf8Of(const std::wstring& text)
{
    std::string utf8;
    EXPECT_TRUE(toUtf8(text, utf8));
    return utf8;
}

std::wstring storedUser()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"no key";
    wchar_t user[512] = L"";
    DWORD size = sizeof user - sizeof(wchar_t);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, L"socks_user", nullptr, &type, reinterpret_cast<BYTE*>(user), &size) != ERROR_SUCCESS)
        user[0] = L'\0';
    RegCloseKey(key);
    return type == REG_SZ ? user : L"not REG_SZ";
}

// Regression: josé€Ж went to the server as 6a 6f 73 e9 80 3f, a Cyrillic password as 3f bytes.
TEST_F(DialogsTest, ALoginInAnyLanguageIsTakenAsUtf8ShownAgainAndSavedAsUnicode)
{
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        setWideItemText(dialog, IDC_SOCKS_USER, unicodeUser);
        typeInto(GetDlgItem(dialog, IDC_SOCKS_PASSWORD), unicodePassword);
        flushDialog(dialog);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    EXPECT_EQ(std::string(user), utf8Of(unicodeUser));
    EXPECT_EQ(std::string(password), utf8Of(unicodePassword));
    EXPECT_EQ(storedUser(), unicodeUser);

    std::wstring shown;
    DialogDriver reader("Socks server settings", [&](HWND dialog) {
        shown = wideItemText(dialog, IDC_SOCKS_USER);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    runProxy();
    ASSERT_TRUE(reader.ran());
    EXPECT_EQ(shown, unicodeUser);
}

TEST_F(DialogsTest, AUserOrPasswordOver255BytesOfUtf8IsRefusedAtItsField)
{
    // Two bytes each in UTF-8.
    const std::wstring longest = std::wstring(127, L'\u0416') + L"a";
    const std::wstring tooLong(128, L'\u0416');
    for (int id : {IDC_SOCKS_USER, IDC_SOCKS_PASSWORD}) {
        SCOPED_TRACE(id == IDC_SOCKS_USER ? "user" : "password");
        SaidAtField said;
        DialogDriver refused("Socks server settings", [&](HWND dialog) {
            setWideItemText(dialog, IDC_SOCKS_USER, L"u");
            setWideItemText(dialog, id, tooLong);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            flushDialog(dialog);
            said = saidAtField(dialog);
            setWideItemText(dialog, id, longest);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(runProxy(), 1);
        ASSERT_TRUE(refused.ran());
        EXPECT_EQ(said.field, id);
        EXPECT_EQ(said.text, stringTableText(appInstance, IDS_LOGIN_TOO_LONG, 256u));
        ProxySettings::LoginText user, password;
        proxySettings.copyLogin(user, password);
        EXPECT_EQ(std::string(id == IDC_SOCKS_USER ? user : password), utf8Of(longest));
    }
}

// The list of allowed addresses is checked at its field like every entry: a range that does not
// read is named there and nothing is applied; one that reads reaches every listener at OK.
TEST_F(DialogsTest, TheAllowedAddressesAreCheckedAtTheirFieldAndApplyAtOk)
{
    const struct {
        const char* typed;
        const wchar_t* named;
    } refused[] = {
        {"10.0.0.7, 192.168.1.0/33", L"192.168.1.0/33"},
        {"fd00::/8 fd00::/", L"fd00::/"},
        {"db.example", L"db.example"},
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.typed);
        SaidAtField said;
        DialogDriver refusedOk("Socks server settings", [&](HWND dialog) {
            setChecked(dialog, IDC_LAN_CLIENTS, true);
            setItemText(dialog, IDC_ALLOWED_CLIENTS, entry.typed);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            flushDialog(dialog);
            said = saidAtField(dialog);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(runProxy(), 0);
        ASSERT_TRUE(refusedOk.ran());
        EXPECT_EQ(said.field, IDC_ALLOWED_CLIENTS);
        EXPECT_EQ(said.text, stringTableText(appInstance, IDS_ALLOWED_CLIENTS, entry.named));
        EXPECT_EQ(settings.settings().allowedClients, "");
    }

    std::string shown;
    DialogDriver taken("Socks server settings", [&](HWND dialog) {
        setChecked(dialog, IDC_LAN_CLIENTS, true);
        setItemText(dialog, IDC_ALLOWED_CLIENTS, "  192.168.1.0/24, fd00::/8 ");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(taken.ran());
    EXPECT_EQ(settings.settings().allowedClients, "192.168.1.0/24, fd00::/8") << "not kept as typed";
    DialogDriver shows("Socks server settings", [&](HWND dialog) {
        shown = itemText(dialog, IDC_ALLOWED_CLIENTS);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0);
    EXPECT_EQ(shown, "192.168.1.0/24, fd00::/8");
}

struct PasswordEdit {
    const char* what;
    std::function<void(HWND field)> edit;
    // What the password is after OK; the old one is "hunter2".
    std::wstring stored;
};

// Regression: a second click put the caret inside the stand-in, and typing abc stored and sent
// 01 01 01 61 62 63 01 01 01 01 01.
TEST_F(DialogsTest, ThePasswordFieldHoldsExactlyWhatItShows)
{
    // Between the third and the fourth character of what the field shows.
    auto middle = [](HWND field) {
        LRESULT at = SendMessageW(field, EM_POSFROMCHAR, 3, 0);
        RECT inside;
        GetClientRect(field, &inside);
        return POINT{static_cast<short>(LOWORD(at)), inside.bottom / 2};
    };
    const PasswordEdit edits[] = {
        {"clicked, clicked again, typed",
         [&](HWND field) {
             POINT at = middle(field);
             clickAt(field, at.x, at.y);
             clickAt(field, at.x, at.y);
             typeInto(field, L"abc");
         },
         L"abc"},
        {"typed with the caret inside the stand-in",
         [](HWND field) {
             SendMessageW(field, EM_SETSEL, 3, 3);
             typeInto(field, L"abc");
         },
         L"abc"},
        {"pasted inside the stand-in",
         [](HWND field) {
             SendMessageW(field, EM_SETSEL, 2, 5);
             SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"pasted"));
         },
         L"pasted"},
        {"one character of the stand-in deleted",
         [](HWND field) {
             SendMessageW(field, EM_SETSEL, 3, 3);
             typeInto(field, L"\b");
         },
         L""},
        {"typed after the focus came with Tab", [](HWND field) { typeInto(field, L"xyz"); }, L"xyz"},
        {"clicked only",
         [&](HWND field) {
             POINT at = middle(field);
             clickAt(field, at.x, at.y);
             clickAt(field, at.x, at.y);
         },
         L"hunter2"},
    };
    for (const PasswordEdit& e : edits) {
        SCOPED_TRACE(e.what);
        loggedInBefore("bob", "hunter2");
        std::wstring shownAfter = L"not read";
        DialogDriver driver("Socks server settings", [&](HWND dialog) {
            HWND field = GetDlgItem(dialog, IDC_SOCKS_PASSWORD);
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
            flushDialog(dialog);
            e.edit(field);
            flushDialog(dialog);
            shownAfter = wideItemText(dialog, IDC_SOCKS_PASSWORD);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(runProxy(), 1);
        ASSERT_TRUE(driver.ran());
        ProxySettings::LoginText user, password;
        proxySettings.copyLogin(user, password);
        EXPECT_EQ(fromUtf8(password), e.stored);
        if (e.stored != L"hunter2") {
            EXPECT_EQ(shownAfter, e.stored) << "the field holds more than the user put there";
        }
    }
}

struct TabOrder {
    const char* caption;
    int templateId;
    std::vector<int> ids;
};

TEST_F(DialogsTest, FocusStartsInTheFirstFieldAndTabGoesDownTheFieldsThenToOkAndCancel)
{
    const TabOrder orders[] = {
        {"Connection settings", IDD_CONNECTION, {IDC_LOCAL_PORT, IDC_ADDRESS, IDC_PORT, IDC_MAPPING_NAME, IDC_IDLE_MINUTES, IDC_MOST_CLIENTS, IDC_FORWARD, IDOK, IDCANCEL, IDC_LOCAL_PORT}},
        {"Socks server settings",
         IDD_PROXY,
         {IDC_ADDRESS, IDC_PORT, IDC_SOCKS_USER, IDC_SOCKS_PASSWORD, IDC_LAN_CLIENTS, IDC_ALLOWED_CLIENTS, IDC_REMOTE_DNS,
          IDC_START_AT_SIGN_IN, IDC_NOTIFY_FAILURES, IDC_READY_CONNECTION, IDC_KEEP_ALIVE, IDC_LOG_FILE, IDC_OPEN_LOG_FOLDER,
          IDC_TEST_SERVER, IDOK, IDCANCEL, IDC_ADDRESS}},
    };
    for (const TabOrder& order : orders) {
        SCOPED_TRACE(order.caption);
        DWORD uiThread = GetCurrentThreadId();
        std::vector<int> visited;
        DWORD selection = 0;
        int firstLength = -1;
        DialogDriver driver(order.caption, [&](HWND dialog) {
            flushDialog(dialog);
            HWND focus = focusOf(uiThread);
            SendMessageW(focus, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&selection));
            firstLength = GetWindowTextLengthW(focus);
            for (std::size_t step = 0; step < order.ids.size(); ++step) {
                visited.push_back(GetDlgCtrlID(focus));
                PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0);
                flushDialog(dialog);
                focus = focusOf(uiThread);
            }
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        auto mapping = mappingOnFreePort("127.0.0.1", 80);
        EXPECT_EQ(order.templateId == IDD_PROXY ? runProxy() : runConnection(*mapping), 0);
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(visited, order.ids);
        EXPECT_EQ(static_cast<int>(selection), firstLength) << "the first field's text is not selected to type over";
    }
}

struct ServerTestCase {
    const char* name;
    std::string host;
    std::uint16_t (*port)();
    std::string user;
    std::string password;
    // %u: the port.
    const wchar_t* said;
};

std::uint16_t closedPort()
{
    return freeLoopbackPort();
}

std::uint16_t anyPort()
{
    return 1080;
}

// "Test" tries what the fields hold, none of it saved, and says what happened in words.
TEST_F(DialogsTest, TestSaysWhatTheServerTypedDidAndChangesNothing)
{
    const ServerTestCase cases[] = {
        {"AWorkingServer", "127.0.0.1", dantePort, "", "", L"The SOCKS server answered and asks for no login."},
        {"TheRightLogin", "127.0.0.1", loginProxyPort, loginProxyUser(), loginProxyPassword(),
         L"The SOCKS server answered and accepted the login."},
        {"AWrongPassword", "127.0.0.1", loginProxyPort, loginProxyUser(), loginProxyPassword() + "-wrong",
         L"The SOCKS server refused the user name or password."},
        {"NoLoginWhereOneIsNeeded", "127.0.0.1", loginProxyPort, "", "",
         L"The SOCKS server refused to work without a login. It may need a user name and password: set them in "
         L"\"Socks server..\"."},
        {"AClosedPort", "127.0.0.1", closedPort, "", "", L"The SOCKS server 127.0.0.1:%u refused the connection."},
        // Two dots are refused by the resolver itself, so no query leaves the machine.
        {"ANameThatDoesNotResolve", "no-such-host..invalid", anyPort, "", "",
         L"The SOCKS server no-such-host..invalid was not found."},
    };
    const std::wstring trying = stringTableText(appInstance, IDS_TEST_RUNNING);
    for (const ServerTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = c.port();
        std::wstring said;
        DialogDriver driver("Socks server settings", [&](HWND dialog) {
            setItemText(dialog, IDC_ADDRESS, c.host.c_str());
            setItemText(dialog, IDC_PORT, std::to_string(port).c_str());
            setWideItemText(dialog, IDC_SOCKS_USER, fromUtf8(c.user));
            setWideItemText(dialog, IDC_SOCKS_PASSWORD, fromUtf8(c.password));
            HWND test = GetDlgItem(dialog, IDC_TEST_SERVER);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEST_SERVER, BN_CLICKED), reinterpret_cast<LPARAM>(test));
            waitUntil([&] {
                said = wideItemText(dialog, IDC_TEST_RESULT);
                return !said.empty() && said != trying && IsWindowEnabled(test);
            }, 15000);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(runProxy(), 0);
        ASSERT_TRUE(driver.ran());
        wchar_t expected[512];
        wsprintfW(expected, c.said, static_cast<unsigned>(port));
        EXPECT_EQ(said, expected);

        ProxySettings::HostText host;
        proxySettings.copyHost(host);
        EXPECT_STREQ(host, SettingsValue{}.host) << "the test changed the server in use";
        EXPECT_EQ(proxySettings.port.load(), SettingsValue{}.port);
        EXPECT_STREQ(settings.settings().host, SettingsValue{}.host) << "the test changed the settings";
        EXPECT_FALSE(SettingsKey(false).exists()) << "the test saved something";
    }
}

TEST_F(DialogsTest, EnterInAFieldIsOk)
{
    auto mapping = mappingOnFreePort("127.0.0.1", 80);
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        setItemText(dialog, IDC_PORT, "81");
        PostMessageW(GetDlgItem(dialog, IDC_ADDRESS), WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(runConnection(*mapping), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(mapping->remotePort(), 81);
}

// The letter after each & among the texts, and the texts that have none.
struct Accelerators {
    std::vector<wchar_t> letters;
    std::vector<std::wstring> without;
};

BOOL CALLBACK collectAccelerator(HWND control, LPARAM found)
{
    auto& accelerators = *reinterpret_cast<Accelerators*>(found);
    wchar_t className[32] = L"", text[256] = L"";
    GetClassNameW(control, className, 32);
    GetWindowTextW(control, text, 256);
    std::wstring kind = className;
    // Of the statics only the labels, which have text; the About box's lines are checked apart.
    if ((kind != L"Button" && kind != L"Static") || text[0] == L'\0')
        return TRUE;
    const wchar_t* mark = wcschr(text, L'&');
    if (mark == nullptr || mark[1] == L'\0')
        accelerators.without.push_back(text);
    else
        accelerators.letters.push_back(static_cast<wchar_t>(towlower(mark[1])));
    return TRUE;
}

TEST_F(DialogsTest, EveryLabelCheckBoxAndButtonHasAnAcceleratorOfItsOwnInItsDialog)
{
    const struct {
        const char* name;
        int templateId;
        std::size_t controls;
    } dialogs[] = {{"Connection settings", IDD_CONNECTION, 9},
                   {"Socks server settings", IDD_PROXY, 16},
                   {"Quillor", IDD_MAIN, 10},
                   {"Recent events", IDD_EVENTS, 2},
                   {"Import settings", IDD_IMPORT, 3},
                   {"Connections", IDD_CONNECTIONS, 2}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        HWND dialog = templateOnly(d.templateId);
        ASSERT_NE(dialog, nullptr);
        Accelerators found;
        EnumChildWindows(dialog, collectAccelerator, reinterpret_cast<LPARAM>(&found));
        DestroyWindow(dialog);
        EXPECT_TRUE(found.without.empty()) << "no accelerator for \"" << std::string(found.without.front().begin(),
                                                                                     found.without.front().end()) << "\"";
        EXPECT_EQ(found.letters.size(), d.controls);
        std::vector<wchar_t> sorted = found.letters;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two share an accelerator";
    }
    // Its only button; its lines name no control and so take none.
    HWND about = templateOnly(IDD_ABOUT);
    wchar_t ok[32] = L"";
    GetDlgItemTextW(about, IDOK, ok, 32);
    DestroyWindow(about);
    EXPECT_STREQ(ok, L"&OK");
}

}  // namespace
