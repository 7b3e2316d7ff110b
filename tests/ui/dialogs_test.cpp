// The settings dialogs and the About box, driven by messages from a second thread.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/engine_values.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "persistence/sign_in_start.h"
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/running_program.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace {

class DialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        // What a first start hands the engine; the program's own settings start there too.
        applyToEngine(SettingsValue{});
    }

    // As "Modify.." runs it: OK moves the mapping to what the fields hold.
    INT_PTR runConnection(PortMapping& mapping)
    {
        MappingEdit edit{valueOf(mapping), [&mapping](const MappingValue& value) {
                             applyTo(mapping, value);
                             return Verdict{};
                         }};
        return DialogBoxParamA(appInstance, MAKEINTRESOURCEA(IDD_CONNECTION), nullptr, connectionDialogProc,
                               reinterpret_cast<LPARAM>(&edit));
    }

    // As "Socks server.." runs it, on the settings the program confirmed.
    INT_PTR runProxy()
    {
        SettingsEdit edit{settings.settings(), [this](const SettingsValue& value) {
                              return settings.confirmSettings(value);
                          }};
        return DialogBoxParamA(appInstance, MAKEINTRESOURCEA(IDD_PROXY), nullptr, proxyDialogProc,
                               reinterpret_cast<LPARAM>(&edit));
    }

    INT_PTR runAbout() { return DialogBoxParamA(appInstance, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, aboutDialogProc, 0); }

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
            setText(before.user, user);
            setText(before.password, password);
        });
    }

    std::unique_ptr<PortMapping> mappingOnFreePort(const char* address, std::uint16_t remotePort)
    {
        localPort = freeLoopbackPort();
        return std::make_unique<PortMapping>(address, remotePort, localPort);
    }

    ConfirmedSettings settings;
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

struct PortEntry {
    const char* typed;
    std::uint16_t stored;
};

// Entries that do not convert give 0; above 65535 only the low 16 bits are kept.
constexpr PortEntry portEntries[] = {
    {"", 0}, {"letters", 0}, {"70000", 4464}, {"65536", 0}, {"40000", 40000}, {"65535", 65535},
};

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

TEST_F(DialogsTest, ConnectionDialogStoresPortEntriesAsUnsignedSixteenBits)
{
    for (const PortEntry& entry : portEntries) {
        auto mapping = mappingOnFreePort("127.0.0.1", 1);
        DialogDriver driver("Connection settings", [&](HWND dialog) {
            setItemText(dialog, IDC_PORT, entry.typed);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(runConnection(*mapping), 1) << entry.typed;
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(mapping->remotePort(), entry.stored) << entry.typed;

        std::string shown;
        DialogDriver reader("Connection settings", [&](HWND dialog) {
            shown = itemText(dialog, IDC_PORT);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        runConnection(*mapping);
        ASSERT_TRUE(reader.ran());
        EXPECT_EQ(shown, std::to_string(entry.stored)) << entry.typed;
    }
}

TEST_F(DialogsTest, ProxyDialogShowsAndStoresTheSettings)
{
    confirmedBefore([](SettingsValue& before) {
        setText(before.host, "proxy.test");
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

    for (const PortEntry& entry : portEntries) {
        DialogDriver driver("Socks server settings", [&](HWND dialog) {
            setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
            setItemText(dialog, IDC_PORT, entry.typed);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(runProxy(), 1) << entry.typed;
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(proxySettings.port.load(), entry.stored) << entry.typed;
    }
}

TEST_F(DialogsTest, ProxyDialogStoresThePortEvenWithAnEmptyHost)
{
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "");
        setItemText(dialog, IDC_PORT, "1080");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(proxySettings.port.load(), 1080);
}

TEST_F(DialogsTest, OkWithAnUnchangedLocalPortKeepsTheListener)
{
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

// What a refused OK left on the screen, read while its reason showed and after.
struct RefusalSeen {
    bool reasonShown = false;
    std::string reason;
    bool reasonClosed = false;
    bool openAfter = false;
    std::string typedAfter;
    HWND focusAfter = nullptr;
    HWND field = nullptr;
};

// Types an address, presses OK, reads the reason that shows, then what the dialog holds.
void watchRefusal(HWND dialog, DWORD uiThread, int field, RefusalSeen& seen)
{
    setItemText(dialog, IDC_ADDRESS, "typed.test");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    HWND box = nullptr;
    seen.reasonShown = waitUntil([&] { return (box = findDialog(uiThread, "Quillor")) != nullptr; });
    if (!seen.reasonShown)
        return;
    seen.reason = itemText(box, 0xFFFF);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    seen.reasonClosed = waitUntil([&] { return !IsWindow(box); });
    if (!seen.reasonClosed)
        return;
    flushDialog(dialog);
    seen.openAfter = IsWindowVisible(dialog) != FALSE;
    seen.typedAfter = itemText(dialog, IDC_ADDRESS);
    GUITHREADINFO focus = {};
    focus.cbSize = sizeof focus;
    GetGUIThreadInfo(uiThread, &focus);
    seen.focusAfter = focus.hwndFocus;
    seen.field = GetDlgItem(dialog, field);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// The way a dialog's value can be refused at a field, as a port that cannot be used will be.
TEST_F(DialogsTest, ARefusedOkSaysWhyAndKeepsTheDialogOpenWithWhatWasTypedAtTheField)
{
    const std::string reason = "Port 4242: refused for this test.";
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
        MappingEdit mapping{MappingValue{}, refuse};
        SettingsEdit proxy{SettingsValue{}, refuse};
        LPARAM edit = d.templateId == IDD_PROXY ? reinterpret_cast<LPARAM>(&proxy) : reinterpret_cast<LPARAM>(&mapping);

        RefusalSeen seen;
        DWORD uiThread = GetCurrentThreadId();
        DialogDriver driver(d.caption, [&](HWND dialog) { watchRefusal(dialog, uiThread, d.field, seen); });
        EXPECT_EQ(DialogBoxParamA(appInstance, MAKEINTRESOURCEA(d.templateId), nullptr, d.procedure, edit), 0)
            << "only Cancel ended it";
        ASSERT_TRUE(driver.ran());
        ASSERT_TRUE(seen.reasonShown) << "no reason was shown";
        EXPECT_EQ(seen.reason, reason);
        ASSERT_TRUE(seen.reasonClosed) << "the reason's box did not close on OK within 20 s";
        EXPECT_TRUE(seen.openAfter) << "the dialog closed on a refused OK";
        EXPECT_EQ(seen.typedAfter, "typed.test") << "what the user typed is gone";
        EXPECT_EQ(seen.focusAfter, seen.field) << "the focus is not at the field the reason is about";
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(handedAddress, "typed.test");
        EXPECT_STREQ(mapping.value.address, "") << "a refused value was kept as the dialog's result";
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

// Regression: a longer entry used to reach a mapping that keeps only 29 characters.
TEST_F(DialogsTest, RemoteAddressTakesAtMost29Characters)
{
    auto mapping = mappingOnFreePort("", 1);
    LRESULT limit = 0;
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        HWND field = GetDlgItem(dialog, IDC_ADDRESS);
        limit = SendMessageA(field, EM_GETLIMITTEXT, 0, 0);
        SendMessageA(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("0123456789abcdefghijklmnopqrstuvwxyz"));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    runConnection(*mapping);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(limit, 29);
    EXPECT_STREQ(mapping->address(), "0123456789abcdefghijklmnopqrs");
}

// Regression: the host field must take the whole 255 characters that the settings keep.
TEST_F(DialogsTest, SocksHostTakesAtMost255Characters)
{
    std::string longest(255, 'h');
    std::string typed = longest + "tail";
    LRESULT limit = 0;
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        HWND field = GetDlgItem(dialog, IDC_ADDRESS);
        limit = SendMessageA(field, EM_GETLIMITTEXT, 0, 0);
        SendMessageA(field, EM_SETSEL, 0, -1);
        SendMessageA(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    runProxy();
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(limit, 255);
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    EXPECT_EQ(std::string(host), longest);
}

TEST_F(DialogsTest, AboutBoxIgnoresEscapeAndTheCloseBoxAndClosesWithEnter)
{
    bool openAfterEscape = false, openAfterCloseBox = false;
    DialogDriver driver("About..", [&](HWND dialog) {
        PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
        flushDialog(dialog);
        openAfterEscape = IsWindowVisible(dialog) != FALSE;
        SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        flushDialog(dialog);
        openAfterCloseBox = IsWindowVisible(dialog) != FALSE;
        PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(runAbout(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterCloseBox);
}

TEST_F(DialogsTest, AboutBoxClosesWithOk)
{
    DialogDriver driver("About..", [&](HWND dialog) {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    });
    EXPECT_EQ(runAbout(), 1);
    ASSERT_TRUE(driver.ran());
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
    LRESULT userLimit = 0, passwordLimit = 0;
    DialogDriver driver("Socks server settings", [&](HWND dialog) {
        user = itemText(dialog, IDC_SOCKS_USER);
        password = itemText(dialog, IDC_SOCKS_PASSWORD);
        masked = SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETPASSWORDCHAR, 0, 0) != 0;
        userLimit = SendDlgItemMessageA(dialog, IDC_SOCKS_USER, EM_GETLIMITTEXT, 0, 0);
        passwordLimit = SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETLIMITTEXT, 0, 0);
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
    EXPECT_EQ(userLimit, 255);
    EXPECT_EQ(passwordLimit, 255);
    EXPECT_TRUE(lan);
    EXPECT_FALSE(names);

    ProxySettings::LoginText newUser, newPassword;
    proxySettings.copyLogin(newUser, newPassword);
    EXPECT_STREQ(newUser, "carol");
    EXPECT_STREQ(newPassword, "new pass");
    EXPECT_FALSE(lanClients);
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
