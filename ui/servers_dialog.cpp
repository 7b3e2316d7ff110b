// The "Servers" dialog: the servers in the order they are tried, each with its state, and the
// buttons that edit the list. It edits a copy; OK hands the whole list on in the settings, with
// what became of the names the mappings may have chosen.
#include "ui/dialogs.h"

#include "persistence/server_list.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialog_keyboard.h"
#include "ui/event_text.h"
#include "ui/server_state_text.h"
#include "ui/server_test.h"
#include "ui/string_table.h"
#include "ui/window_dpi.h"
#include "ui/window_instance.h"
#include "ui/window_messages.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The countdown to a down server's next probe goes by seconds.
constexpr UINT_PTR stateTimer = 1;
constexpr UINT statePeriodMs = 1000;
// The name and address columns' widths, in pixels at 96 DPI; the state takes the rest.
constexpr int nameColumnWidth = 110;
constexpr int addressColumnWidth = 140;

enum Column { nameColumn, addressColumn, stateColumn };

// What a row last read of its server's health, and when, on GetTickCount64's clock.
struct ShownState {
    bool running = false;
    bool inUse = false;
    ServerHealth health;
    ULONGLONG readAt = 0;
};

// The list's state between messages; one Servers dialog is open at a time.
struct Shown {
    std::vector<ShownState> states;
    std::uint32_t version = 0;
    bool stale = true;
};
Shown shown;

ServersEdit& serversEditOf(HWND dialog)
{
    // runServersDialog is given a ServersEdit, and the dialog keeps it as the edit it runs on.
    return static_cast<ServersEdit&>(editOf<SettingsValue>(dialog));
}

HWND listOf(HWND dialog)
{
    return GetDlgItem(dialog, IDC_SERVER_LIST);
}

int selectedRow(HWND dialog)
{
    return static_cast<int>(SendMessageW(listOf(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void select(HWND dialog, int row)
{
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(listOf(dialog), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(listOf(dialog), LVM_ENSUREVISIBLE, row, FALSE);
}

void insertColumn(HWND list, int position, const std::wstring& header, int width)
{
    std::wstring text = header;
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = width;
    column.pszText = text.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, position, reinterpret_cast<LPARAM>(&column));
}

void setUpList(HWND dialog)
{
    HWND list = listOf(dialog);
    HINSTANCE instance = instanceOf(dialog);
    int dpi = windowDpi(dialog);
    RECT inside;
    GetClientRect(list, &inside);
    int nameWidth = MulDiv(nameColumnWidth, dpi, 96), addressWidth = MulDiv(addressColumnWidth, dpi, 96);
    insertColumn(list, nameColumn, stringTableText(instance, IDS_COLUMN_NAME), nameWidth);
    insertColumn(list, addressColumn, stringTableText(instance, IDS_SERVERS_ADDRESS), addressWidth);
    insertColumn(list, stateColumn, stringTableText(instance, IDS_SERVERS_STATE),
                 std::max<int>(inside.right - nameWidth - addressWidth - systemMetricForDpi(SM_CXVSCROLL, dpi), 0));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
                 LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
}

void setText(HWND list, int row, int column, const std::wstring& text)
{
    wchar_t now[512] = L"";
    LVITEMW read = {};
    read.iSubItem = column;
    read.pszText = now;
    read.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&read));
    // Set only when it changes, so that the countdown does not make the row flicker.
    if (text == now)
        return;
    std::wstring copy = text;
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = copy.data();
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

// Where a server is, and its kind where it is not SOCKS5: "127.0.0.1:8080 (HTTP proxy)", "Direct".
std::wstring addressText(HINSTANCE instance, const ServerValue& server)
{
    if (server.kind == ServerKind::direct || server.kind == ServerKind::windowsProxy)
        return serverKindText(instance, server.kind);
    wchar_t address[shownNameLength + 4];
    bool cut = server.host.size() > static_cast<std::size_t>(shownNameLength);
    shownAddress(server.host.substr(0, shownNameLength).c_str(), cut, address);
    std::wstring text = std::wstring(address) + L":" + std::to_wstring(server.port);
    return server.kind == ServerKind::socks5 ? text : text + L" (" + serverKindText(instance, server.kind) + L")";
}

// Reads each row's server anew where the states have changed since, or where a countdown ran out
// (a probe that fails changes no state, only when the next one is due).
void readStates(HWND dialog)
{
    ServersEdit& edit = serversEditOf(dialog);
    if (edit.states == nullptr)
        return;
    ULONGLONG now = GetTickCount64();
    std::uint32_t version = edit.states->version();
    bool due = shown.stale || version != shown.version || shown.states.size() != edit.servers.size();
    for (const ShownState& state : shown.states)
        due = due || (state.health.down && now >= state.readAt + state.health.nextProbeMs);
    if (!due)
        return;
    std::string inUse = edit.states->inUse();
    shown.states.assign(edit.servers.size(), ShownState{});
    for (std::size_t row = 0; row < edit.servers.size(); ++row) {
        ShownState& state = shown.states[row];
        state.running = edit.states->healthOf(edit.servers[row].name, state.health);
        state.inUse = edit.servers[row].name == inUse;
        state.readAt = now;
    }
    shown.version = version;
    shown.stale = false;
}

void showStates(HWND dialog)
{
    readStates(dialog);
    ServersEdit& edit = serversEditOf(dialog);
    if (edit.states == nullptr)
        return;
    HWND list = listOf(dialog);
    ULONGLONG now = GetTickCount64();
    for (std::size_t row = 0; row < shown.states.size(); ++row) {
        const ShownState& state = shown.states[row];
        ServerHealth health = state.health;
        ULONGLONG due = state.readAt + health.nextProbeMs;
        health.nextProbeMs = due > now ? static_cast<std::uint32_t>(due - now) : 0;
        setText(list, static_cast<int>(row), stateColumn,
                serverStateText(instanceOf(dialog), state.running ? &health : nullptr, state.inUse));
    }
}

void showButtons(HWND dialog)
{
    int row = selectedRow(dialog);
    int count = static_cast<int>(serversEditOf(dialog).servers.size());
    EnableWindow(GetDlgItem(dialog, IDC_SERVER_MODIFY), row >= 0);
    EnableWindow(GetDlgItem(dialog, IDC_SERVER_DELETE), row >= 0);
    EnableWindow(GetDlgItem(dialog, IDC_TEST_SERVER), row >= 0);
    EnableWindow(GetDlgItem(dialog, IDC_SERVER_UP), row > 0);
    EnableWindow(GetDlgItem(dialog, IDC_SERVER_DOWN), row >= 0 && row + 1 < count);
}

// The rows anew from the list as edited, the row given selected.
void showList(HWND dialog, int selected)
{
    ServersEdit& edit = serversEditOf(dialog);
    HWND list = listOf(dialog);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t row = 0; row < edit.servers.size(); ++row) {
        std::wstring name = fromUtf8(edit.servers[row].name);
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = name.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        setText(list, static_cast<int>(row), addressColumn, addressText(instanceOf(dialog), edit.servers[row]));
    }
    shown.stale = true;
    showStates(dialog);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    if (selected >= 0 && selected < static_cast<int>(edit.servers.size()))
        select(dialog, selected);
    showButtons(dialog);
}

std::vector<std::string> namesBut(const std::vector<ServerValue>& servers, int skipped)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < servers.size(); ++i)
        if (static_cast<int>(i) != skipped)
            names.push_back(servers[i].name);
    return names;
}

// "Add.." and "Modify..": the server's dialog on a new server at the end, or on the row's.
void editServer(HWND dialog, int row)
{
    ServersEdit& edit = serversEditOf(dialog);
    bool adding = row < 0;
    if (adding && edit.servers.size() >= static_cast<std::size_t>(mostServers)) {
        edit.said.show(dialog, IDC_SERVER_ADD,
                       stringTableText(instanceOf(dialog), IDS_SERVERS_FULL, static_cast<unsigned>(mostServers)));
        return;
    }
    ServerValue server;
    std::vector<std::string> others = namesBut(edit.servers, row);
    if (adding) {
        std::string wished;
        toUtf8(stringTableText(instanceOf(dialog), IDS_SERVER_DEFAULT_NAME), wished);
        server.name = uniqueServerName(wished, others);
    } else {
        server = edit.servers[static_cast<std::size_t>(row)];
    }
    ServerEdit serverEdit{server, std::move(others),
                          [&edit, row](const ServerValue& value) {
                              if (row < 0) {
                                  edit.servers.push_back(value);
                                  edit.openedNames.emplace_back();
                                  return Verdict{};
                              }
                              ServerValue& changed = edit.servers[static_cast<std::size_t>(row)];
                              // The server the mappings use alone for now stays so under its new name.
                              if (!edit.value.pinnedServer.empty() && edit.value.pinnedServer == changed.name)
                                  edit.value.pinnedServer = value.name;
                              changed = value;
                              return Verdict{};
                          },
                          edit.tester};
    if (runServerDialog(instanceOf(dialog), dialog, serverEdit) == 1)
        showList(dialog, adding ? static_cast<int>(edit.servers.size()) - 1 : row);
}

// Whether the user still wants the row's server deleted once told how many mappings go through
// it alone: at OK they take any server, which is not what the user chose for them.
bool deleteWanted(HWND dialog, int row)
{
    const ServersEdit& edit = serversEditOf(dialog);
    const std::string& opened = edit.openedNames[static_cast<std::size_t>(row)];
    auto through = static_cast<unsigned>(
        opened.empty() ? 0 : std::count(edit.mappingServers.begin(), edit.mappingServers.end(), opened));
    if (through == 0)
        return true;
    HINSTANCE instance = instanceOf(dialog);
    std::wstring name = fromUtf8(edit.servers[static_cast<std::size_t>(row)].name);
    std::wstring question = through == 1
                                ? stringTableText(instance, IDS_SERVER_DELETE_USED_ONE, name.c_str(), name.c_str())
                                : stringTableText(instance, IDS_SERVER_DELETE_USED, through, name.c_str(), name.c_str());
    return MessageBoxW(dialog, question.c_str(), stringTableText(instance, IDS_APP_NAME).c_str(),
                       MB_YESNO | MB_ICONQUESTION)
           == IDYES;
}

void deleteServer(HWND dialog, int row)
{
    ServersEdit& edit = serversEditOf(dialog);
    if (row < 0)
        return;
    if (edit.servers.size() <= 1) {
        edit.said.show(dialog, IDC_SERVER_DELETE, stringTableText(instanceOf(dialog), IDS_SERVER_LAST_KEPT));
        return;
    }
    if (!deleteWanted(dialog, row))
        return;
    edit.servers.erase(edit.servers.begin() + row);
    edit.openedNames.erase(edit.openedNames.begin() + row);
    showList(dialog, std::min(row, static_cast<int>(edit.servers.size()) - 1));
}

void moveServer(HWND dialog, int row, int by)
{
    ServersEdit& edit = serversEditOf(dialog);
    int to = row + by;
    if (row < 0 || to < 0 || to >= static_cast<int>(edit.servers.size()))
        return;
    std::swap(edit.servers[static_cast<std::size_t>(row)], edit.servers[static_cast<std::size_t>(to)]);
    std::swap(edit.openedNames[static_cast<std::size_t>(row)], edit.openedNames[static_cast<std::size_t>(to)]);
    showList(dialog, to);
}

void testServer(HWND dialog, int row)
{
    ServersEdit& edit = serversEditOf(dialog);
    if (row < 0)
        return;
    startServerTest(dialog, edit.tester, edit.awaitedTest, edit.servers[static_cast<std::size_t>(row)]);
}

// What became of the names the list had as the dialog opened, row by row, in the settings as OK
// makes them: an unnamed first server that is given a name is renamed from its host too.
ServerRenames renamesOf(const ServersEdit& edit, const SettingsValue& settings)
{
    ServerRenames renames;
    std::vector<ServerValue> now = serverList(settings);
    for (std::size_t row = 0; row < edit.openedNames.size() && row < now.size(); ++row)
        if (!edit.openedNames[row].empty() && edit.openedNames[row] != now[row].name)
            renames[edit.openedNames[row]] = now[row].name;
    // edit.value is still the list as it opened: only an OK taken changes it, and ends the dialog.
    for (const ServerValue& opened : serverList(edit.value))
        if (std::find(edit.openedNames.begin(), edit.openedNames.end(), opened.name) == edit.openedNames.end())
            renames[opened.name] = "";
    return renames;
}

Verdict confirm(HWND dialog)
{
    ServersEdit& edit = serversEditOf(dialog);
    SettingsValue settings = edit.value;
    setEditedServerList(settings, edit.servers);
    Verdict verdict = edit.handOnList(settings, renamesOf(edit, settings));
    if (verdict.taken)
        edit.value = settings;
    return verdict;
}

INT_PTR command(HWND dialog, WPARAM wParam)
{
    int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id != IDOK && id != IDCANCEL) {
        int row = selectedRow(dialog);
        // Another test, or a test's answer about a server no longer selected, would mislead.
        if (id != IDC_TEST_SERVER)
            forgetServerTest(dialog, serversEditOf(dialog).awaitedTest);
        switch (id) {
        case IDC_SERVER_ADD:
            editServer(dialog, -1);
            return 1;
        case IDC_SERVER_MODIFY:
            if (row >= 0)
                editServer(dialog, row);
            return 1;
        case IDC_SERVER_DELETE:
            deleteServer(dialog, row);
            return 1;
        case IDC_SERVER_UP:
            moveServer(dialog, row, -1);
            return 1;
        case IDC_SERVER_DOWN:
            moveServer(dialog, row, 1);
            return 1;
        case IDC_TEST_SERVER:
            testServer(dialog, row);
            return 1;
        default:
            break;
        }
    }
    return settingsDialogCommand(dialog, wParam, confirm);
}

}  // namespace

INT_PTR CALLBACK serversDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* edit = reinterpret_cast<ServersEdit*>(lParam);
        startSettingsDialog(dialog, reinterpret_cast<LPARAM>(static_cast<DialogEdit<SettingsValue>*>(edit)), edit->said);
        edit->servers = serverList(edit->value);
        edit->openedNames.clear();
        for (const ServerValue& server : edit->servers)
            edit->openedNames.push_back(server.name);
        shown = Shown{};
        setUpList(dialog);
        showList(dialog, 0);
        SetTimer(dialog, stateTimer, statePeriodMs, nullptr);
        focusControl(dialog, IDC_SERVER_LIST);
        return FALSE;
    }
    case WM_TIMER:
        if (wParam == stateTimer)
            showStates(dialog);
        return 1;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom != IDC_SERVER_LIST)
            return 0;
        if (header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // A test's answer tells of the server that was selected.
            if ((change->uChanged & LVIF_STATE) != 0 && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) != 0)
                forgetServerTest(dialog, serversEditOf(dialog).awaitedTest);
            showButtons(dialog);
        } else if (header->code == NM_DBLCLK && selectedRow(dialog) >= 0) {
            editServer(dialog, selectedRow(dialog));
        } else if (header->code == LVN_GETINFOTIPW) {
            // The whole state where the column is too narrow for it.
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
            LVITEMW item = {};
            item.iSubItem = stateColumn;
            item.pszText = tip->pszText;
            item.cchTextMax = tip->cchTextMax;
            SendMessageW(listOf(dialog), LVM_GETITEMTEXTW, tip->iItem, reinterpret_cast<LPARAM>(&item));
        } else {
            return 0;
        }
        return 1;
    }
    case WM_COMMAND:
        return command(dialog, wParam);
    case serverTestDoneMessage:
        showServerTestResult(dialog, serversEditOf(dialog).tester, serversEditOf(dialog).awaitedTest, wParam);
        return 1;
    case WM_DESTROY:
        KillTimer(dialog, stateTimer);
        return 0;
    default:
        return 0;
    }
}

INT_PTR runServersDialog(HINSTANCE module, HWND owner, ServersEdit& edit)
{
    // The dialog keeps the edit as its base, as every settings dialog does.
    DialogEdit<SettingsValue>* kept = &edit;
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_SERVERS), owner, serversDialogProc, reinterpret_cast<LPARAM>(kept));
}
