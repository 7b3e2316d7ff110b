// The settings dialogs and the About box, driven by messages from a second thread.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/portable_file_place.h"
#include "app/running_mappings.h"
#include "app/pool_states.h"
#include "app/server_tests.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "persistence/mapping_details.h"
#include "persistence/saved_mappings.h"
#include "persistence/server_list.h"
#include "persistence/settings_file.h"
#include "persistence/settings_store.h"
#include "persistence/sign_in_start.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "tests/support/mapping_value.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/running_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/test_engine.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/dialogs.h"
#include "ui/file_problem_text.h"
#include "ui/string_table.h"
#include "ui/traffic_graph.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The program's tester, counting the answers the dialog takes, so that a test can wait for one.
class CountedTests final : public ServerTester {
public:
    std::uint32_t startTest(const ServerValue& typed, const ServerTestTarget& target, HWND window, UINT message) override
    {
        // Kept before the call goes on to the real tester. These two have no lock: the tests here
        // read them after the dialog has returned, when no start can overlap the reading.
        lastTyped = typed;
        lastTarget = target;
        return tests.startTest(typed, target, window, message);
    }
    bool takeAnswer(std::uint32_t test, ServerTestAnswer& answer) override
    {
        bool taken = tests.takeAnswer(test, answer);
        // Raised inside the call that hands the answer over, so the count can move before the
        // dialog has shown anything. A test that then reads the screen has to flush the dialog
        // first.
        if (taken)
            ++answersTaken;
        return taken;
    }

    // Atomic because the driver's thread polls it while the dialog's thread raises it. It grows
    // over the whole test, so a waiter compares it with a value read before its own click.
    std::atomic<int> answersTaken{0};
    // What the last test was started on.
    ServerValue lastTyped;
    ServerTestTarget lastTarget;

private:
    ServerTests tests;
};

// Each test runs a modal dialog on its own thread while a DialogDriver's script works it from
// another. The run helpers hand the dialog a value and a callback for OK; the value then goes
// through ConfirmedSettings and RunningMappings into testEngine(). That engine outlives the
// fixture, which is why SetUp puts default settings into it again.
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

    // What a test's OK saved must not be there for the next program or test that reads the key.
    void TearDown() override { deleteSettingsKey(); }

    // As "Modify.." runs it: OK moves the mapping to what the fields hold.
    INT_PTR runConnection(const PortMapping& mapping)
    {
        int row = 0;
        // The mapping has to be one of the running list's own, compared by its address; the loop
        // has no other end than finding it.
        while (running.getMapping(row) != &mapping)
            ++row;
        // The edit starts with an empty value because valueAt fills it in below, from the same row
        // that OK will change. A default Verdict means that the value was taken, so the dialog
        // ends.
        MappingEdit edit{MappingValue{}, [this, row](const MappingValue& value) {
                             running.changeMapping(row, value);
                             return Verdict{};
                         }};
        running.valueAt(row, edit.value);
        return runConnectionDialog(appInstance, nullptr, edit);
    }

    // The first server's dialog, as "Modify.." in "Servers" and OK there run it, on the settings
    // the program confirmed.
    INT_PTR runProxy()
    {
        std::vector<ServerValue> servers = serverList(settings.settings());
        ServerEdit edit{servers.front(), {},
                        [&](const ServerValue& value) {
                            // Starts from the settings confirmed now and replaces the server list
                            // in them, so whatever else is set stays as it was. Only the first
                            // server is edited; the later ones go back unchanged, in their places.
                            SettingsValue changed = settings.settings();
                            servers.front() = value;
                            setEditedServerList(changed, servers);
                            return settings.confirmSettings(changed);
                        },
                        serverTests};
        return runServerDialog(appInstance, nullptr, edit);
    }

    // As "Servers.." runs it, on the settings the program confirmed, with the states given.
    INT_PTR runServers(const ServerStates* states = nullptr)
    {
        // One entry for each running mapping, repeats and empty names included, so that a count of
        // the mappings behind a server can be made from it.
        std::vector<std::string> mappingServers;
        for (const MappingValue& mapping : running.values())
            mappingServers.push_back(mapping.server);
        ServersEdit edit{settings.settings(),
                         [this](const SettingsValue& value, const ServerRenames& renames) {
                             return settings.confirmServers(value, renames);
                         },
                         serverTests, states, std::move(mappingServers)};
        return runServersDialog(appInstance, nullptr, edit);
    }

    // As "Settings.." runs it, on the settings the program confirmed.
    INT_PTR runSettings()
    {
        SettingsEdit edit{settings.settings(),
                          [this](const SettingsValue& value) { return settings.confirmSettings(value); }};
        return runSettingsDialog(appInstance, nullptr, edit);
    }

    INT_PTR runAbout() { return runAboutDialog(appInstance, nullptr); }

    // Settings that the user confirmed before the test.
    void confirmedBefore(const std::function<void(SettingsValue&)>& change)
    {
        // Goes through the same confirmSettings as a dialog's OK, so the engine and the registry
        // both hold the result before the test begins. The change has to be one that it takes, as
        // the verdict is not looked at here.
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

    // A mapping of the running list on a free port, listening unless it is switched off.
    PortMapping* mappingOnFreePort(const char* address, std::uint16_t remotePort, const std::string& name = "",
                                   bool forwarding = true)
    {
        // Left in the fixture for the test to compare with. A second call overwrites it, so a test
        // that needs an earlier port copies it first.
        localPort = freeLoopbackPort();
        EXPECT_TRUE(running.addMapping(mappingValue(address, remotePort, localPort, name, forwarding)));
        // The new mapping is the last row. The pointer is the list's own and stays with it, so a
        // caller must not delete it.
        return running.getMapping(running.rowCount() - 1);
    }

    // Declared before settings, which is built on it and so must be destroyed before it.
    RunningMappings running{testEngine()};
    ConfirmedSettings settings{running};
    CountedTests serverTests;
    std::uint16_t localPort = 0;
};

// The ways to leave a settings dialog without OK.
enum class Dismissal { cancelButton, escapeKey, closeBox };

// The messages are posted, not sent, so the driver does not wait inside the dialog's handling of
// them. Escape goes to a control as a key press, which leaves it to the dialog's message loop to
// turn it into a cancel; the close box comes as the system command that a click on it makes.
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
    // Named beyond ASCII, and off: a Modify that lost either would show a mapping of its own.
    const std::string name = "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod";
    for (bool forwarding : {true, false}) {
        SCOPED_TRACE(forwarding ? "forwarding" : "switched off");
        auto mapping = mappingOnFreePort("10.1.2.3", 40000, name, forwarding);
        std::string address, local, remote;
        std::wstring shownName;
        // A state that neither round expects, so a box that was not read fails the comparison
        // instead of passing as unticked.
        UINT forwardBox = BST_INDETERMINATE;
        DialogDriver driver("Connection settings", [&](HWND dialog) {
            address = itemText(dialog, IDC_ADDRESS);
            local = itemText(dialog, IDC_LOCAL_PORT);
            remote = itemText(dialog, IDC_PORT);
            shownName = wideItemText(dialog, IDC_MAPPING_NAME);
            forwardBox = IsDlgButtonChecked(dialog, IDC_FORWARD);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // The result is 0 for Cancel and 1 for a taken OK, in this dialog and the other settings
        // dialogs below.
        EXPECT_EQ(runConnection(*mapping), 0);
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(address, "10.1.2.3");
        EXPECT_EQ(local, std::to_string(localPort));
        EXPECT_EQ(remote, "40000");
        EXPECT_EQ(shownName, fromUtf8(name));
        EXPECT_EQ(forwardBox, static_cast<UINT>(forwarding ? BST_CHECKED : BST_UNCHECKED));
    }
}

// What the server box shows and what OK hands on, through Modify as the main window runs it: the
// list's servers by name after "Any server, in order"; a server the list no longer has reads as any.
TEST_F(DialogsTest, ConnectionDialogShowsTheMappingsServerAndOkHandsOnTheOneChosen)
{
    const std::string home = "\xe5\xae\xb6 home";
    const std::vector<std::string> list = {"office", home, "lab"};
    // The indexes count the box's items: 0 is any server, 1 to 3 are the list in its order, and 4
    // is the extra item that stands for a saved name the list lacks. So home is 2 and "gone" is 4.
    const struct {
        const char* what;
        std::string saved;
        // The item shown, and the one chosen before OK; -1 leaves it as shown.
        int shown;
        int chosen;
        std::string handed;
    } cases[] = {
        {"any, kept", "", 0, -1, ""},
        {"a server of the list, kept", home, 2, -1, home},
        // Shown last and kept, as the engine takes it for any: a list that could not be read
        // must not cost the mapping its choice at its next Modify.
        {"a server not in the list, kept", "gone", 4, -1, "gone"},
        {"a server not in the list, then any chosen", "gone", 4, 0, ""},
        {"any, then one chosen", "", 0, 3, "lab"},
        {"one, then any chosen", "office", 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MappingValue saved = mappingValue("10.1.2.3", 40000, 1, "db");
        saved.server = c.saved;
        MappingValue handed;
        MappingEdit edit{saved,
                         [&](const MappingValue& value) {
                             handed = value;
                             return Verdict{};
                         },
                         list};
        std::vector<std::wstring> items;
        // CB_GETCURSEL gives -1 where nothing is selected, so the start value is -2, to tell a box
        // that was not read from one without a selection.
        int shown = -2;
        DialogDriver driver("Connection settings", [&](HWND dialog) {
            HWND box = GetDlgItem(dialog, IDC_MAPPING_SERVER);
            for (int i = 0, count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0)); i < count; ++i) {
                wchar_t text[128] = L"";
                SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                items.push_back(text);
            }
            shown = static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0));
            // CB_SETCURSEL tells the dialog nothing, as no CBN_SELCHANGE follows it, so this also
            // needs the dialog to read the box when OK comes.
            if (c.chosen >= 0)
                SendMessageW(box, CB_SETCURSEL, c.chosen, 0);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(runConnectionDialog(appInstance, nullptr, edit), 1);
        ASSERT_TRUE(driver.ran());
        // The extra item is there for an unknown name alone. For the other cases the box must hold
        // these four and no more, even when the mapping names one of them.
        std::vector<std::wstring> expected{L"Any server, in order", L"office", fromUtf8(home), L"lab"};
        if (c.saved == "gone")
            expected.push_back(L"\"gone\", not in the list: any server, in order, for now");
        EXPECT_EQ(items, expected);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(handed.server, c.handed);
        EXPECT_EQ(handed.name, "db") << "the rest of the mapping did not come through";
    }

    // Saved with the mapping, Modify shows it again.
    confirmedBefore([&](SettingsValue& before) {
        ServerValue later;
        later.name = home;
        later.host = "127.0.0.1";
        before.serverName = "office";
        before.laterServers = {later};
    });
    auto mapping = mappingOnFreePort("10.1.2.3", 40000, "db");
    MappingValue chosen;
    // valueAt gives a copy, so changing the server in it alters nothing until confirmMappingChange
    // takes the whole value.
    ASSERT_TRUE(running.valueAt(running.rowCount() - 1, chosen));
    chosen.server = home;
    ASSERT_TRUE(settings.confirmMappingChange(running.rowCount() - 1, chosen).taken);
    MappingValue back;
    ASSERT_TRUE(running.valueAt(running.rowCount() - 1, back));
    EXPECT_EQ(back.server, home);
    // The name is read from the mapping's state as well as from the list's value, since the state
    // is what the engine works from and the two could part.
    MappingState::NameText engineServer;
    mapping->state->readServer(engineServer);
    EXPECT_STREQ(engineServer, home.c_str()) << "the engine's mapping does not go through the server chosen";
}

TEST_F(DialogsTest, ProxyDialogShowsAndStoresTheSettings)
{
    confirmedBefore([](SettingsValue& before) {
        copyCut(before.host, "proxy.test");
        // The highest port there is, so that a value kept or shown in a signed 16-bit number would
        // come out as -1.
        before.port = 65535;
    });
    std::string host, port;
    DialogDriver reader("Server settings", [&](HWND dialog) {
        host = itemText(dialog, IDC_ADDRESS);
        port = itemText(dialog, IDC_PORT);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0);
    ASSERT_TRUE(reader.ran());
    EXPECT_EQ(host, "proxy.test");
    EXPECT_EQ(port, "65535");

    DialogDriver driver("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        setItemText(dialog, IDC_PORT, "1080");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    // The second run starts from what the first one left, which was cancelled, and its OK has to
    // reach the engine: the host and port are read from there and not from the dialog's value.
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::HostText stored;
    testEngine().proxySettings.copyHost(stored);
    EXPECT_STREQ(stored, "127.0.0.1");
    EXPECT_EQ(testEngine().proxySettings.port.load(), 1080);
}

// Regression: an empty host was stored, and every connection then failed without a word.
TEST_F(DialogsTest, ProxyDialogRefusesAnEmptyHostAndStoresNothing)
{
    SaidAtField said;
    DialogDriver driver("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "");
        setItemText(dialog, IDC_PORT, "1080");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        // OK is only posted, so the dialog has to work through its messages before the reason at
        // the field can be read. The Cancel after it lets the modal loop end.
        flushDialog(dialog);
        said = saidAtField(dialog);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0) << "only Cancel ended it";
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(said.field, IDC_ADDRESS);
    EXPECT_EQ(said.text, stringTableText(appInstance, IDS_NAME_OR_ADDRESS));
    ProxySettings::HostText host;
    testEngine().proxySettings.copyHost(host);
    // "socks" and 3080 are the defaults that SetUp applied, so finding them shows that the engine
    // was not touched, not even by the valid port typed beside the empty host.
    EXPECT_STREQ(host, "socks");
    EXPECT_EQ(testEngine().proxySettings.port.load(), 3080);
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
    // A mark on the status alone could survive a listener that had died, so the port is tried with
    // a real connection as well.
    EXPECT_TRUE(acceptsConnections(localPort));
}

TEST_F(DialogsTest, OkWithANewLocalPortRestartsTheListenerThere)
{
    // The client let in to see the listener must not look up the default server's name.
    useProxy(freeLoopbackPort());
    auto mapping = mappingOnFreePort("127.0.0.1", 1);
    std::uint16_t oldPort = localPort;
    // A mark that a listener started afresh clears. Finding Idle after OK therefore shows a
    // restart, where the test before expects the mark to stay.
    mapping->state->status = MappingStatus::Failed;
    // The mapping still listens on the old port, so a free one is sure to be another.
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
        // Each round adds a mapping on a port of its own, and the earlier ones go on listening
        // until the test ends, so the rounds do not get in each other's way.
        auto mapping = mappingOnFreePort("127.0.0.1", 5);
        std::uint16_t port = localPort;
        DialogDriver driver("Connection settings", [&](HWND dialog) {
            // The three entries are ones that OK would take. If a way out were mistaken for OK,
            // the mapping would change and the test would see it, where an entry that is refused
            // would hide the mistake.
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
    // Filled in by the driver's thread and read by the test after the dialog has ended. The start
    // values are ones the test does not expect, so a script that stops early fails it.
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
    // False here means that the dialog is gone, so OK was taken. The rest of seen keeps its start
    // values and the expectations in the test fail on them.
    if (!flushDialog(dialog))
        return;
    // Everything about the refusal is read before the typing below, which takes the reason away.
    seen.said = saidAtField(dialog);
    seen.openAfter = IsWindowVisible(dialog) != FALSE;
    seen.typedAfter = itemText(dialog, IDC_ADDRESS);
    seen.focusAfter = focusOf(uiThread);
    seen.field = GetDlgItem(dialog, field);
    // Both fields this is used for hold ports and take digits alone, so the character typed is a
    // digit.
    typeInto(seen.field, L"4");
    flushDialog(dialog);
    seen.saidAfterTyping = saidAtField(dialog).text;
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// The way a dialog's value can be refused at a field, as a port that cannot be used will be.
TEST_F(DialogsTest, ARefusedOkSaysWhyAtTheFieldAndKeepsTheDialogOpenWithWhatWasTyped)
{
    // Words made up for this test, so they can have reached the field from the refusing verdict
    // and from nowhere else.
    const std::wstring reason = L"Port 4242: refused for this test.";
    const struct {
        const char* caption;
        int templateId;
        DLGPROC procedure;
        int field;
    } dialogs[] = {
        {"Connection settings", IDD_CONNECTION, connectionDialogProc, IDC_LOCAL_PORT},
        {"Server settings", IDD_PROXY, proxyDialogProc, IDC_PORT},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.caption);
        int calls = 0;
        std::string handedAddress;
        // One generic lambda serves both dialogs, whose values differ in type: the type of the
        // value decides at compile time whether the address typed is in host or in address.
        auto refuse = [&](const auto& value) {
            ++calls;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, ServerValue>)
                handedAddress = value.host;
            else
                handedAddress = value.address;
            return Verdict{false, d.field, reason};
        };
        MappingValue blank;
        // The ports are valid, and the server further down has a name, so that the dialog's own
        // checks pass and OK gets as far as calling refuse. The address comes from watchRefusal.
        blank.localPort = 1;
        blank.remotePort = 1;
        MappingEdit mapping{blank, refuse};
        ServerValue named;
        named.name = "office";
        ServerEdit proxy{named, {}, refuse, serverTests};
        // The pointer is turned into one to the base type before it becomes an LPARAM. The number
        // carries no type, so it has to be made from the type the dialog's procedure reads it back
        // as.
        DialogEdit<ServerValue>* proxyEdit = &proxy;
        LPARAM edit = d.templateId == IDD_PROXY ? reinterpret_cast<LPARAM>(proxyEdit) : reinterpret_cast<LPARAM>(&mapping);

        RefusalSeen seen;
        DWORD uiThread = GetCurrentThreadId();
        DialogDriver driver(d.caption, [&](HWND dialog) { watchRefusal(dialog, uiThread, d.field, seen); });
        // Runs the template with its procedure directly instead of through the run functions, so
        // that one loop can serve both dialogs.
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
        // One OK, one call: neither the typing after the refusal nor Cancel may offer the value
        // again.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(handedAddress, "typed.test");
        EXPECT_EQ(mapping.value.address, "") << "a refused value was kept as the dialog's result";
        EXPECT_EQ(proxy.value.host, "socks") << "a refused value was kept as the dialog's result";
    }
}

TEST_F(DialogsTest, LeavingTheProxyDialogWithoutOkChangesNothing)
{
    for (Dismissal how : {Dismissal::cancelButton, Dismissal::escapeKey, Dismissal::closeBox}) {
        DialogDriver driver("Server settings", [&](HWND dialog) {
            // Both entries are valid ones, so an exit mistaken for OK would store them and show up
            // below.
            setItemText(dialog, IDC_ADDRESS, "changed.test");
            setItemText(dialog, IDC_PORT, "99");
            dismiss(dialog, how);
        });
        EXPECT_EQ(runProxy(), 0) << static_cast<int>(how);
        ASSERT_TRUE(driver.ran());
        ProxySettings::HostText host;
        testEngine().proxySettings.copyHost(host);
        EXPECT_STREQ(host, "socks");
        EXPECT_EQ(testEngine().proxySettings.port.load(), 3080);
    }
}

// Pastes the text over what the field holds, and presses OK.
void pasteAndOk(HWND dialog, int id, const std::string& text)
{
    HWND field = GetDlgItem(dialog, id);
    // 0 and -1 select the whole text, so the replacement takes the place of all of it. That lets a
    // second call in the same dialog start over from a refused entry.
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

// The reason said at the field for an OK that the dialog refuses.
SaidAtField refusalOf(HWND dialog, int id, const std::string& text)
{
    // The order is needed: OK is posted, the flush lets the dialog refuse it, and then the reason
    // is there to be read. The dialog stays open for the caller.
    pasteAndOk(dialog, id, text);
    flushDialog(dialog);
    return saidAtField(dialog);
}

// A host name of DNS's longest, 253 characters, in labels of at most 63.
std::string longestHostName()
{
    // Three labels of 63 and one of 61 make 250 characters, and the three dots make it 253.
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
        // One character over, 254 in all, and refused first. The same dialog then takes the name
        // of 253, so a refusal must not keep the next OK from working.
        tooLong = refusalOf(dialog, IDC_ADDRESS, longest + "x");
        shownAfter = itemText(dialog, IDC_ADDRESS);
        pasteAndOk(dialog, IDC_ADDRESS, longest);
    });
    EXPECT_EQ(runConnection(*mapping), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(tooLong.field, IDC_ADDRESS);
    // The two numbers in the text are the most the field takes and how many were typed, so a field
    // that had cut the name to fit could not give the second one.
    EXPECT_EQ(tooLong.text, stringTableText(appInstance, IDS_TEXT_TOO_LONG, 253u, 254u));
    EXPECT_EQ(shownAfter, longest + "x") << "the field cut what was pasted";
    EXPECT_EQ(std::string(mapping->address()), longest);
}

// Regression: the host field must take the whole 255 characters that the settings keep, and never cut more.
TEST_F(DialogsTest, SocksHostTakesAtMost255CharactersAndALongerOneIsRefusedNotCut)
{
    const std::string longest(255, 'h');
    SaidAtField tooLong;
    DialogDriver driver("Server settings", [&](HWND dialog) {
        // 255 and the four of "tail" make the 259 that the text below reports.
        tooLong = refusalOf(dialog, IDC_ADDRESS, longest + "tail");
        pasteAndOk(dialog, IDC_ADDRESS, longest);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(tooLong.field, IDC_ADDRESS);
    EXPECT_EQ(tooLong.text, stringTableText(appInstance, IDS_TEXT_TOO_LONG, 255u, 259u));
    ProxySettings::HostText host;
    testEngine().proxySettings.copyHost(host);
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
             // The full form of a button's message, with the notification code and the button's
             // handle, as a click sends it. The entries for keys go to the button instead, and
             // reach the dialog through its message loop.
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
            // The wait is inside the script, while the modal loop still runs, so it sees the
            // window go as a result of this message and not of anything the test does later.
            closed = waitUntil([&] { return !IsWindow(dialog); }, 5000);
        });
        // The box gives 1 for Esc and the close box too. There is nothing in it to take or to
        // drop, so its result does not tell the ways apart as the settings dialogs' does.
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
    // Windows can limit the size a window gets, and the sum below rests on this width, so the test
    // stops here if it was not granted.
    ASSERT_EQ(before.right - before.left, screenWidth + 3);
    centreWindow(window);
    RECT after;
    GetWindowRect(window, &after);
    // The window is 3 pixels wider than the screen, and -3 / 2 is -1 in C++. Rounding down would
    // have given -2.
    EXPECT_EQ(after.left, -1);
    // The height is the whole screen's: centred in the part the taskbar leaves free, the window
    // would stand higher or lower than this.
    EXPECT_EQ(after.top, (screenHeight - 100) / 2);
    EXPECT_EQ(after.right - after.left, screenWidth + 3);
    EXPECT_EQ(after.bottom - after.top, 100);

    // Odd sizes, so that on a screen of even size a half is dropped: at 1920 by 1080 the place is
    // 1719 / 2 = 859 and 979 / 2 = 489.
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

// Sets the mark alone. BM_SETCHECK makes no BN_CLICKED, so whatever a dialog does on a click does
// not run, and OK has to read the box itself.
void setChecked(HWND dialog, int id, bool on)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Types into the field as a user would: the field counts as changed.
void typeItemText(HWND dialog, int id, const char* text)
{
    // The order matters: setting an edit control's text clears its changed mark, so the mark is
    // set after it.
    setItemText(dialog, id, text);
    SendDlgItemMessageA(dialog, id, EM_SETMODIFY, TRUE, 0);
}

TEST_F(DialogsTest, ProxyDialogShowsTheLoginMaskedAndAppliesEveryLaterSetting)
{
    loggedInBefore("bob", "hunter2");
    std::string user, password;
    // Both start as the opposite of what is expected, so a script that did not read them fails the
    // test.
    bool masked = false, names = true;
    DialogDriver driver("Server settings", [&](HWND dialog) {
        user = itemText(dialog, IDC_SOCKS_USER);
        password = itemText(dialog, IDC_SOCKS_PASSWORD);
        masked = SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETPASSWORDCHAR, 0, 0) != 0;
        names = checked(dialog, IDC_REMOTE_DNS);
        setItemText(dialog, IDC_SOCKS_USER, "carol");
        // The password goes in as a change by the user, because a field left as it was stands for
        // the old password. The user name needs no such mark.
        typeItemText(dialog, IDC_SOCKS_PASSWORD, "new pass");
        setChecked(dialog, IDC_REMOTE_DNS, true);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(user, "bob");
    EXPECT_NE(password, "hunter2") << "the password is never put back into a window";
    EXPECT_FALSE(password.empty()) << "a set password shows as one";
    EXPECT_TRUE(masked);
    EXPECT_FALSE(names);

    ProxySettings::LoginText newUser, newPassword;
    testEngine().proxySettings.copyLogin(newUser, newPassword);
    // All three values are read from the engine, so this covers the way from the fields through
    // the confirmed settings to what new connections use.
    EXPECT_STREQ(newUser, "carol");
    EXPECT_STREQ(newPassword, "new pass");
    EXPECT_TRUE(testEngine().proxySettings.remoteNames.load());
}

TEST_F(DialogsTest, OkWithThePasswordFieldUntouchedKeepsThePassword)
{
    loggedInBefore("bob", "hunter2");
    DialogDriver driver("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "proxy.test");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::LoginText user, password;
    testEngine().proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "bob");
    EXPECT_STREQ(password, "hunter2");
}

// Regression: turning the login off by emptying User kept the password, to come back with a user.
TEST_F(DialogsTest, EmptyingTheUserTurnsTheLoginOffAndForgetsThePassword)
{
    loggedInBefore("bob", "hunter2");
    DialogDriver empty("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_SOCKS_USER, "");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(empty.ran());
    ProxySettings::LoginText user, password;
    testEngine().proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(password, "");
    EXPECT_STREQ(settings.settings().password, "") << "the program kept the secret of a login that is gone";

    // A user typed again, with the password field left as it shows, logs in with no password.
    std::string shownPassword = "not read";
    DialogDriver again("Server settings", [&](HWND dialog) {
        shownPassword = itemText(dialog, IDC_SOCKS_PASSWORD);
        setItemText(dialog, IDC_SOCKS_USER, "bob");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(again.ran());
    EXPECT_EQ(shownPassword, "") << "the field still stands for a password";
    testEngine().proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "bob");
    EXPECT_STREQ(password, "");
}

TEST_F(DialogsTest, StartAtSignInShowsTheRunValueWhoeverWroteItAndWritesOrRemovesIt)
{
    // As the installer writes it.
    writeSignInValue("\"C:\\users\\someone\\AppData\\Local\\Programs\\Quillor\\Quillor.exe\"");
    bool shown = false;
    DialogDriver untick("Settings", [&](HWND dialog) {
        // The value names another path than the running program's, and the box must be ticked all
        // the same: what counts is that a value is there.
        shown = checked(dialog, IDC_START_AT_SIGN_IN);
        setChecked(dialog, IDC_START_AT_SIGN_IN, false);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runSettings(), 1);
    ASSERT_TRUE(untick.ran());
    EXPECT_TRUE(shown);
    EXPECT_EQ(signInValue(), "") << "unticked, the value goes";

    DialogDriver tick("Settings", [&](HWND dialog) {
        shown = checked(dialog, IDC_START_AT_SIGN_IN);
        setChecked(dialog, IDC_START_AT_SIGN_IN, true);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runSettings(), 1);
    ASSERT_TRUE(tick.ran());
    EXPECT_FALSE(shown);
    char path[MAX_PATH];
    // The running program here is the test program, so its own path is what the dialog has to
    // write, in quotes because a path may hold spaces.
    GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_EQ(signInValue(), std::string("\"") + path + "\"") << "the running program, quoted";

    DialogDriver cancel("Settings", [&](HWND dialog) {
        // The value exists at this point, so an untick that was applied in spite of Cancel would
        // remove it.
        setChecked(dialog, IDC_START_AT_SIGN_IN, false);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runSettings(), 0);
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(signInValue(), std::string("\"") + path + "\"") << "Cancel changes nothing";
    // The sign-in value is not under the settings key that TearDown deletes, so it is removed
    // here; otherwise Windows would start the test program at the next sign-in.
    setStartAtSignIn(false);
}

}  // namespace

namespace {

// A dialog run on a value that OK hands to a recorder; each field holds a sensible entry except
// the one under test.
class DialogEntries : public DialogsTest {
protected:
    // What one OK led to. The members after result are filled in where the dialog refused and
    // stayed open; after a taken OK they keep their start values, apart from the count of
    // confirms. A result of -1 means that the dialog did not run.
    struct Outcome {
        INT_PTR result = -1;
        SaidAtField said;
        std::wstring shownAfter;
        HWND focus = nullptr;
        HWND field = nullptr;
        int confirms = 0;
    };

    // Fills the dialog with valid entries, puts the one under test over them and presses OK. A
    // taken value is left in handedMapping or handedSettings. Those two keep the last taken value
    // through a refusal, so a caller looks at the result before it looks at them.
    Outcome okWith(int templateId, int id, const std::wstring& typed)
    {
        Outcome outcome;
        DWORD uiThread = GetCurrentThreadId();
        DialogDriver driver(templateId == IDD_PROXY ? "Server settings" : "Connection settings", [&](HWND dialog) {
            if (templateId == IDD_PROXY) {
                setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
                setItemText(dialog, IDC_PORT, "1080");
            } else {
                setItemText(dialog, IDC_LOCAL_PORT, "4000");
                setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
                setItemText(dialog, IDC_PORT, "80");
            }
            // After the sensible entries, since the field under test is often one of them and has
            // to end with this text.
            setWideItemText(dialog, id, typed);
            // Sent, so that once it returns the dialog has taken the entry and is ending, or has
            // refused it.
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            // After a taken OK the dialog is hidden or gone, so there is nothing to read and no
            // Cancel to post. What follows is for a refusal.
            if (!IsWindowVisible(dialog) || !flushDialog(dialog))
                return;
            outcome.said = saidAtField(dialog);
            outcome.shownAfter = wideItemText(dialog, id);
            // The focus is asked of the dialog's thread, since each thread has a focus of its own
            // and this script runs on another.
            outcome.focus = focusOf(uiThread);
            outcome.field = GetDlgItem(dialog, id);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        if (templateId == IDD_PROXY) {
            ServerValue named;
            // A server without a name is refused, so it gets one here; otherwise that refusal
            // would come in place of the one under test.
            named.name = "office";
            ServerEdit edit{named, otherNames,
                            [&](const ServerValue& value) {
                                // Counted as well as stored, so a refused entry that still reached
                                // the callback can be told from one that was stopped in the
                                // dialog.
                                ++outcome.confirms;
                                handedSettings = value;
                                return Verdict{};
                            },
                            serverTests};
            outcome.result = runServerDialog(appInstance, nullptr, edit);
        } else {
            MappingEdit edit{MappingValue{}, [&](const MappingValue& value) {
                                 ++outcome.confirms;
                                 handedMapping = value;
                                 return Verdict{};
                             }};
            outcome.result = runConnectionDialog(appInstance, nullptr, edit);
        }
        // An EXPECT because this function returns a value, and a failed ASSERT can only return
        // from a void one.
        EXPECT_TRUE(driver.ran());
        return outcome;
    }

    // The whole of a proper refusal: nothing handed on, the reason and its balloon at the field,
    // the text as typed and the focus there. The result is 0 because okWith then cancels.
    void expectRefused(const Outcome& outcome, int id, const std::wstring& typed, UINT reason)
    {
        EXPECT_EQ(outcome.result, 0) << "the dialog ended on a refused OK";
        EXPECT_EQ(outcome.confirms, 0) << "a refused entry was handed on";
        EXPECT_EQ(outcome.said.field, id);
        EXPECT_EQ(outcome.said.text, stringTableText(appInstance, reason));
        EXPECT_TRUE(outcome.said.balloonShows);
        EXPECT_EQ(outcome.shownAfter, typed) << "what the user typed is gone";
        // Both handles were read while the dialog was open. Here they are just compared as values,
        // the windows being gone.
        EXPECT_EQ(outcome.focus, outcome.field);
    }

    MappingValue handedMapping;
    ServerValue handedSettings;
    // The names of the list's other servers, which the server's dialog refuses.
    std::vector<std::string> otherNames;
};

// One port field of one dialog. The template says which dialog okWith runs, and the id alone would
// not do, since IDC_PORT is in both.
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

// A text and the port it must give. The numbers to guard against come from keeping 16 bits: 70000
// - 65536 is 4464, and -5 becomes 65536 - 5 = 65531.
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

// Returning 0 says that no message was handled, so the dialog manager does its defaults and the
// controls stay as the template made them.
INT_PTR CALLBACK doNothing(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// A dialog made from the template alone, with a procedure that does nothing; the connections
// window's graph is a control of the program's own.
HWND templateOnly(int templateId)
{
    // Comes first, because a dialog whose template names an unregistered window class cannot be
    // created. The dialog is modeless, and the caller destroys it.
    registerTrafficGraph(appInstance);
    return CreateDialogParamW(appInstance, MAKEINTRESOURCEW(templateId), nullptr, doNothing, 0);
}

TEST_F(DialogEntries, PortFieldsTakeDigitsOnlyAndANumberFrom1To65535)
{
    for (const PortField& field : portFields) {
        HWND dialog = templateOnly(field.templateId);
        // The style restrains the keyboard only; a paste or a set text goes past it. That is why
        // the entries below, put in as text, still hold letters and signs that OK has to refuse.
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, field.id), GWL_STYLE) & ES_NUMBER)
            << field.name << " takes more than digits from the keyboard";
        DestroyWindow(dialog);
        for (const PortEntry& entry : portEntries) {
            SCOPED_TRACE(std::string(field.name) + " \"" + std::string(entry.typed, entry.typed + wcslen(entry.typed)) + "\"");
            Outcome outcome = okWith(field.templateId, field.id, entry.typed);
            // 0 stands for a refusal, which leaves no doubt, as 0 is not a port the fields take.
            if (entry.port == 0) {
                expectRefused(outcome, field.id, entry.typed, IDS_PORT_NUMBER);
                continue;
            }
            EXPECT_EQ(outcome.result, 1);
            // The same id, IDC_PORT, means the server's port in one dialog and the remote port in
            // the other, so the template is looked at first.
            std::uint16_t handed = field.templateId == IDD_PROXY ? handedSettings.port
                                   : field.id == IDC_LOCAL_PORT  ? handedMapping.localPort
                                                                 : handedMapping.remotePort;
            EXPECT_EQ(handed, entry.port);
        }
    }
}

// A text and the limit it must give. A refused entry needs a flag of its own here, as 0 is already
// the value for no limit.
struct LimitEntry {
    const wchar_t* typed;
    // 0: no limit; refused: said at the field.
    std::uint16_t limit;
    bool refused;
};

// Each limit exactly at its bound and one past it; empty is none, and a long run of digits
// must not wrap around into a number the rule takes.
TEST_F(DialogEntries, LimitFieldsTakeNothingOrANumberFromOneToTheirMost)
{
    const struct {
        int id;
        const char* name;
        UINT words;
        // A pointer to the member that OK should fill, so one loop can check both fields and a
        // value that landed in the other one fails.
        std::uint16_t MappingValue::*limit;
        std::vector<LimitEntry> entries;
    } fields[] = {
        {IDC_IDLE_MINUTES, "idle minutes", IDS_IDLE_MINUTES, &MappingValue::idleMinutes,
         {{L"", 0, false}, {L"  ", 0, false}, {L"1", 1, false}, {L" 30 ", 30, false}, {L"1440", 1440, false},
          {L"1441", 0, true}, {L"0", 0, true}, {L"-1", 0, true}, {L"1e3", 0, true}, {L"4294967297", 0, true}}},
        {IDC_MOST_CLIENTS, "most clients", IDS_MOST_CLIENTS, &MappingValue::mostClients,
         {{L"", 0, false}, {L"1", 1, false}, {L"10000", 10000, false}, {L"10001", 0, true}, {L"00", 0, true},
          {L"65537", 0, true}, {L"18446744073709551617", 0, true}}},
    };
    for (const auto& field : fields)
        for (const LimitEntry& entry : field.entries) {
            // The narrow copy for the trace is made character by character, which suits these
            // entries because they are plain ASCII.
            SCOPED_TRACE(std::string(field.name) + " \"" + std::string(entry.typed, entry.typed + wcslen(entry.typed)) + "\"");
            Outcome outcome = okWith(IDD_CONNECTION, field.id, entry.typed);
            // A typed 0 is refused although 0 is what no limit is stored as. The long numbers
            // would wrap into 1: 4294967297 is 2^32 + 1, 65537 is 2^16 + 1 and
            // 18446744073709551617 is 2^64 + 1.
            if (entry.refused) {
                expectRefused(outcome, field.id, entry.typed, field.words);
                continue;
            }
            EXPECT_EQ(outcome.result, 1);
            EXPECT_EQ(handedMapping.*field.limit, entry.limit);
        }
}

// A text for an address field and the string that refuses it. The same table serves the remote
// address and the server's address, so both fields have to keep to one rule.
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
            // Names the entry by its length, since some of the texts are not ASCII and the trace
            // is a narrow string.
            SCOPED_TRACE((templateId == IDD_PROXY ? "SOCKS server \"" : "remote address \"")
                         + std::to_string(wcslen(entry.typed)) + " characters\"");
            Outcome outcome = okWith(templateId, IDC_ADDRESS, entry.typed);
            if (entry.refusal != 0) {
                expectRefused(outcome, IDC_ADDRESS, entry.typed, entry.refusal);
                continue;
            }
            EXPECT_EQ(outcome.result, 1);
            std::string handed = templateId == IDD_PROXY ? handedSettings.host : handedMapping.address;
            // The text is handed on as typed: brackets, capitals and a dot at the end are neither
            // dropped nor brought into another form. "[::1]" comes out with its brackets.
            EXPECT_EQ(fromUtf8(handed), entry.typed);
        }
    }
}

// A mapping's name: any language, up to 64 characters as the user counts them, no control character.
TEST_F(DialogEntries, TheNameTakesAnyLanguageUpTo64CharactersAndNoControlCharacter)
{
    const std::wstring emoji = L"\U0001F5C4";  // one character, two UTF-16 units
    // 64 characters, but 128 UTF-16 units and 256 bytes of UTF-8. A limit that counted units or
    // bytes would refuse it, while the 65 letters below have to be refused by any count.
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
        {"65 letters", std::wstring(65, L'n'), L"A name takes at most 64 characters, and this one has 65."},
        {"a tab", L"live\tdb", L"A name cannot hold a control character, such as a tab or a line break."},
        {"a line break", L"live\r\ndb", L"A name cannot hold a control character, such as a tab or a line break."},
        {"half a surrogate pair", L"db\xD800", stringTableText(appInstance, IDS_LOGIN_NOT_WHOLE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = okWith(IDD_CONNECTION, IDC_MAPPING_NAME, c.typed);
        // The reason is compared as a whole text and not by its id, because some of these have
        // numbers filled in; so expectRefused, which takes an id, does not serve here.
        if (!c.refusal.empty()) {
            EXPECT_EQ(outcome.result, 0) << "the dialog ended on a refused OK";
            EXPECT_EQ(outcome.confirms, 0);
            EXPECT_EQ(outcome.said.field, IDC_MAPPING_NAME);
            EXPECT_EQ(outcome.said.text, c.refusal);
            EXPECT_EQ(outcome.shownAfter, c.typed) << "what the user typed is gone";
            continue;
        }
        EXPECT_EQ(outcome.result, 1);
        // Compared after the way back from UTF-8, so a character lost or replaced on the way in
        // shows up.
        EXPECT_EQ(fromUtf8(handedMapping.name), c.typed);
    }
}

// Letters from Latin, Cyrillic, Greek and Chinese, and a sign from the ANSI code page.
const std::wstring unicodeUser = L"jos\u00e9\u20ac\u0416\u03c9\u4e2d";
// Put together from several scripts, so no single ANSI code page can hold it and a conversion
// through one would lose letters.
const std::wstring unicodePassword = L"\u043f\u0430\u0440\u043e\u043b\u044c\u5bc6\u7801\u03b1\u03b2";

std::string utf8Of(const std::wstring& text)
{
    // A text that cannot be converted, such as one with half a surrogate pair, fails the test here
    // and does not pass on as an empty string.
    std::string utf8;
    EXPECT_TRUE(toUtf8(text, utf8));
    return utf8;
}

std::wstring storedUser()
{
    HKEY key = nullptr;
    // Reads the registry with the wide calls directly instead of the program's own loading, so an
    // error made alike in saving and loading cannot hide.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"no key";
    wchar_t user[512] = L"";
    // One character less than the buffer, because a string in the registry need not end in a zero;
    // the buffer starts as zeros, so the last one stays.
    DWORD size = sizeof user - sizeof(wchar_t);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, L"socks_user", nullptr, &type, reinterpret_cast<BYTE*>(user), &size) != ERROR_SUCCESS)
        user[0] = L'\0';
    RegCloseKey(key);
    // A value that is missing leaves the type at REG_NONE, so this gives "not REG_SZ" and not an
    // empty user.
    return type == REG_SZ ? user : L"not REG_SZ";
}

// Regression: josé€Ж went to the server as 6a 6f 73 e9 80 3f, a Cyrillic password as 3f bytes.
TEST_F(DialogsTest, ALoginInAnyLanguageIsTakenAsUtf8ShownAgainAndSavedAsUnicode)
{
    DialogDriver driver("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        setWideItemText(dialog, IDC_SOCKS_USER, unicodeUser);
        // Typed character by character into the field, where the user name is set as a whole, so
        // both ways for such letters to get in are covered.
        typeInto(GetDlgItem(dialog, IDC_SOCKS_PASSWORD), unicodePassword);
        flushDialog(dialog);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runProxy(), 1);
    ASSERT_TRUE(driver.ran());
    ProxySettings::LoginText user, password;
    testEngine().proxySettings.copyLogin(user, password);
    // The engine has to hold the UTF-8 bytes themselves, as these are what the login sends, while
    // the registry is checked for the same text in UTF-16.
    EXPECT_EQ(std::string(user), utf8Of(unicodeUser));
    EXPECT_EQ(std::string(password), utf8Of(unicodePassword));
    EXPECT_EQ(storedUser(), unicodeUser);

    std::wstring shown;
    DialogDriver reader("Server settings", [&](HWND dialog) {
        shown = wideItemText(dialog, IDC_SOCKS_USER);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    runProxy();
    ASSERT_TRUE(reader.ran());
    // The dialog was opened afresh, so what it shows has gone from UTF-16 to UTF-8 and back
    // without a loss.
    EXPECT_EQ(shown, unicodeUser);
}

TEST_F(DialogsTest, AUserOrPasswordOver255BytesOfUtf8IsRefusedAtItsField)
{
    // Two bytes each in UTF-8.
    const std::wstring longest = std::wstring(127, L'\u0416') + L"a";
    // 128 characters but 256 bytes, one too many; the one above is 127 * 2 + 1 = 255, which just
    // fits. A limit counted in characters would take both.
    const std::wstring tooLong(128, L'\u0416');
    for (int id : {IDC_SOCKS_USER, IDC_SOCKS_PASSWORD}) {
        SCOPED_TRACE(id == IDC_SOCKS_USER ? "user" : "password");
        SaidAtField said;
        DialogDriver refused("Server settings", [&](HWND dialog) {
            // First, so that the password's round has a user to go with it. In the user's own
            // round the next line replaces it.
            setWideItemText(dialog, IDC_SOCKS_USER, L"u");
            setWideItemText(dialog, id, tooLong);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            flushDialog(dialog);
            said = saidAtField(dialog);
            // The same dialog goes on after its refusal, so the longest text that fits has to be
            // taken by the OK that follows.
            setWideItemText(dialog, id, longest);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(runProxy(), 1);
        ASSERT_TRUE(refused.ran());
        EXPECT_EQ(said.field, id);
        // The number given is of bytes, 256, and not the 128 characters that were typed.
        EXPECT_EQ(said.text, stringTableText(appInstance, IDS_LOGIN_TOO_LONG, 256u));
        ProxySettings::LoginText user, password;
        testEngine().proxySettings.copyLogin(user, password);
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
    // In each case the text named is the one range that does not read: a prefix of 33 where IPv4
    // has 32 bits, one with no number after the slash, and a host name.
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.typed);
        SaidAtField said;
        DialogDriver refusedOk("Settings", [&](HWND dialog) {
            setChecked(dialog, IDC_LAN_CLIENTS, true);
            setItemText(dialog, IDC_ALLOWED_CLIENTS, entry.typed);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            flushDialog(dialog);
            said = saidAtField(dialog);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // Ended by Cancel after the refused OK, so the settings still have to hold the empty list
        // they began with, although the first range in the list was a good one.
        EXPECT_EQ(runSettings(), 0);
        ASSERT_TRUE(refusedOk.ran());
        EXPECT_EQ(said.field, IDC_ALLOWED_CLIENTS);
        EXPECT_EQ(said.text, stringTableText(appInstance, IDS_ALLOWED_CLIENTS, entry.named));
        EXPECT_EQ(settings.settings().allowedClients, "");
    }

    std::string shown;
    DialogDriver taken("Settings", [&](HWND dialog) {
        setChecked(dialog, IDC_LAN_CLIENTS, true);
        setItemText(dialog, IDC_ALLOWED_CLIENTS, "  192.168.1.0/24, fd00::/8 ");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runSettings(), 1);
    ASSERT_TRUE(taken.ran());
    // The blanks at both ends are dropped, while the comma and the blank between the ranges stay
    // as the user put them.
    EXPECT_EQ(settings.settings().allowedClients, "192.168.1.0/24, fd00::/8") << "not kept as typed";
    DialogDriver shows("Settings", [&](HWND dialog) {
        shown = itemText(dialog, IDC_ALLOWED_CLIENTS);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runSettings(), 0);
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
        // The left edge of character 3, counted from 0. The place comes back as two 16-bit halves,
        // and it is cast to short because a coordinate may be negative when the text is scrolled.
        LRESULT at = SendMessageW(field, EM_POSFROMCHAR, 3, 0);
        RECT inside;
        GetClientRect(field, &inside);
        return POINT{static_cast<short>(LOWORD(at)), inside.bottom / 2};
    };
    const PasswordEdit edits[] = {
        {"clicked, clicked again, typed",
         [&](HWND field) {
             // Worked out before the clicks, so that both fall on the same point even if the first
             // changes what is selected.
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
             // Clicks alone change nothing, so this case has to keep the old password. It shows
             // that the field does not take the focus for an edit.
             POINT at = middle(field);
             clickAt(field, at.x, at.y);
             clickAt(field, at.x, at.y);
         },
         L"hunter2"},
    };
    for (const PasswordEdit& e : edits) {
        SCOPED_TRACE(e.what);
        // Set again for each way, since the one before has changed the stored password.
        loggedInBefore("bob", "hunter2");
        std::wstring shownAfter = L"not read";
        DialogDriver driver("Server settings", [&](HWND dialog) {
            HWND field = GetDlgItem(dialog, IDC_SOCKS_PASSWORD);
            // The message moves the focus as the Tab key does and runs on the dialog's own thread,
            // because it is sent there. TRUE says that the first parameter is a window and not a
            // direction.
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
        testEngine().proxySettings.copyLogin(user, password);
        EXPECT_EQ(fromUtf8(password), e.stored);
        if (e.stored != L"hunter2") {
            EXPECT_EQ(shownAfter, e.stored) << "the field holds more than the user put there";
        }
    }
}

// The controls in the order in which Tab visits them. The list begins with the one that has the
// focus at the start and ends with it again, so the step from Cancel back to the top is covered.
struct TabOrder {
    const char* caption;
    int templateId;
    std::vector<int> ids;
};

TEST_F(DialogsTest, FocusStartsInTheFirstFieldAndTabGoesDownTheFieldsThenToOkAndCancel)
{
    const TabOrder orders[] = {
        {"Connection settings", IDD_CONNECTION, {IDC_LOCAL_PORT, IDC_ADDRESS, IDC_PORT, IDC_MAPPING_NAME, IDC_MAPPING_SERVER, IDC_IDLE_MINUTES, IDC_MOST_CLIENTS, IDC_FORWARD, IDOK, IDCANCEL, IDC_LOCAL_PORT}},
        {"Server settings",
         IDD_PROXY,
         {IDC_SERVER_NAME, IDC_SERVER_KIND, IDC_ADDRESS, IDC_PORT, IDC_SOCKS_USER, IDC_SOCKS_PASSWORD, IDC_REMOTE_DNS,
          IDC_READY_CONNECTION, IDC_TEST_SERVER, IDOK, IDCANCEL, IDC_SERVER_NAME}},
        {"Settings",
         IDD_SETTINGS,
         {IDC_LAN_CLIENTS, IDC_ALLOWED_CLIENTS, IDC_START_AT_SIGN_IN, IDC_NOTIFY_FAILURES, IDC_KEEP_ALIVE, IDC_LOG_FILE,
          IDC_OPEN_LOG_FOLDER, IDOK, IDCANCEL, IDC_LAN_CLIENTS}},
    };
    for (const TabOrder& order : orders) {
        SCOPED_TRACE(order.caption);
        DWORD uiThread = GetCurrentThreadId();
        std::vector<int> visited;
        DWORD selection = 0;
        int firstLength = -1;
        DialogDriver driver(order.caption, [&](HWND dialog) {
            // The first focus is set while the dialog opens, so its messages are let through
            // before the focus is read.
            flushDialog(dialog);
            HWND focus = focusOf(uiThread);
            // Only the end of the selection is asked for. For a field whose text is all selected,
            // that end equals the length of the text read next.
            SendMessageW(focus, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&selection));
            firstLength = GetWindowTextLengthW(focus);
            for (std::size_t step = 0; step < order.ids.size(); ++step) {
                // Noted before the key is pressed, so the first entry is the focus the dialog
                // opened with. The key goes to the control in focus, and the dialog's message loop
                // moves on from there.
                visited.push_back(GetDlgCtrlID(focus));
                PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0);
                flushDialog(dialog);
                focus = focusOf(uiThread);
            }
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // Made in each round, though one dialog alone shows it, so that the three can be run from
        // one expression.
        auto mapping = mappingOnFreePort("127.0.0.1", 80);
        EXPECT_EQ(order.templateId == IDD_PROXY      ? runProxy()
                  : order.templateId == IDD_SETTINGS ? runSettings()
                                                     : runConnection(*mapping),
                  0);
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(visited, order.ids);
        // "Settings" starts at a box, which has no text to type over.
        if (order.templateId != IDD_SETTINGS) {
            EXPECT_EQ(static_cast<int>(selection), firstLength) << "the first field's text is not selected to type over";
        }
    }
}

// One server to try and the words its test must say. The port is a function, because the ports of
// the test servers are known when the program runs and not when the table is written.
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
    // A port just found free has no listener, so the machine itself refuses the connection at
    // once.
    return freeLoopbackPort();
}

std::uint16_t anyPort()
{
    // A number for the case whose name cannot be found; no connection gets as far as using it.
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
         L"The SOCKS server refused to work without a login. It may need a user name and password: fill in "
         L"\"User\" and \"Password\" above."},
        {"AClosedPort", "127.0.0.1", closedPort, "", "", L"The SOCKS server 127.0.0.1:%u refused the connection."},
        // Two dots are refused by the resolver itself, so no query leaves the machine.
        {"ANameThatDoesNotResolve", "no-such-host..invalid", anyPort, "", "",
         L"The SOCKS server no-such-host..invalid was not found."},
    };
    const std::wstring trying = stringTableText(appInstance, IDS_TEST_RUNNING);
    for (const ServerTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked for once: a second call could give another port than the one typed, and the text
        // expected below would then not match.
        const std::uint16_t port = c.port();
        std::wstring said;
        DialogDriver driver("Server settings", [&](HWND dialog) {
            setItemText(dialog, IDC_ADDRESS, c.host.c_str());
            setItemText(dialog, IDC_PORT, std::to_string(port).c_str());
            setWideItemText(dialog, IDC_SOCKS_USER, fromUtf8(c.user));
            setWideItemText(dialog, IDC_SOCKS_PASSWORD, fromUtf8(c.password));
            HWND test = GetDlgItem(dialog, IDC_TEST_SERVER);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEST_SERVER, BN_CLICKED), reinterpret_cast<LPARAM>(test));
            // Waits for words other than the ones shown while it tries, and for the button to be
            // enabled again, which shows the test to be over. If the time runs out, the comparison
            // below fails on whatever was last read.
            waitUntil([&] {
                said = wideItemText(dialog, IDC_TEST_RESULT);
                return !said.empty() && said != trying && IsWindowEnabled(test);
            }, 15000);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(runProxy(), 0);
        ASSERT_TRUE(driver.ran());
        wchar_t expected[512];
        // Where the text has no %u, the port is left unused, so one call serves each of the cases.
        wsprintfW(expected, c.said, static_cast<unsigned>(port));
        EXPECT_EQ(said, expected);

        ProxySettings::HostText host;
        testEngine().proxySettings.copyHost(host);
        // Compared with a default value rather than with words, as that is what SetUp gave the
        // engine. The engine, the confirmed settings and the registry are looked at in turn, since
        // each could be changed without the others.
        EXPECT_STREQ(host, SettingsValue{}.host) << "the test changed the server in use";
        EXPECT_EQ(testEngine().proxySettings.port.load(), SettingsValue{}.port);
        EXPECT_STREQ(settings.settings().host, SettingsValue{}.host) << "the test changed the settings";
        EXPECT_FALSE(SettingsKey(false).exists()) << "the test saved something";
    }
}

// Clicks "Test" as the user does, from the control that has the focus: the mouse gives it to
// "Test" first, its access key leaves it where it is.
void clickTest(HWND dialog, int focused)
{
    // WM_COMMAND does not move the focus, so the move is made by hand first. With "Test" itself as
    // the one focused this is a mouse click; with a field it is the access key.
    PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, focused)), TRUE);
    flushDialog(dialog);
    HWND test = GetDlgItem(dialog, IDC_TEST_SERVER);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEST_SERVER, BN_CLICKED), reinterpret_cast<LPARAM>(test));
    // Once this returns the dialog has handled the click, so a test is under way or was refused,
    // and the caller can read which.
    flushDialog(dialog);
}

// Waits for what "Test" says once it is done trying; empty when nothing came in time.
std::wstring testAnswer(HWND dialog)
{
    const std::wstring trying = stringTableText(appInstance, IDS_TEST_RUNNING);
    std::wstring said;
    // The text that shows while it tries does not count as an answer. It has to be on the screen
    // before this is called, or the answer to an earlier click would be taken for the new one.
    bool came = waitUntil([&] {
        said = wideItemText(dialog, IDC_TEST_RESULT);
        return !said.empty() && said != trying;
    }, 15000);
    return came ? said : L"";
}

// Regression: "Test" greyed itself while it had the focus, so no control had it and Escape,
// Enter and Tab did nothing until the user clicked a field.
TEST_F(DialogsTest, AfterTestTheFocusStaysWhereItWasAndTheKeysWorkAsBefore)
{
    // One place for the focus when "Test" is pressed, where Tab must lead from there, and a key
    // that must then end the dialog with the result given.
    struct Case {
        const char* name;
        int focused;
        int afterTab;
        UINT key;
        INT_PTR result;
    };
    const Case cases[] = {
        {"ClickedWithTheMouse", IDC_TEST_SERVER, IDOK, VK_ESCAPE, 0},
        {"ByItsAccessKeyInAField", IDC_ADDRESS, IDC_PORT, VK_RETURN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD uiThread = GetCurrentThreadId();
        int focusWhileTrying = 0, focusAfter = 0, focusAfterTab = 0;
        std::wstring said;
        bool closedByTheKey = false;
        DialogDriver driver("Server settings", [&](HWND dialog) {
            setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
            // A server that works, so the whole course is gone through: the button is pressed, the
            // answer comes, and the focus is read at both points.
            setItemText(dialog, IDC_PORT, std::to_string(dantePort()).c_str());
            clickTest(dialog, c.focused);
            focusWhileTrying = GetDlgCtrlID(focusOf(uiThread));
            said = testAnswer(dialog);
            flushDialog(dialog);
            focusAfter = GetDlgCtrlID(focusOf(uiThread));
            // Tab is pressed before the closing key, so Escape and Enter start from the control
            // after it. A focus that was nowhere would fail at both.
            PostMessageW(focusOf(uiThread), WM_KEYDOWN, VK_TAB, 0);
            flushDialog(dialog);
            focusAfterTab = GetDlgCtrlID(focusOf(uiThread));
            PostMessageW(focusOf(uiThread), WM_KEYDOWN, c.key, 0);
            closedByTheKey = waitUntil([&] { return !IsWindow(dialog); }, 5000);
            // If the key did nothing, the dialog is still open, and without this Cancel its modal
            // loop would not end and the test would hang.
            if (!closedByTheKey)
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        const INT_PTR result = runProxy();
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(result, c.result) << "the key did not end the dialog as it would before";
        EXPECT_EQ(said, L"The SOCKS server answered and asks for no login.");
        EXPECT_EQ(focusWhileTrying, c.focused) << "the focus moved while the test ran";
        EXPECT_EQ(focusAfter, c.focused) << "the focus moved once the answer came";
        EXPECT_EQ(focusAfterTab, c.afterTab) << "Tab does not go on from where the focus was";
        EXPECT_TRUE(closedByTheKey) << "the key did nothing";
    }
}

// Test's answer tells of the fields it read: once one of them changes, the answer goes, and one
// that comes after the change is not shown. A field it did not read leaves it.
TEST_F(DialogsTest, TestsAnswerGoesWhenAFieldItReadChanges)
{
    const std::wstring answered = L"The SOCKS server answered and asks for no login.";
    struct Change {
        int field;
        const char* text;
    };
    // One change for each field the test reads. Each of them makes a server that differs from the
    // one that was tried.
    const Change changes[] = {
        {IDC_ADDRESS, "localhost"}, {IDC_PORT, "1"}, {IDC_SOCKS_USER, "alice"}, {IDC_SOCKS_PASSWORD, "secret"}};
    std::vector<std::wstring> saidAfter;
    std::wstring saidBefore, keptByACheckBox;
    DialogDriver driver("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        for (const Change& change : changes) {
            // Puts back what the last round changed, so each round begins with the working server
            // and its answer, and just one field differs after it.
            setItemText(dialog, IDC_PORT, std::to_string(dantePort()).c_str());
            setItemText(dialog, IDC_SOCKS_USER, "");
            setItemText(dialog, IDC_SOCKS_PASSWORD, "");
            setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
            clickTest(dialog, IDC_TEST_SERVER);
            saidBefore = testAnswer(dialog);
            // Changed after the answer is on the screen. The flush then lets the dialog hear of
            // the change before the answer's field is read.
            setItemText(dialog, change.field, change.text);
            flushDialog(dialog);
            saidAfter.push_back(wideItemText(dialog, IDC_TEST_RESULT));
        }
        setItemText(dialog, IDC_PORT, std::to_string(dantePort()).c_str());
        setItemText(dialog, IDC_SOCKS_USER, "");
        setItemText(dialog, IDC_SOCKS_PASSWORD, "");
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        clickTest(dialog, IDC_TEST_SERVER);
        testAnswer(dialog);
        // Posts the notice of a click without turning the mark, which is enough here: what matters
        // is that the dialog hears of this box and leaves the answer alone.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_REMOTE_DNS, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_REMOTE_DNS)));
        flushDialog(dialog);
        keptByACheckBox = wideItemText(dialog, IDC_TEST_RESULT);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(saidBefore, answered);
    // One empty text for each change; comparing the whole list shows in its output which field
    // left its answer standing.
    EXPECT_EQ(saidAfter, std::vector<std::wstring>(std::size(changes), L"")) << "an answer stayed for changed fields";
    EXPECT_EQ(keptByACheckBox, answered) << "a box the test does not read took its answer away";

    // A server that never answers the greeting: its answer comes only once the test gives up.
    SocksScript silent;
    silent.silent = true;
    // Made before the driver and the dialog, so it is still there when they end. It holds the
    // connection without a word, and so it is the dialog's tester that has to give up.
    ScriptedSocksServer mute(silent);
    std::wstring saidWhileTrying, saidOnceItCame;
    bool came = false;
    DialogDriver late("Server settings", [&](HWND dialog) {
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        setItemText(dialog, IDC_PORT, std::to_string(mute.port()).c_str());
        // Read before the click, so an answer that came quickly could not be missed by the wait
        // below.
        const int takenBefore = serverTests.answersTaken;
        clickTest(dialog, IDC_TEST_SERVER);
        saidWhileTrying = wideItemText(dialog, IDC_TEST_RESULT);
        // The port changes while the test is still running, so its answer will be about a server
        // that the fields no longer name.
        setItemText(dialog, IDC_PORT, std::to_string(dantePort()).c_str());
        // The screen shows nothing when a stale answer is dropped, so the wait goes by the count
        // of answers taken. The flush after it lets the dialog finish with that answer before its
        // text is read.
        came = waitUntil([&] { return serverTests.answersTaken > takenBefore; }, 15000);
        flushDialog(dialog);
        saidOnceItCame = wideItemText(dialog, IDC_TEST_RESULT);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runProxy(), 0);
    ASSERT_TRUE(late.ran());
    // Shows that the test was still running when the port was changed; otherwise this would repeat
    // the case above.
    EXPECT_EQ(saidWhileTrying, stringTableText(appInstance, IDS_TEST_RUNNING));
    ASSERT_TRUE(came) << "the test of the silent server did not end";
    EXPECT_EQ(saidOnceItCame, L"") << "the answer for the port before the change was shown";
}

TEST_F(DialogsTest, EnterInAFieldIsOk)
{
    auto mapping = mappingOnFreePort("127.0.0.1", 80);
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        setItemText(dialog, IDC_PORT, "81");
        // The key is pressed in another field than the one changed, so OK has to read all of the
        // fields and not just the one with the focus.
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
    // The list comes through the number that EnumChildWindows passes on. The callback runs within
    // that call, so the caller's own variable is still there.
    auto& accelerators = *reinterpret_cast<Accelerators*>(found);
    wchar_t className[32] = L"", text[256] = L"";
    GetClassNameW(control, className, 32);
    GetWindowTextW(control, text, 256);
    std::wstring kind = className;
    // Of the statics only the labels, which have text; the About box's lines are checked apart.
    if ((kind != L"Button" && kind != L"Static") || text[0] == L'\0')
        return TRUE;
    const wchar_t* mark = wcschr(text, L'&');
    // An & at the very end marks no letter, so it counts as none.
    if (mark == nullptr || mark[1] == L'\0')
        accelerators.without.push_back(text);
    else
        accelerators.letters.push_back(static_cast<wchar_t>(towlower(mark[1])));
    // Going on with TRUE in each case, as anything else would end the walk at this control.
    return TRUE;
}

TEST_F(DialogsTest, EveryLabelCheckBoxAndButtonHasAnAcceleratorOfItsOwnInItsDialog)
{
    const struct {
        const char* name;
        int templateId;
        // How many labels, boxes and buttons with a text the template holds. The count catches a
        // control that was left out of the walk, and it has to be raised when a control is added.
        std::size_t controls;
    } dialogs[] = {{"Connection settings", IDD_CONNECTION, 10},
                   {"Server settings", IDD_PROXY, 14},
                   {"Servers", IDD_SERVERS, 8},
                   {"Settings", IDD_SETTINGS, 9},
                   {"Quillor", IDD_MAIN, 11},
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
        // front() is reached only if the expectation fails, because the message is made then and
        // not before, and the list is not empty in that case.
        EXPECT_TRUE(found.without.empty()) << "no accelerator for \"" << std::string(found.without.front().begin(),
                                                                                     found.without.front().end()) << "\"";
        EXPECT_EQ(found.letters.size(), d.controls);
        std::vector<wchar_t> sorted = found.letters;
        // Sorting puts equal letters side by side, where adjacent_find sees them. They were made
        // lower case when collected, so &S and &s count as the same key.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two share an accelerator";
    }
    // Its only button; its lines name no control and so take none.
    HWND about = templateOnly(IDD_ABOUT);
    // The template is read without its procedure, so this is the text as the resource has it.
    wchar_t ok[32] = L"";
    GetDlgItemTextW(about, IDOK, ok, 32);
    DestroyWindow(about);
    EXPECT_STREQ(ok, L"&OK");
}

}  // namespace

namespace {

// The fields whose values come in through the dialogs, an import, the portable file,
// "mapping_details" and the older registry values alike.
enum class Field { localPort, address, remotePort, name, serverAddress, serverPort, user };

// One value for one field, with what the dialog and an import must say to it. An empty dialogSays
// means taken, and the test uses that for the other ways in as well, since they must agree.
struct RuleCase {
    const char* what;
    Field field;
    // As the dialog gets it, and as a file writes it: a port's digits, or a text as UTF-16.
    std::wstring typed;
    // Empty where every way in takes it as it is.
    std::wstring dialogSays;
    std::wstring fileSays;
};

bool isMappingField(Field field)
{
    // Tells a mapping's fields from the server's, and so decides which dialog, which part of a
    // file and which old values a case goes through.
    return field == Field::localPort || field == Field::address || field == Field::remotePort || field == Field::name;
}

bool isPortField(Field field)
{
    return field == Field::localPort || field == Field::remotePort || field == Field::serverPort;
}

std::string textOf(const std::wstring& text)
{
    std::string utf8;
    EXPECT_TRUE(toUtf8(text, utf8));
    return utf8;
}

// The value as it stands in JSON: a port as its number, any other as a text.
std::string jsonValue(const RuleCase& c)
{
    // A port's digits go in bare, so that 65536 reaches the reader as a number too large for its
    // field. A text goes through the library's own writer, which puts the quotes and escapes a
    // line break or a control character.
    return isPortField(c.field) ? textOf(c.typed) : nlohmann::json(textOf(c.typed)).dump();
}

// Every other field holds a value that every way in takes.
std::string fieldJson(const RuleCase& c, Field field, const char* sensible)
{
    // Puts the case's value into its own place and the sensible one elsewhere, so a refusal can
    // come from that one value alone.
    return c.field == field ? jsonValue(c) : sensible;
}

std::string settingsFileOf(const RuleCase& c)
{
    // A file with one mapping or with the server alone, never both, so the problem reported has to
    // be about the part under test.
    if (isMappingField(c.field))
        return "{\"mappings\": [{\"local_port\": " + fieldJson(c, Field::localPort, "4000") + ", \"address\": "
               + fieldJson(c, Field::address, "\"127.0.0.1\"") + ", \"remote_port\": "
               + fieldJson(c, Field::remotePort, "80") + ", \"name\": " + fieldJson(c, Field::name, "\"\"") + "}]}";
    return "{\"socks_server\": {\"address\": " + fieldJson(c, Field::serverAddress, "\"127.0.0.1\"") + ", \"port\": "
           + fieldJson(c, Field::serverPort, "1080") + ", \"user\": " + fieldJson(c, Field::user, "\"\"") + "}}";
}

std::string mappingDetailsOf(const RuleCase& c)
{
    // The same mapping in the form of "mapping_details", with its version and its two further
    // marks, which have no part in the cases.
    return "{\"version\":1,\"mappings\":[{\"local_port\":" + fieldJson(c, Field::localPort, "4000") + ",\"address\":"
           + fieldJson(c, Field::address, "\"127.0.0.1\"") + ",\"remote_port\":" + fieldJson(c, Field::remotePort, "80")
           + ",\"name\":" + fieldJson(c, Field::name, "\"\"") + ",\"forward\":true,\"recorded\":true}]}";
}

// The one value the case is about, as a way in handed it on: the server as the settings or as the
// server's dialog holds it.
template <typename Server>
std::wstring takenValue(Field field, const MappingValue& mapping, const Server& settings)
{
    // Written as a template because the server comes as a ServerValue from the dialog and as a
    // SettingsValue from the files and the registry. Both have host, port and user. A port is
    // given back as its digits, so one comparison with the typed text serves each field.
    switch (field) {
    case Field::localPort:
        return std::to_wstring(mapping.localPort);
    case Field::remotePort:
        return std::to_wstring(mapping.remotePort);
    case Field::address:
        return fromUtf8(mapping.address);
    case Field::name:
        return fromUtf8(mapping.name);
    case Field::serverAddress:
        return fromUtf8(settings.host);
    case Field::serverPort:
        return std::to_wstring(settings.port);
    case Field::user:
        return fromUtf8(settings.user);
    }
    return {};
}

std::wstring fileSaid(const std::string& text)
{
    SettingsFileRead read = parseSettingsFile(text);
    // Empty for a file that reads, which is also how the table writes a value that is taken, so
    // the two can be compared directly.
    return read.file ? std::wstring() : fileProblemText(appInstance, read.problem);
}

// Regression: each way in had rules of its own. "mapping_details" took local port 0 and an address
// with a blank; an import took "[::1]:80", "fe80::1%3", "!!$$@@//" and a SOCKS server
// "[::1]:1080", which the dialog refused; a name took U+202E and U+2028; a SOCKS user took "a\nb".
TEST_F(DialogEntries, EveryWayInTakesOrRefusesEachValueAsTheDialogDoes)
{
    // One character over the 253 that an address may have.
    const std::wstring tooLong(254, L'a');
    const RuleCase cases[] = {
        {"local port 0", Field::localPort, L"0", stringTableText(appInstance, IDS_PORT_NUMBER),
         L"Mapping 1: the local port 0 is not from 1 to 65535."},
        {"local port 1", Field::localPort, L"1", L"", L""},
        {"remote port 65535", Field::remotePort, L"65535", L"", L""},
        {"remote port 65536", Field::remotePort, L"65536", stringTableText(appInstance, IDS_PORT_NUMBER),
         L"Mapping 1: the remote port 65536 is not from 1 to 65535."},
        {"SOCKS port 0", Field::serverPort, L"0", stringTableText(appInstance, IDS_PORT_NUMBER),
         L"The SOCKS server: the port 0 is not from 1 to 65535."},
        {"an address with a port", Field::address, L"[::1]:80", stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"Mapping 1: the address is no host name, IPv4 or IPv6 address: a port, a path or a sign such as ! has no "
         L"place in it."},
        {"a name with a port", Field::address, L"db.example:5432", stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"Mapping 1: the address is no host name, IPv4 or IPv6 address: a port, a path or a sign such as ! has no "
         L"place in it."},
        {"signs", Field::address, L"!!$$@@//", stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"Mapping 1: the address is no host name, IPv4 or IPv6 address: a port, a path or a sign such as ! has no "
         L"place in it."},
        {"a scope", Field::address, L"fe80::1%3", stringTableText(appInstance, IDS_ADDRESS_WITH_SCOPE),
         L"Mapping 1: the address is an IPv6 address with a scope, the % and what follows, and Quillor does not "
         L"take one."},
        {"a blank", Field::address, L"a b", stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"Mapping 1: the address holds a space or a control character."},
        {"a control character", Field::address, L"a\x01" L"b", stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"Mapping 1: the address holds a space or a control character."},
        {"no address", Field::address, L"", stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"Mapping 1: the address is empty."},
        {"not ASCII", Field::address, L"b\u00fccher.example", stringTableText(appInstance, IDS_NAME_NOT_ASCII),
         L"Mapping 1: the address is not plain ASCII (an international name goes in its xn-- form)."},
        {"longer than DNS takes", Field::address, tooLong, stringTableText(appInstance, IDS_TEXT_TOO_LONG, 253u, 254u),
         L"Mapping 1: the address has 254 characters, and Quillor takes at most 253."},
        {"IPv6 in brackets", Field::address, L"[::1]", L"", L""},
        {"IPv4", Field::address, L"10.0.0.1", L"", L""},
        {"a host name", Field::address, L"db_1.example.", L"", L""},
        {"a SOCKS server with a port", Field::serverAddress, L"[::1]:1080",
         stringTableText(appInstance, IDS_NAME_OR_ADDRESS),
         L"The SOCKS server: the address is no host name, IPv4 or IPv6 address: a port, a path or a sign such as ! "
         L"has no place in it."},
        {"a SOCKS server with a scope", Field::serverAddress, L"[fe80::1%eth0]",
         stringTableText(appInstance, IDS_ADDRESS_WITH_SCOPE),
         L"The SOCKS server: the address is an IPv6 address with a scope, the % and what follows, and Quillor does "
         L"not take one."},
        {"a SOCKS server", Field::serverAddress, L"proxy.example", L"", L""},
        {"right-to-left override", Field::name, L"abc\u202Egnp.exe",
         L"A name cannot hold U+202E, an invisible character that changes how the text around it shows.",
         L"Mapping 1: the name holds U+202E, an invisible character that changes how the text around it shows."},
        {"line separator", Field::name, L"live\u2028db",
         L"A name cannot hold U+2028, an invisible character that changes how the text around it shows.",
         L"Mapping 1: the name holds U+2028, an invisible character that changes how the text around it shows."},
        {"paragraph separator", Field::name, L"live\u2029db",
         L"A name cannot hold U+2029, an invisible character that changes how the text around it shows.",
         L"Mapping 1: the name holds U+2029, an invisible character that changes how the text around it shows."},
        {"zero-width space", Field::name, L"live\u200Bdb",
         L"A name cannot hold U+200B, an invisible character that changes how the text around it shows.",
         L"Mapping 1: the name holds U+200B, an invisible character that changes how the text around it shows."},
        {"a tag character", Field::name, L"db\U000E0041",
         L"A name cannot hold U+E0041, an invisible character that changes how the text around it shows.",
         L"Mapping 1: the name holds U+E0041, an invisible character that changes how the text around it shows."},
        {"a C1 control", Field::name, L"live\u0085db",
         L"A name cannot hold a control character, such as a tab or a line break.",
         L"Mapping 1: the name holds a control character, such as a tab or a line break."},
        {"a tab", Field::name, L"live\tdb", L"A name cannot hold a control character, such as a tab or a line break.",
         L"Mapping 1: the name holds a control character, such as a tab or a line break."},
        {"Arabic, Chinese and a dash", Field::name, L"\u0642\u0627\u0639\u062F\u0629 \u6570\u636e\u5e93 \u2013 prod",
         L"", L""},
        {"a joiner in an emoji", Field::name, L"db \U0001F468\u200D\U0001F4BB",
         L"A name cannot hold U+200D, an invisible character that changes how the text around it shows.",
         L"Mapping 1: the name holds U+200D, an invisible character that changes how the text around it shows."},
        {"a user with a line break", Field::user, L"a\nb",
         L"A user name cannot hold a control character, such as a tab or a line break.",
         L"The SOCKS server: the user holds a control character, such as a tab or a line break."},
        {"a user with an override", Field::user, L"alice\u202E",
         L"A user name cannot hold U+202E, an invisible character that changes how the text around it shows.",
         L"The SOCKS server: the user holds U+202E, an invisible character that changes how the text around it "
         L"shows."},
        {"a user in French", Field::user, L"\u00e9lodie", L"", L""},
    };
    ScratchFolder folder(L"field rules");
    const std::wstring portable = folder.file(L"Quillor.json");
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog's verdict is the measure: each of the other ways in below is held to this one
        // answer.
        const bool taken = c.dialogSays.empty();

        const bool proxy = !isMappingField(c.field);
        // Both the remote port and the server's port are IDC_PORT, and both addresses are
        // IDC_ADDRESS; the template chosen with proxy tells them apart.
        const int id = c.field == Field::localPort                                     ? IDC_LOCAL_PORT
                       : c.field == Field::address || c.field == Field::serverAddress ? IDC_ADDRESS
                       : c.field == Field::name                                        ? IDC_MAPPING_NAME
                       : c.field == Field::user                                        ? IDC_SOCKS_USER
                                                                                       : IDC_PORT;
        Outcome outcome = okWith(proxy ? IDD_PROXY : IDD_CONNECTION, id, c.typed);
        if (taken) {
            EXPECT_EQ(outcome.result, 1) << "the dialog";
            // The value not under test is passed along too, but the field picks one part, so it
            // does not matter that it may be left from an earlier case.
            EXPECT_EQ(takenValue(c.field, handedMapping, handedSettings), c.typed) << "the dialog";
        } else {
            EXPECT_EQ(outcome.result, 0) << "the dialog ended on a refused OK";
            EXPECT_EQ(outcome.said.field, id);
            EXPECT_EQ(outcome.said.text, c.dialogSays) << "the dialog";
        }

        const std::string file = settingsFileOf(c);
        EXPECT_EQ(fileSaid(file), c.fileSays) << "an import of " << file;

        ASSERT_TRUE(writeFileBytes(portable, file));
        // The place is told to leave the file alone where it cannot be read, so a refused case
        // does not turn into a changed file.
        PortableFilePlace place(portable, PortableFilePlace::WhenUnreadable::leaveAlone);
        KeptSettings kept = place.load();
        EXPECT_EQ(kept.readable, taken) << "the portable file";
        if (taken && kept.readable) {
            // A case about the server writes no mapping, so an empty one stands in for it and
            // takenValue looks at the settings.
            MappingValue mapping = kept.mappings.empty() ? MappingValue{} : kept.mappings.front();
            EXPECT_EQ(takenValue(c.field, mapping, kept.settings), c.typed) << "the portable file";
        }

        // The registry value for details holds mappings alone, so the server's fields have no such
        // way in.
        if (isMappingField(c.field)) {
            std::optional<std::vector<DetailedMapping>> details = parseMappingDetails(mappingDetailsOf(c));
            EXPECT_EQ(details.has_value(), taken) << "mapping_details";
            if (taken && details && details->size() == 1)
                EXPECT_EQ(takenValue(c.field, details->front().value, SettingsValue{}), c.typed) << "mapping_details";
        }

        // The records of "savedata" and the older values, where they can hold the value at all.
        deleteSettingsKey();
        const std::string utf8 = textOf(c.typed);
        bool older = false;
        {
            // The block ends the key's life before the values are read back. The flag is set only
            // where something was written, so a value the old form cannot hold is not judged.
            SettingsKey key(true);
            if (c.field == Field::serverAddress) {
                // The size counts the closing zero, as a REG_SZ is stored with it.
                key.set("socks_addr", REG_SZ, utf8.c_str(), static_cast<DWORD>(utf8.size() + 1));
                older = true;
            } else if (c.field == Field::serverPort) {
                DWORD port = std::stoul(utf8);
                key.set("socks_port", REG_DWORD, &port, sizeof port);
                older = true;
            } else if (c.field == Field::user) {
                // A user is kept in UTF-16, which only the wide call stores as it is.
                HKEY wide = nullptr;
                ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, KEY_SET_VALUE, &wide), ERROR_SUCCESS);
                RegSetValueExW(wide, L"socks_user", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.typed.c_str()),
                               static_cast<DWORD>((c.typed.size() + 1) * sizeof(wchar_t)));
                RegCloseKey(wide);
                older = true;
            } else if ((isPortField(c.field) && std::stoul(utf8) <= 65535)
                       || (c.field == Field::address && !utf8.empty() && utf8.size() <= 29)) {
                // The old records hold a port in 16 bits and an address of up to 29 characters, so
                // 65536, an empty address and the long name do not come this far, and neither does
                // a name. The two values not under test are sensible ones.
                MappingValue mapping{"127.0.0.1", 80, 4000};
                if (c.field == Field::address)
                    mapping.address = utf8;
                else if (c.field == Field::localPort)
                    mapping.localPort = static_cast<std::uint16_t>(std::stoul(utf8));
                else
                    mapping.remotePort = static_cast<std::uint16_t>(std::stoul(utf8));
                std::vector<std::uint8_t> record = savedData({{mapping.address, mapping.remotePort, mapping.localPort}});
                key.set("savedata", REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
                older = true;
            }
        }
        if (older) {
            ByteBuffer buffer;
            buffer.attach(new std::uint8_t[savedListSize]);
            SettingsValue settings = loadSettings(buffer);
            bool recordsUnreadable = false;
            std::vector<MappingValue> records = loadMappings(buffer, recordsUnreadable);
            // Each kind of value has a mark of its own for one that could not be read, so the mark
            // has to be the one for this case's field.
            const bool unreadable = c.field == Field::serverAddress ? settings.unreadable.host
                                    : c.field == Field::serverPort  ? settings.unreadable.port
                                    : c.field == Field::user        ? settings.unreadable.user
                                                                    : recordsUnreadable;
            EXPECT_EQ(unreadable, !taken) << "the older registry values";
            if (taken)
                EXPECT_EQ(takenValue(c.field, records.empty() ? MappingValue{} : records.front(), settings), c.typed)
                    << "the older registry values";
            else if (isMappingField(c.field))
                EXPECT_TRUE(records.empty()) << "a list read by half";
        }
        // Before the next case, whose older values would otherwise be read together with these.
        deleteSettingsKey();
    }
}

}  // namespace

namespace {

// A server of the list as the tests set it.
ServerValue serverNamed(const std::string& name, const std::string& host, std::uint16_t port)
{
    ServerValue server;
    server.name = name;
    server.host = host;
    server.port = port;
    return server;
}

std::vector<std::string> namesOf(const std::vector<ServerValue>& servers)
{
    std::vector<std::string> names;
    for (const ServerValue& server : servers)
        names.push_back(server.name);
    return names;
}

// The list's column, row by row.
std::vector<std::wstring> columnOf(HWND dialog, int column)
{
    HWND list = GetDlgItem(dialog, IDC_SERVER_LIST);
    std::vector<std::wstring> cells;
    // The count is asked once at the start, so the list should be at rest; the callers flush the
    // dialog before they read it after a change.
    for (int row = 0, rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); row < rows; ++row)
        cells.push_back(listCellText(list, row, column));
    return cells;
}

// Selects the row, as a click on it would, and presses the button (none for 0); back once the
// list has done it.
void pressOnRow(HWND dialog, int row, int button)
{
    LVITEMW item = {};
    // The mask says which bits of the state are meant. Without it the message would change
    // nothing.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(GetDlgItem(dialog, IDC_SERVER_LIST), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    if (button != 0)
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    // Lets the posted press take effect, so the next row number a caller uses counts on the list
    // as it now stands.
    flushDialog(dialog);
}

// Presses the button, which opens the server's dialog over the list, and runs the script on it.
void inServerDialog(HWND list, DWORD uiThread, int button, const std::function<void(HWND)>& script)
{
    // Posted because the button opens a modal dialog: a sent message would not come back until
    // that dialog had closed, and the script could not run.
    PostMessageW(list, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(list, button)));
    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = findDialog(uiThread, "Server settings")) != nullptr; }))
        << "the server's dialog did not open";
    flushDialog(dialog);
    script(dialog);
    // The script has to end the dialog itself, with OK or Cancel. Only then does the list go on,
    // and the flush after this lets it take in the change.
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the server's dialog did not close";
    flushDialog(list);
}

// Add.. gives a new server a name none has, Move up and Move down change the order, and OK saves
// the list as it then stands, its first server in the values earlier builds read.
TEST_F(DialogsTest, TheServersListAddsUnderAFreeNameAndSavesTheOrderItWasMovedTo)
{
    confirmedBefore([](SettingsValue& before) {
        before.serverName = "office";
        copyCut(before.host, "127.0.0.1");
        before.laterServers = {serverNamed("home", "127.0.0.2", 1081)};
    });
    DWORD uiThread = GetCurrentThreadId();
    std::vector<std::wstring> namesShown, addressesShown, namesAfter;
    std::wstring firstDefault, secondDefault;
    DialogDriver driver("Servers", [&](HWND dialog) {
        namesShown = columnOf(dialog, 0);
        addressesShown = columnOf(dialog, 1);
        inServerDialog(dialog, uiThread, IDC_SERVER_ADD, [&](HWND server) {
            firstDefault = wideItemText(server, IDC_SERVER_NAME);
            setItemText(server, IDC_ADDRESS, "127.0.0.3");
            setItemText(server, IDC_PORT, "1082");
            PostMessageA(server, WM_COMMAND, IDOK, 0);
        });
        // Asked for while the new "Server" is in the list, so the next free name is "Server (2)".
        // This one is cancelled, and the list stays at three rows.
        inServerDialog(dialog, uiThread, IDC_SERVER_ADD, [&](HWND server) {
            secondDefault = wideItemText(server, IDC_SERVER_NAME);
            PostMessageA(server, WM_COMMAND, IDCANCEL, 0);
        });
        // The list is office, home, Server. Moving row 2 up gives office, Server, home, and moving
        // row 0 down gives Server, office, home.
        pressOnRow(dialog, 2, IDC_SERVER_UP);
        pressOnRow(dialog, 0, IDC_SERVER_DOWN);
        namesAfter = columnOf(dialog, 0);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runServers(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(namesShown, (std::vector<std::wstring>{L"office", L"home"}));
    EXPECT_EQ(addressesShown, (std::vector<std::wstring>{L"127.0.0.1:3080", L"127.0.0.2:1081"}));
    EXPECT_EQ(firstDefault, L"Server");
    EXPECT_EQ(secondDefault, L"Server (2)") << "Add.. offered a name the list has";
    EXPECT_EQ(namesAfter, (std::vector<std::wstring>{L"Server", L"office", L"home"}));

    const SettingsValue saved = settings.settings();
    EXPECT_EQ(namesOf(serverList(saved)), (std::vector<std::string>{"Server", "office", "home"}));
    EXPECT_STREQ(saved.host, "127.0.0.3") << "the first server is not in the older values";
    EXPECT_EQ(saved.port, 1082);
    ProxySettings::HostText inUse;
    testEngine().proxySettings.copyHost(inUse);
    EXPECT_STREQ(inUse, "127.0.0.3") << "the engine does not try the new first server first";
    // The count is asserted before the name at index 2 is asked for, so that index is sure to
    // exist.
    ASSERT_EQ(testEngine().servers.count(), 3);
    EXPECT_EQ(testEngine().servers.nameOf(2), "home");

    // Cancel keeps none of what was done meanwhile.
    DialogDriver cancelled("Servers", [&](HWND dialog) {
        // A delete and a move, both done in the list on the screen. Read back after Cancel, the
        // confirmed list has to be the one saved before.
        pressOnRow(dialog, 2, IDC_SERVER_DELETE);
        pressOnRow(dialog, 0, IDC_SERVER_DOWN);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runServers(), 0);
    ASSERT_TRUE(cancelled.ran());
    EXPECT_EQ(namesOf(serverList(settings.settings())), (std::vector<std::string>{"Server", "office", "home"}));
}

// The list is never empty: Delete on the last server says why it stays. A server pinned for the
// mappings that take any stays pinned under the name it is given.
TEST_F(DialogsTest, DeleteRefusesTheLastServerInWordsAndTakesAnyOther)
{
    confirmedBefore([](SettingsValue& before) {
        before.laterServers = {serverNamed("home", "127.0.0.2", 1081)};
        // The pin is kept as a name and not as a place in the list, so a rename has to be carried
        // into it.
        before.pinnedServer = "home";
    });
    DWORD uiThread = GetCurrentThreadId();
    SaidAtField said;
    std::vector<std::wstring> left;
    DialogDriver driver("Servers", [&](HWND dialog) {
        // Selects "home" without pressing anything, since Modify.. works on the row that is
        // selected.
        pressOnRow(dialog, 1, 0);
        inServerDialog(dialog, uiThread, IDC_SERVER_MODIFY, [](HWND server) {
            setItemText(server, IDC_SERVER_NAME, "house");
            PostMessageA(server, WM_COMMAND, IDOK, 0);
        });
        // The first press takes the default server away and leaves "house" as row 0; the second is
        // on the last one and has to be refused.
        pressOnRow(dialog, 0, IDC_SERVER_DELETE);
        pressOnRow(dialog, 0, IDC_SERVER_DELETE);
        said = saidAtField(dialog);
        left = columnOf(dialog, 0);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runServers(), 1);
    ASSERT_TRUE(driver.ran());
    // The reason stands at the button, as there is no field that it could be about.
    EXPECT_EQ(said.field, IDC_SERVER_DELETE);
    EXPECT_EQ(said.text, stringTableText(appInstance, IDS_SERVER_LAST_KEPT));
    EXPECT_EQ(left, std::vector<std::wstring>{L"house"});
    const SettingsValue saved = settings.settings();
    EXPECT_EQ(namesOf(serverList(saved)), std::vector<std::string>{"house"});
    // With the first server deleted, the one left moves up into the values that hold the first
    // server.
    EXPECT_STREQ(saved.host, "127.0.0.2");
    EXPECT_EQ(saved.pinnedServer, "house") << "the pin did not follow the server's new name";
}

// Renames the row's server through Modify.., as the user types a name there and presses OK.
void renameRow(HWND list, DWORD uiThread, int row, const char* name)
{
    pressOnRow(list, row, 0);
    inServerDialog(list, uiThread, IDC_SERVER_MODIFY, [name](HWND server) {
        setItemText(server, IDC_SERVER_NAME, name);
        PostMessageA(server, WM_COMMAND, IDOK, 0);
    });
}

// Presses Delete on the row of a server that mappings go through, which asks first, and answers
// the question with IDYES or IDNO; gives what it asked.
std::wstring deleteRowAnswering(HWND list, DWORD uiThread, int row, int answer)
{
    pressOnRow(list, row, 0);
    // Posted, since the question is a modal box and a sent message would wait for its answer,
    // which comes from this same thread.
    PostMessageW(list, WM_COMMAND, MAKEWPARAM(IDC_SERVER_DELETE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(list, IDC_SERVER_DELETE)));
    HWND box = nullptr;
    if (!waitUntil([&] { return (box = findDialog(uiThread, "Quillor")) != nullptr; })) {
        // ASSERT cannot be used in a function that returns a value, so the failure is added by
        // hand. It returns at once, because there is no box to answer.
        ADD_FAILURE() << "Delete asked nothing before it took a server that mappings go through";
        return L"";
    }
    // 0xFFFF is the id that a Windows message box gives to the static control with its text.
    std::wstring asked = wideItemText(box, 0xFFFF);
    // A message box ends on the command of one of its buttons, whose ids are the answers
    // themselves, so IDYES or IDNO is enough.
    PostMessageW(box, WM_COMMAND, answer, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(box); })) << "the question did not close on its answer";
    flushDialog(list);
    return asked;
}

// The server each mapping of the list names, in the list's order.
std::vector<std::string> serversOf(const std::vector<MappingValue>& mappings)
{
    std::vector<std::string> servers;
    for (const MappingValue& mapping : mappings)
        servers.push_back(mapping.server);
    return servers;
}

// A mapping goes on through the server it chose whatever name the server is given: OK in
// "Servers" carries each mapping that named a server renamed by Modify.. to its new name, the
// unnamed first server (shown under its host) included, and a server that takes the name another
// had before is told apart by its row. A mapping that named a server kept as it was, any server
// or a name the list does not have stays as it was. The list and the mappings are saved at once,
// and a restart reads back both.
TEST_F(DialogsTest, RenamingServersCarriesTheMappingsThatNamedThemAndARestartKeepsThat)
{
    confirmedBefore([](SettingsValue& before) {
        copyCut(before.host, "127.0.0.1");
        before.laterServers = {serverNamed("home", "127.0.0.2", 1081), serverNamed("spare", "127.0.0.3", 1082),
                               serverNamed("lab", "127.0.0.4", 1083)};
    });
    // Names the mappings chose: two share a server, the first goes by the unnamed server's host,
    // and the last two are any server and a name the list lacks.
    const std::vector<std::string> named = {"127.0.0.1", "home", "spare", "home", "lab", "", "gone"};
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Added switched off, so the fixed port numbers are not listened on and cannot clash with
        // ports in use.
        MappingValue mapping = mappingValue("10.0.0.1", 80, static_cast<std::uint16_t>(40001 + i), "", false);
        mapping.server = named[i];
        ASSERT_TRUE(running.addMapping(mapping));
    }
    const std::vector<std::string> carried = {"office", "house", "home", "house", "lab", "", "gone"};
    DWORD uiThread = GetCurrentThreadId();
    std::vector<std::wstring> namesShown;
    DialogDriver driver("Servers", [&](HWND dialog) {
        namesShown = columnOf(dialog, 0);
        renameRow(dialog, uiThread, 0, "office");
        // "home" has to be given up here before the next line can use it, as the dialog refuses a
        // name that another server of the list has.
        renameRow(dialog, uiThread, 1, "house");
        renameRow(dialog, uiThread, 2, "home");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runServers(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(namesShown, (std::vector<std::wstring>{L"127.0.0.1", L"home", L"spare", L"lab"}));
    EXPECT_EQ(namesOf(serverList(settings.settings())), (std::vector<std::string>{"office", "house", "home", "lab"}));
    EXPECT_EQ(serversOf(running.values()), carried);
    MappingState::NameText engineServer;
    // The mapping that named spare, whose new name is the old name of another server, and so the
    // one most likely to be sent the wrong way.
    running.getMapping(2)->state->readServer(engineServer);
    EXPECT_STREQ(engineServer, "home") << "the engine's mapping does not go through the server it chose";

    // A second list and a second set of settings, filled from what was saved and not from the
    // memory of the first, as a restart would be. The mappings are switched off, so the two do not
    // compete for a port.
    RunningMappings restarted{testEngine()};
    ConfirmedSettings reloaded{restarted};
    reloaded.load();
    EXPECT_EQ(namesOf(serverList(reloaded.settings())), (std::vector<std::string>{"office", "house", "home", "lab"}));
    EXPECT_EQ(serversOf(restarted.values()), carried) << "the save did not keep the mappings' new names";
}

// Delete on a server that mappings go through says how many first, and deletes it only on Yes;
// at OK those mappings take any server, and the rest keep theirs. Cancel of the list changes no
// mapping, whatever was renamed or deleted meanwhile.
TEST_F(DialogsTest, DeletingAServerThatMappingsGoThroughAsksFirstAndAtOkTheyTakeAnyServer)
{
    confirmedBefore([](SettingsValue& before) {
        before.serverName = "office";
        copyCut(before.host, "127.0.0.1");
        before.laterServers = {serverNamed("home", "127.0.0.2", 1081), serverNamed("spare", "127.0.0.3", 1082)};
    });
    // Two mappings for home and one for spare, so the question is needed in its plural and in its
    // singular.
    const std::vector<std::string> named = {"home", "office", "home", "spare", ""};
    for (std::size_t i = 0; i < named.size(); ++i) {
        MappingValue mapping = mappingValue("10.0.0.1", 80, static_cast<std::uint16_t>(40001 + i), "", false);
        mapping.server = named[i];
        ASSERT_TRUE(running.addMapping(mapping));
    }
    DWORD uiThread = GetCurrentThreadId();

    DialogDriver cancelled("Servers", [&](HWND dialog) {
        renameRow(dialog, uiThread, 0, "work");
        // Answered with Yes, so the server is gone from the list on the screen; that and the
        // rename must still come to nothing when the list is cancelled.
        deleteRowAnswering(dialog, uiThread, 1, IDYES);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(runServers(), 0);
    ASSERT_TRUE(cancelled.ran());
    EXPECT_EQ(serversOf(running.values()), named) << "Cancel changed a mapping";
    EXPECT_EQ(namesOf(serverList(settings.settings())), (std::vector<std::string>{"office", "home", "spare"}));

    std::wstring askedTwo, askedOne;
    std::vector<std::wstring> keptOnNo, left;
    DialogDriver driver("Servers", [&](HWND dialog) {
        // The same row is asked about twice: No has to leave it where it is, and the Yes that
        // follows then finds it still in row 1.
        askedTwo = deleteRowAnswering(dialog, uiThread, 1, IDNO);
        keptOnNo = columnOf(dialog, 0);
        deleteRowAnswering(dialog, uiThread, 1, IDYES);
        // The mapping named the server as it was; the question names it as the list shows it.
        renameRow(dialog, uiThread, 1, "backup");
        // With home deleted, row 1 is the server that was spare. Its mapping still has the old
        // name until OK, yet it has to be counted.
        askedOne = deleteRowAnswering(dialog, uiThread, 1, IDYES);
        left = columnOf(dialog, 0);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runServers(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(askedTwo, L"2 mappings go through \"home\". They will take any server, in order, once you press OK."
                        L"\r\n\r\nDelete \"home\"?");
    EXPECT_EQ(keptOnNo, (std::vector<std::wstring>{L"office", L"home", L"spare"})) << "No deleted the server";
    EXPECT_EQ(askedOne, L"1 mapping goes through \"backup\". It will take any server, in order, once you press OK."
                        L"\r\n\r\nDelete \"backup\"?");
    EXPECT_EQ(left, std::vector<std::wstring>{L"office"});
    // The mappings of home and spare become empty, which means any server; the one that named
    // office keeps it, and the last had no name to begin with.
    const std::vector<std::string> anyNow = {"", "office", "", "", ""};
    EXPECT_EQ(serversOf(running.values()), anyNow);

    RunningMappings restarted{testEngine()};
    ConfirmedSettings reloaded{restarted};
    reloaded.load();
    EXPECT_EQ(namesOf(serverList(reloaded.settings())), std::vector<std::string>{"office"});
    EXPECT_EQ(serversOf(restarted.values()), anyNow) << "the save did not keep the mappings' any server";
}

// A name is 1 to 64 characters of any language, and none of another server's.
TEST_F(DialogEntries, AServersNameIsRefusedInWordsWhereEmptyTooLongOrTaken)
{
    otherNames = {"home", "\xd0\xb4\xd0\xbe\xd0\xbc"};
    // 63 + 1 = 64 characters, but 190 bytes of UTF-8, so the limit has to count characters. One
    // letter more makes the 65 that the refusal names.
    const std::wstring longest = std::wstring(63, L'\u6570') + L"a";
    // "Home" is taken although "home" is in use: names are compared with their case, so the two
    // are different servers.
    const struct {
        std::wstring typed;
        std::wstring said;
    } cases[] = {
        {L"", stringTableText(appInstance, IDS_SERVER_NAME_EMPTY)},
        {longest + L"b", stringTableText(appInstance, IDS_FIELD_TOO_LONG, L"name", 64u, 65u)},
        {L"home", stringTableText(appInstance, IDS_SERVER_NAME_TAKEN, L"home")},
        {L"\u0434\u043e\u043c", stringTableText(appInstance, IDS_SERVER_NAME_TAKEN, L"\u0434\u043e\u043c")},
        {L"Home", L""},
        {longest, L""},
        {L"\u043e\u0444\u0438\u0441 \u2116 2", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8Of(c.typed));
        Outcome outcome = okWith(IDD_PROXY, IDC_SERVER_NAME, c.typed);
        if (c.said.empty()) {
            EXPECT_EQ(outcome.result, 1);
            // Compared as UTF-16 after the conversion back, so the name handed on has to hold the
            // same characters that were typed.
            EXPECT_EQ(fromUtf8(handedSettings.name), c.typed);
        } else {
            EXPECT_EQ(outcome.result, 0) << "the dialog ended on a refused name";
            EXPECT_EQ(outcome.said.field, IDC_SERVER_NAME);
            EXPECT_EQ(outcome.said.text, c.said);
            EXPECT_EQ(outcome.shownAfter, c.typed) << "what the user typed is gone";
        }
    }
}

// Every setting that left the server's dialog is shown in "Settings" as it was, and OK there
// keeps each one, a change included, and leaves the servers alone.
TEST_F(DialogsTest, TheSettingsDialogShowsAndKeepsWhatIsNoServers)
{
    // The boxes are set so that each is the opposite of what the variables below start with, and a
    // box that is not read therefore fails the test.
    confirmedBefore([](SettingsValue& before) {
        before.lanClients = true;
        before.allowedClients = "192.168.1.0/24";
        before.notifyFailures = false;
        before.keepAlive = false;
        before.logFile = false;
        before.laterServers = {serverNamed("home", "127.0.0.2", 1081)};
    });
    // Taken after the change was confirmed, so it is what the dialog is given and what its OK is
    // measured against.
    const SettingsValue before = settings.settings();
    bool lan = false, notify = true, keepAlive = true, log = true;
    std::string allowed;
    DialogDriver driver("Settings", [&](HWND dialog) {
        lan = checked(dialog, IDC_LAN_CLIENTS);
        allowed = itemText(dialog, IDC_ALLOWED_CLIENTS);
        notify = checked(dialog, IDC_NOTIFY_FAILURES);
        keepAlive = checked(dialog, IDC_KEEP_ALIVE);
        log = checked(dialog, IDC_LOG_FILE);
        // One box is changed and the rest are left, so OK has to take this one and write the
        // others back as they were shown.
        setChecked(dialog, IDC_NOTIFY_FAILURES, true);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(runSettings(), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_TRUE(lan);
    EXPECT_EQ(allowed, "192.168.1.0/24");
    EXPECT_FALSE(notify);
    EXPECT_FALSE(keepAlive);
    EXPECT_FALSE(log);
    SettingsValue expected = before;
    expected.notifyFailures = true;
    const SettingsValue after = settings.settings();
    EXPECT_TRUE(after.lanClients);
    EXPECT_EQ(after.allowedClients, expected.allowedClients);
    EXPECT_TRUE(after.notifyFailures) << "the change made in Settings was not kept";
    EXPECT_FALSE(after.keepAlive);
    EXPECT_FALSE(after.logFile);
    EXPECT_EQ(serverList(after), serverList(before)) << "Settings changed a server";
    // The engine is asked too, as a setting that is stored but not applied would pass the checks
    // above.
    EXPECT_FALSE(testEngine().proxySettings.keepAlive.load());
}

// The state column from the engine's own pool: the server the mappings go to, one that waits
// behind it, and one that failed, with when, why and when it is tried again.
TEST_F(DialogsTest, TheStateColumnSaysInUseStandbyOrDownSinceWhyAndTheNextTry)
{
    // Nothing listens on this port. Three servers share it, so whatever tries one of them in the
    // meantime is refused at once and does not reach a real server.
    const std::uint16_t refusing = freeLoopbackPort();
    confirmedBefore([&](SettingsValue& before) {
        before.serverName = "office";
        copyCut(before.host, "127.0.0.1");
        before.port = refusing;
        before.laterServers = {serverNamed("home", "127.0.0.1", refusing), serverNamed("spare", "127.0.0.1", refusing)};
    });
    PoolStates states(testEngine().servers);
    // The failure is reported to the pool directly, with no connection made. WSAECONNREFUSED is
    // what the column puts as "refused the connection".
    testEngine().servers.failedAt(0, {SetUpFault::proxyUnreachable, 0, WSAECONNREFUSED});
    std::vector<std::wstring> shown;
    std::wstring later, spareLater;
    DialogDriver driver("Servers", [&](HWND dialog) {
        shown = columnOf(dialog, 2);
        // The countdown goes on by itself while the list is open, and a server that goes down
        // meanwhile says so.
        waitUntil([&] { return columnOf(dialog, 2)[0] != shown[0]; }, 5000);
        later = columnOf(dialog, 2)[0];
        // Reported from the driver's thread while the list is open, so the column has to pick it
        // up with no press of a button.
        testEngine().servers.failedAt(2, {SetUpFault::proxySilent, 0, 0});
        waitUntil([&] { return columnOf(dialog, 2)[2] != shown[2]; }, 5000);
        spareLater = columnOf(dialog, 2)[2];
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    runServers(&states);
    ASSERT_TRUE(driver.ran());
    // Asserted before the rows are used by number.
    ASSERT_EQ(shown.size(), 3u);
    const std::wstring downSince = L"down since ", why = L": refused the connection; ";
    // The start and the reason are compared apart, because the time that stands between them
    // differs from run to run.
    EXPECT_EQ(shown[0].substr(0, downSince.size()), downSince) << utf8Of(shown[0]);
    EXPECT_NE(shown[0].find(why), std::wstring::npos) << utf8Of(shown[0]);
    // Either wording will do, since the next try may have come due by the time the column was
    // read.
    EXPECT_TRUE(shown[0].find(L"next try in ") != std::wstring::npos || shown[0].find(L"trying again now") != std::wstring::npos)
        << utf8Of(shown[0]);
    EXPECT_EQ(shown[1], L"in use");
    EXPECT_EQ(shown[2], L"standby");
    EXPECT_NE(later, shown[0]) << "the next try's countdown did not move while the list was open";
    EXPECT_NE(spareLater.find(L": no answer within 5 seconds; "), std::wstring::npos)
        << "a server gone down while the list was open: " << utf8Of(spareLater);
    // Up again, for the tests that follow.
    settings.confirmSettings(SettingsValue{});
}

// The controls that come and go with the kind.
constexpr int kindFields[] = {IDC_ADDRESS,       IDC_PORT,      IDC_SOCKS_USER,       IDC_SOCKS_PASSWORD,
                              IDC_LOGIN_AT_ONCE, IDC_WINDOWS_SIGN_IN, IDC_REMOTE_DNS, IDC_READY_CONNECTION,
                              IDC_TEST_ADDRESS,  IDC_TEST_SERVER};

void chooseKind(HWND dialog, ServerKind kind)
{
    HWND combo = GetDlgItem(dialog, IDC_SERVER_KIND);
    // The kind's number is used as the item's index, so the box has to list the kinds in the order
    // of the enum. CB_SETCURSEL sends no notice, so the one that a user's choice makes is posted
    // after it.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(kind), 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SERVER_KIND, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    flushDialog(dialog);
}

// Each kind shows the fields it takes and no other, an HTTP proxy's port comes as 8080, and Test
// hands the address typed for it on to the tester; a field the kind hides is not taken at OK.
TEST_F(DialogEntries, EachKindShowsOnlyItsFieldsAndAnHttpProxysTestGoesToTheAddressTyped)
{
    // The order of the kinds matters: the port goes from 3080 to 8080 at the HTTP proxy and has to
    // come back to 3080 at the next kind. A null label means that it is not compared.
    const struct {
        ServerKind kind;
        std::vector<int> shown;
        const char* port;
        const wchar_t* userLabel;
    } kinds[] = {
        {ServerKind::socks5,
         {IDC_ADDRESS, IDC_PORT, IDC_SOCKS_USER, IDC_SOCKS_PASSWORD, IDC_REMOTE_DNS, IDC_READY_CONNECTION, IDC_TEST_SERVER},
         "3080", L"&User"},
        {ServerKind::http,
         {IDC_ADDRESS, IDC_PORT, IDC_SOCKS_USER, IDC_SOCKS_PASSWORD, IDC_LOGIN_AT_ONCE, IDC_WINDOWS_SIGN_IN,
          IDC_REMOTE_DNS, IDC_TEST_ADDRESS, IDC_TEST_SERVER},
         "8080", L"&User"},
        {ServerKind::direct, {}, "3080", nullptr},
        {ServerKind::windowsProxy, {}, "3080", nullptr},
        {ServerKind::socks4a, {IDC_ADDRESS, IDC_PORT, IDC_SOCKS_USER, IDC_REMOTE_DNS, IDC_TEST_SERVER}, "3080",
         L"&User id"},
    };
    std::vector<std::vector<int>> shown;
    std::vector<std::string> ports;
    std::vector<std::wstring> userLabels;
    SaidAtField refusedTarget;
    bool answered = false;
    DialogDriver driver("Server settings", [&](HWND dialog) {
        for (const auto& k : kinds) {
            chooseKind(dialog, k.kind);
            // Asks Windows which controls show, in the order of kindFields; the lists in the table
            // have to be in that order to compare equal.
            std::vector<int> visible;
            for (int id : kindFields)
                if (IsWindowVisible(GetDlgItem(dialog, id)))
                    visible.push_back(id);
            shown.push_back(visible);
            ports.push_back(itemText(dialog, IDC_PORT));
            userLabels.push_back(wideItemText(dialog, IDC_USER_LABEL));
        }
        chooseKind(dialog, ServerKind::http);
        setItemText(dialog, IDC_ADDRESS, "127.0.0.1");
        // Nothing listens there, so the test ends quickly with a refusal. What it says is not
        // looked at here, only what the tester was given.
        setItemText(dialog, IDC_PORT, std::to_string(freeLoopbackPort()).c_str());
        setChecked(dialog, IDC_WINDOWS_SIGN_IN, true);
        // An address without a port, which the field does not take. The refusal has to come before
        // a test is started.
        setItemText(dialog, IDC_TEST_ADDRESS, "example.com");
        clickTest(dialog, IDC_TEST_SERVER);
        refusedTarget = saidAtField(dialog);
        const int before = serverTests.answersTaken;
        // Blanks around it and an IPv6 address in brackets: it has to reach the tester as host ::1
        // and port 8443, without either.
        setItemText(dialog, IDC_TEST_ADDRESS, " [::1]:8443 ");
        clickTest(dialog, IDC_TEST_SERVER);
        answered = waitUntil([&] { return serverTests.answersTaken > before; }, 15000);
        // Changes to a kind that hides the boxes, after one of them was ticked, so OK has to leave
        // out what is no longer shown.
        chooseKind(dialog, ServerKind::direct);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    ServerValue named;
    named.name = "office";
    // These two are on from the start and the Windows sign-in is ticked in the script, so the
    // three checks at the end cover both a value that was given and one that was set.
    named.remoteNames = true;
    named.readyConnection = true;
    ServerEdit edit{named, {},
                    [&](const ServerValue& value) {
                        handedSettings = value;
                        return Verdict{};
                    },
                    serverTests};
    EXPECT_EQ(runServerDialog(appInstance, nullptr, edit), 1);
    ASSERT_TRUE(driver.ran());
    // Asserted first, as the loop below uses the table's indexes on what the script collected.
    ASSERT_EQ(shown.size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(static_cast<int>(kinds[i].kind));
        EXPECT_EQ(shown[i], kinds[i].shown);
        EXPECT_EQ(ports[i], kinds[i].port) << "a port left at the kind's default does not follow the kind";
        if (kinds[i].userLabel != nullptr) {
            EXPECT_EQ(userLabels[i], kinds[i].userLabel);
        }
    }
    EXPECT_EQ(refusedTarget.field, IDC_TEST_ADDRESS);
    EXPECT_EQ(refusedTarget.text, stringTableText(appInstance, IDS_TEST_ADDRESS_FORMAT));
    ASSERT_TRUE(answered) << "the test of the HTTP proxy did not end";
    // Read after the dialog has returned. It is the kind the last test was started with, HTTP, and
    // not Direct, which was chosen afterwards.
    EXPECT_EQ(serverTests.lastTyped.kind, ServerKind::http);
    EXPECT_TRUE(serverTests.lastTyped.windowsSignIn);
    EXPECT_EQ(serverTests.lastTarget.host, "::1");
    EXPECT_EQ(serverTests.lastTarget.port, 8443);
    EXPECT_EQ(handedSettings.kind, ServerKind::direct);
    EXPECT_FALSE(handedSettings.remoteNames) << "a box Direct does not take was kept";
    EXPECT_FALSE(handedSettings.readyConnection) << "a box Direct does not take was kept";
    EXPECT_FALSE(handedSettings.windowsSignIn) << "a box Direct does not take was kept";
}

}  // namespace
