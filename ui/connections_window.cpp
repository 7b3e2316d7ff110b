// The connections window of one mapping: its open connections, and its rate over the last two minutes.
#include "ui/connections_window.h"

#include "engine/mapping_event.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/event_text.h"
#include "ui/mapping_list_view.h"
#include "ui/number_text.h"
#include "ui/string_table.h"
#include "ui/traffic_graph.h"
#include "ui/window_dpi.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int baseDpi = 96;

struct Column {
    UINT header;
    // Pixels at 96 DPI.
    int width;
};

// A column's place here is also its cell index in showRow, so moving or inserting one means
// changing the indexes there and bytesColumn as well.
constexpr Column columns[] = {
    {IDS_CONNECTIONS_CLIENT, 140}, {IDS_CONNECTIONS_OPENED, 70}, {IDS_CONNECTIONS_OPEN_FOR, 70},
    {IDS_CONNECTIONS_BYTES, 110},  {IDS_CONNECTIONS_STATE, 80},   {IDS_CONNECTIONS_SERVER, 100},
};

constexpr int bytesColumn = 3;
// Up to about 10 GB each way.
constexpr std::uint64_t busyBytes = 9999999999;
// What the list view keeps on either side of a cell's text, at 96 DPI, both sides together.
constexpr int cellPadding = 12;

// The one window there is, and what it shows; the UI thread alone uses them.
HWND openWindow = nullptr;
// Not owned. It is set before the window is created and used until WM_DESTROY, so the object has
// to outlive the window.
MappingTraffic* shownTraffic = nullptr;
std::uint32_t shownMapping = 0;
// The ids of the rows, in the order the rows show them: the order the connections opened in.
std::vector<std::uint32_t> shownIds;
// The DPI that the column widths currently stand at, which scaleColumns needs as its divisor.
int shownDpi = baseDpi;

HWND listOf(HWND window)
{
    return GetDlgItem(window, IDC_CONNECTION_LIST);
}

HINSTANCE instanceOf(HWND window)
{
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

void setUpList(HWND window)
{
    HWND list = listOf(window);
    shownDpi = windowDpi(window);
    for (int position = 0; position < static_cast<int>(std::size(columns)); ++position) {
        std::wstring header = stringTableText(instanceOf(window), columns[position].header);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = MulDiv(columns[position].width, shownDpi, baseDpi);
        if (position == bytesColumn) {
            // A long transfer's figures, grouped as the user's locale groups them, show whole.
            const std::wstring busy = bytesText(busyBytes, busyBytes);
            // The list view measures the text in real pixels with its own font, so only the
            // padding is scaled. The column is never narrower than its scaled table width: 110
            // becomes 165 at 144 DPI.
            column.cx = std::max(column.cx, static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                                                          reinterpret_cast<LPARAM>(busy.c_str())))
                                                + MulDiv(cellPadding, shownDpi, baseDpi));
        }
        column.pszText = header.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, position, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
}

// How long, as h:mm:ss.
std::wstring duration(std::uint64_t from, std::uint64_t to)
{
    // The times count 10,000,000 to the second. A difference of 3,725 s gives 1:02:05, and hours
    // run on past 24. If the clock was set back and `to` is not after `from`, the result is
    // 0:00:00 instead of a huge unsigned number.
    std::uint64_t seconds = to > from ? (to - from) / 10000000 : 0;
    wchar_t text[32];
    wsprintfW(text, L"%u:%02u:%02u", static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
              static_cast<unsigned>(seconds % 60));
    return text;
}

UINT stageText(ConnectionStage stage)
{
    switch (stage) {
    case ConnectionStage::relaying:
        return IDS_STAGE_RELAYING;
    case ConnectionStage::closing:
        return IDS_STAGE_CLOSING;
    case ConnectionStage::settingUp:
        break;
    }
    // Also the answer for a stage without a case of its own, so a newly added stage reads as
    // setting up until it gets one.
    return IDS_STAGE_SETTING_UP;
}

// Rewrites all six cells on each refresh, since the time open, the bytes and the stage change
// while the row stays. `index` must be an existing row; showRows appends the missing ones first.
void showRow(HWND window, int index, const ConnectionRow& row, std::uint64_t now)
{
    HWND list = listOf(window);
    wchar_t opened[16];
    clockTime(row.openedAt, opened);
    setCellText(list, index, 0, fromAnsi(row.client).c_str());
    setCellText(list, index, 1, opened);
    setCellText(list, index, 2, duration(row.openedAt, now).c_str());
    setCellText(list, index, 3, bytesText(row.bytesOut, row.bytesIn).c_str());
    setCellText(list, index, 4, stringTableText(instanceOf(window), stageText(row.stage)).c_str());
    setCellText(list, index, 5, fromUtf8(row.server).c_str());
}

// Rows of connections that ended go, new ones come at the end, and the others keep their place
// and their selection.
void showRows(HWND window, const std::vector<ConnectionRow>& connections)
{
    HWND list = listOf(window);
    auto isOpen = [&connections](std::uint32_t id) {
        return std::any_of(connections.begin(), connections.end(), [id](const ConnectionRow& row) { return row.id == id; });
    };
    // Goes from the last row to the first, so that a deletion does not shift the rows still to be
    // looked at. The list view and shownIds lose the same row together, which keeps row n and
    // shownIds[n] the same connection.
    for (int row = static_cast<int>(shownIds.size()) - 1; row >= 0; --row)
        if (!isOpen(shownIds[static_cast<std::size_t>(row)])) {
            SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
            shownIds.erase(shownIds.begin() + row);
        }
    for (const ConnectionRow& connection : connections) {
        if (std::find(shownIds.begin(), shownIds.end(), connection.id) != shownIds.end())
            continue;
        appendBlankRow(list);
        shownIds.push_back(connection.id);
    }
    const std::uint64_t now = eventTimeNow();
    // Row numbers come from `connections`, not from shownIds. This is right only while the caller
    // gives the connections in a steady order with new ones last; any other order would put one
    // connection's figures in a row that closeSelected takes for another.
    for (std::size_t index = 0; index < connections.size(); ++index)
        showRow(window, static_cast<int>(index), connections[index], now);
}

void refresh(HWND window)
{
    MappingTrafficView view;
    // The mapping is gone or there is no source, so the window closes itself. DestroyWindow runs
    // WM_DESTROY before it returns, so openWindow is already null when the caller goes on.
    if (shownTraffic == nullptr || !shownTraffic->trafficOf(shownMapping, view)) {
        DestroyWindow(window);
        return;
    }
    std::wstring label = portLabel(instanceOf(window), view.value.localPort, view.value.name.c_str());
    std::wstring title = stringTableText(instanceOf(window), IDS_CONNECTIONS_TITLE, label.c_str());
    wchar_t shownTitle[512] = L"";
    GetWindowTextW(window, shownTitle, 512);
    // Sets the title only when it differs, so that a steady refresh does not redraw the caption
    // each time.
    if (title != shownTitle)
        SetWindowTextW(window, title.c_str());
    showRows(window, view.connections);
    showTrafficSeries(GetDlgItem(window, IDC_TRAFFIC_GRAPH), view.traffic);
}

// Enables the close button exactly while a row is selected. It runs on each LVN_ITEMCHANGED, which
// comes for single items and for changes other than selection, so it returns early when the button
// is already right.
void showSelectionInButton(HWND window)
{
    bool selected = SendMessageW(listOf(window), LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    HWND button = GetDlgItem(window, IDC_CLOSE_CONNECTION);
    if ((IsWindowEnabled(button) != FALSE) == selected)
        return;
    // A button that goes grey with the focus would leave the keyboard nowhere.
    if (!selected && GetFocus() == button)
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(listOf(window)), TRUE);
    EnableWindow(button, selected);
}

// Collects the ids first and hands them over in one call. No row is removed here: it goes at a
// later refresh, once the connection is no longer reported.
void closeSelected(HWND window)
{
    std::vector<std::uint32_t> ids;
    HWND list = listOf(window);
    // Starting from -1 makes the search begin at row 0; each further call looks after the row last
    // found, and -1 coming back ends the loop.
    for (int row = -1; (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                            LVNI_SELECTED)))
                       != -1;)
        if (row < static_cast<int>(shownIds.size()))
            ids.push_back(shownIds[static_cast<std::size_t>(row)]);
    if (!ids.empty() && shownTraffic != nullptr)
        shownTraffic->closeConnections(shownMapping, ids);
}

// Scales the widths as they are now, not those of the table, so columns the user has dragged keep
// their proportions: 200 at 96 DPI becomes 300 at 144. shownDpi changes only after the loop, since
// every column needs the old value.
void scaleColumns(HWND window, int dpi)
{
    for (int position = 0; position < static_cast<int>(std::size(columns)); ++position) {
        int width = static_cast<int>(SendMessageW(listOf(window), LVM_GETCOLUMNWIDTH, position, 0));
        SendMessageW(listOf(window), LVM_SETCOLUMNWIDTH, position, MulDiv(width, dpi, shownDpi));
    }
    shownDpi = dpi;
}

}  // namespace

HWND showConnectionsWindow(HINSTANCE instance, HWND owner, MappingTraffic& traffic, std::uint32_t mappingId)
{
    // Comes before the dialog is created, because creating a dialog fails when its template names
    // a window class that is not registered yet.
    registerTrafficGraph(instance);
    // An open window is reused for another mapping: its rows and their ids are emptied together,
    // and the old mapping's watch ends while shownTraffic and shownMapping still name it.
    if (openWindow != nullptr && shownMapping != mappingId) {
        SendMessageW(listOf(openWindow), LVM_DELETEALLITEMS, 0, 0);
        shownIds.clear();
        shownTraffic->watchConnections(shownMapping, false);
    }
    // Asking again for the mapping already shown starts no second watch, so each start is matched
    // by one stop, on a switch, in WM_DESTROY or after a failed creation.
    if (openWindow == nullptr || shownMapping != mappingId)
        traffic.watchConnections(mappingId, true);
    shownTraffic = &traffic;
    shownMapping = mappingId;
    if (openWindow == nullptr)
        openWindow = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_CONNECTIONS), owner, connectionsWindowProc, 0);
    if (openWindow == nullptr)
        traffic.watchConnections(mappingId, false);
    if (openWindow != nullptr) {
        refreshConnectionsWindow();
        // Checked again because the refresh destroys the window when the mapping no longer exists;
        // the function then returns null.
        if (openWindow != nullptr) {
            ShowWindow(openWindow, SW_SHOWNORMAL);
            SetForegroundWindow(openWindow);
        }
    }
    return openWindow;
}

HWND connectionsWindow()
{
    return openWindow;
}

void refreshConnectionsWindow()
{
    if (openWindow != nullptr)
        refresh(openWindow);
}

INT_PTR CALLBACK connectionsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        shownIds.clear();
        setUpList(window);
        EnableWindow(GetDlgItem(window, IDC_CLOSE_CONNECTION), FALSE);
        centreWindow(window);
        return 1;
    case WM_COMMAND:
        // Lets only notification code 0 through, which is a button click, or Esc and the close box
        // arriving as IDCANCEL.
        if (HIWORD(wParam) != 0)
            return 0;
        if (LOWORD(wParam) == IDC_CLOSE_CONNECTION)
            closeSelected(window);
        else if (LOWORD(wParam) == IDCANCEL)
            DestroyWindow(window);
        return 1;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.idFrom != IDC_CONNECTION_LIST)
            return 0;
        if (header.code == LVN_ITEMCHANGED)
            showSelectionInButton(window);
        else if (header.code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_DELETE)
            closeSelected(window);
        return 0;
    }
    case WM_DPICHANGED:
        scaleColumns(window, LOWORD(wParam));
        // Not handled, so that the dialog manager still scales the controls and their font.
        return 0;
    case WM_DESTROY:
        // Cleared first, so that a refresh from here on finds no window, and the next
        // showConnectionsWindow creates a new one.
        openWindow = nullptr;
        shownIds.clear();
        if (shownTraffic != nullptr)
            shownTraffic->watchConnections(shownMapping, false);
        return 0;
    default:
        return 0;
    }
}
