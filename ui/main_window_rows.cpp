// What the main window does to the mappings' rows, whether the user asked through a button, a
// key, a click or a menu.
#include "ui/main_window_rows.h"

#include "persistence/server_list.h"
#include "resources/resource.h"
#include "ui/connections_window.h"
#include "ui/dialogs.h"
#include "ui/failure_display.h"
#include "ui/mapping_list_view.h"
#include "ui/window_messages.h"

#include <commctrl.h>
#include <windowsx.h>

namespace {

// The positions of the popups in IDR_LIST_MENU.
constexpr int rowMenu = 0;
constexpr int emptySpaceMenu = 1;
// The list's column of open connections, where a double-click opens the connections window.
constexpr int connectionsColumn = 3;

// Index -1 addresses every row, so the first message drops all earlier selections before the
// second selects and focuses this one. Without it, a list that allows several selections would
// keep the old rows selected too.
void selectOnly(HWND listView, int row)
{
    LVITEMW none = {};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageW(listView, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// The row a keyboard command is about: the one with the focus rectangle when it is selected,
// otherwise the first selected one.
int keyboardRow(HWND window)
{
    HWND listView = listViewOf(window);
    auto focused = static_cast<int>(SendMessageW(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    // The focus rectangle can rest on a row that is not selected, so its state is checked before
    // the row is taken.
    if (focused != -1 && SendMessageW(listView, LVM_GETITEMSTATE, static_cast<WPARAM>(focused), LVIS_SELECTED) != 0)
        return focused;
    return firstSelectedRow(window);
}

// Posting lets the list finish its own mouse or key handling before a menu opens. Each coordinate
// travels in 16 bits and is read back with its sign, so x = -200, on a monitor left of the primary
// one, arrives as -200.
void postMenu(HWND window, int row, POINT at)
{
    PostMessageW(window, listMenuMessage, static_cast<WPARAM>(row), MAKELPARAM(at.x, at.y));
}

void showListMenu(HWND window, MainWindowParams& params, int row, POINT at)
{
    HMENU menu = LoadMenuW(instanceOf(window), MAKEINTRESOURCEW(IDR_LIST_MENU));
    if (menu == nullptr)
        return;
    HMENU popup = GetSubMenu(menu, row == -1 ? emptySpaceMenu : rowMenu);
    // Bold, as what a double-click does.
    SetMenuDefaultItem(popup, row == -1 ? IDC_ADD : IDC_MODIFY, FALSE);
    auto chosen = static_cast<int>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y,
                                                  0, window, nullptr));
    DestroyMenu(menu);
    if (chosen == IDC_ADD)
        addNewMapping(window, params);
    else if (chosen == IDC_MODIFY)
        modifyMappingAt(window, params, row);
    else if (chosen == IDC_DELETE)
        deleteMappingAt(window, params, row);
    else if (chosen == IDC_CONNECTIONS)
        showConnectionsAt(window, params, row);
}

// The column of the list under a point of its client area; -1 for none.
int columnAt(HWND listView, POINT at)
{
    LVHITTESTINFO hit = {};
    hit.pt = at;
    if (SendMessageW(listView, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0)
        return -1;
    return hit.iSubItem;
}

// Grey for a row whose mapping does not forward, as its check box shows.
INT_PTR drawRow(HWND window, NMLVCUSTOMDRAW& draw)
{
    LRESULT result = CDRF_DODEFAULT;
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
    } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT
               && !rowChecked(draw.nmcd.hdr.hwndFrom, static_cast<int>(draw.nmcd.dwItemSpec))) {
        // The list draws with the colour it is given back.
        draw.clrText = GetSysColor(COLOR_GRAYTEXT);
        result = CDRF_NEWFONT;
    }
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return 1;
}

// A check box that shows other than the mapping is one the user just ticked or cleared; the
// refresh only ever makes it show what the mapping does.
void noteCheckChange(HWND window, const MappingRows& rows, const NMLISTVIEW& change)
{
    if (!(change.uChanged & LVIF_STATE) || !((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK)
        || change.iItem < 0)
        return;
    bool ticked = rowChecked(change.hdr.hwndFrom, change.iItem);
    MappingRow row;
    if (rows.rowAt(change.iItem, row) && row.value.forwarding != ticked)
        PostMessageW(window, switchRowMessage, static_cast<WPARAM>(change.iItem), ticked);
}

}  // namespace

HWND listViewOf(HWND window)
{
    return GetDlgItem(window, IDC_MAPPING_LIST);
}

int firstSelectedRow(HWND window)
{
    // The search begins after the given index, so -1 makes it include row 0.
    return static_cast<int>(
        SendMessageW(listViewOf(window), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The names a mapping may choose among, in the list's order.
std::vector<std::string> serverNames(const MainWindowActions& actions)
{
    std::vector<std::string> names;
    for (const ServerValue& server : serverList(actions.settings()))
        names.push_back(server.name);
    return names;
}

void addNewMapping(HWND window, MainWindowParams& params)
{
    MainWindowActions& actions = params.actions;
    MappingEdit edit{MappingValue{},
                     [&actions](const MappingValue& mapping) { return actions.confirmNewMapping(mapping); },
                     serverNames(actions)};
    runConnectionDialog(instanceOf(window), window, edit);
}

bool modifyMappingAt(HWND window, MainWindowParams& params, int row)
{
    MainWindowActions& actions = params.actions;
    bool changed = false;
    MappingEdit edit{MappingValue{},
                     [&actions, row, &changed](const MappingValue& mapping) {
                         Verdict verdict = actions.confirmMappingChange(row, mapping);
                         changed = changed || verdict.taken;
                         return verdict;
                     },
                     serverNames(actions)};
    if (row < 0 || !actions.mappingAt(row, edit.value))
        return false;
    runConnectionDialog(instanceOf(window), window, edit);
    // Changed by the user, the mapping's next failure is told in a notice of its own.
    if (MappingRow shown; changed && params.rows.rowAt(row, shown))
        forgetFailureOf(shown.id);
    HWND listView = listViewOf(window);
    refreshList(listView, params.rows);
    selectOnly(listView, row);
    SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(listView), TRUE);
    return true;
}

bool deleteMappingAt(HWND window, MainWindowParams& params, int row)
{
    if (row < 0)
        return false;
    SendMessageW(listViewOf(window), LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    Verdict verdict = params.actions.deleteMappingAt(row);
    showSelectionInButtons(window);
    if (!verdict.message.empty())
        sayInABox(window, verdict.message);
    return true;
}

void switchMappingAt(HWND window, MainWindowParams& params, int row, bool on)
{
    MappingRow before;
    if (!params.rows.rowAt(row, before))
        return;
    Verdict verdict = params.actions.switchMapping(row, on);
    if (verdict.taken && before.value.forwarding != on)
        forgetFailureOf(before.id);
    // At once, so that a refused tick does not stay shown while the box says why.
    refreshList(listViewOf(window), params.rows);
    if (!verdict.message.empty())
        sayInABox(window, verdict.message);
}

bool showConnectionsAt(HWND window, MainWindowParams& params, int row)
{
    MappingRow shown;
    if (row < 0 || !params.rows.rowAt(row, shown))
        return false;
    showConnectionsWindow(instanceOf(window), window, params.traffic, shown.id);
    return true;
}

void showSelectionInButtons(HWND window)
{
    bool selected = SendMessageW(listViewOf(window), LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    for (int id : {IDC_MODIFY, IDC_DELETE, IDC_CONNECTIONS}) {
        HWND button = GetDlgItem(window, id);
        if (button == nullptr || (IsWindowEnabled(button) != FALSE) == selected)
            continue;
        // A window that goes grey with the focus leaves the keyboard nowhere.
        if (!selected && GetFocus() == button)
            SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(listViewOf(window)), TRUE);
        EnableWindow(button, selected);
    }
}

INT_PTR listNotification(HWND window, const MappingRows& rows, NMHDR& notification)
{
    if (notification.idFrom != IDC_MAPPING_LIST)
        return 0;
    switch (notification.code) {
    case LVN_ITEMCHANGED:
        if (reinterpret_cast<const NMLISTVIEW&>(notification).uChanged & LVIF_STATE)
            showSelectionInButtons(window);
        noteCheckChange(window, rows, reinterpret_cast<const NMLISTVIEW&>(notification));
        return 0;
    case NM_CUSTOMDRAW:
        return drawRow(window, reinterpret_cast<NMLVCUSTOMDRAW&>(notification));
    case LVN_KEYDOWN: {
        WORD key = reinterpret_cast<const NMLVKEYDOWN&>(notification).wVKey;
        if (key == VK_RETURN)
            PostMessageW(window, modifyRowMessage, static_cast<WPARAM>(keyboardRow(window)), 0);
        else if (key == VK_DELETE)
            PostMessageW(window, deleteRowMessage, static_cast<WPARAM>(firstSelectedRow(window)), 0);
        return 0;
    }
    case NM_DBLCLK: {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(notification);
        // The column is looked up at the point the click came at, which the notification gives
        // for every version of the list view.
        bool onConnections = columnAt(notification.hwndFrom, click.ptAction) == connectionsColumn;
        if (click.iItem >= 0)
            PostMessageW(window, onConnections ? connectionsRowMessage : modifyRowMessage,
                         static_cast<WPARAM>(click.iItem), 0);
        return 0;
    }
    case NM_RCLICK: {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(notification);
        POINT at = click.ptAction;
        ClientToScreen(notification.hwndFrom, &at);
        postMenu(window, click.iItem, at);
        // Handled: the list sends no WM_CONTEXTMENU after it.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return 1;
    }
    default:
        return 0;
    }
}

void listContextMenu(HWND window, LPARAM point)
{
    HWND listView = listViewOf(window);
    POINT at = {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    int row = -1;
    if (at.x == -1 && at.y == -1) {
        row = keyboardRow(window);
        // LVM_GETITEMRECT reads from the left field which part of the row is wanted, then
        // overwrites the whole rectangle.
        RECT place = {LVIR_BOUNDS, 0, 0, 0};
        if (row == -1 || !SendMessageW(listView, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&place)))
            GetClientRect(listView, &place);
        // For a row spanning 20 to 37 in the list, the menu opens at 37, just under it; with no
        // row, at the list's lower left corner.
        at = {place.left, place.bottom};
        ClientToScreen(listView, &at);
    } else {
        LVHITTESTINFO hit = {};
        hit.pt = at;
        ScreenToClient(listView, &hit.pt);
        // Empty space gives -1, which selects the "Add.." menu.
        row = static_cast<int>(SendMessageW(listView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    }
    postMenu(window, row, at);
}

void answerRowRequest(HWND window, MainWindowParams& params, UINT message, WPARAM row, LPARAM point)
{
    auto index = static_cast<int>(row);
    if (message == modifyRowMessage)
        modifyMappingAt(window, params, index);
    else if (message == deleteRowMessage)
        deleteMappingAt(window, params, index);
    else if (message == switchRowMessage)
        switchMappingAt(window, params, index, point != 0);
    else if (message == connectionsRowMessage)
        showConnectionsAt(window, params, index);
    else if (message == listMenuMessage)
        showListMenu(window, params, index, {GET_X_LPARAM(point), GET_Y_LPARAM(point)});
}
