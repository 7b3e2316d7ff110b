// The main window's procedure: start-up of the list, its refresh timer, commands and tray clicks.
#include "ui/main_window.h"

#include "resources/resource.h"
#include "ui/connections_window.h"
#include "ui/copy_title.h"
#include "ui/dialogs.h"
#include "ui/events_window.h"
#include "ui/failure_display.h"
#include "ui/main_window_layout.h"
#include "ui/main_window_placement.h"
#include "ui/main_window_rows.h"
#include "ui/mapping_list_view.h"
#include "ui/settings_file_commands.h"
#include "ui/status_images.h"
#include "ui/tray_icon.h"
#include "ui/tray_mappings_menu.h"
#include "ui/tray_servers_menu.h"
#include "ui/tray_status.h"
#include "ui/window_dpi.h"
#include "ui/window_icons.h"
#include "ui/window_messages.h"

#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UINT_PTR refreshTimer = 1;
constexpr UINT refreshPeriodMs = 400;
// Each mapping's counters go into its traffic's history once a second.
constexpr UINT_PTR trafficTimer = 2;
constexpr UINT trafficPeriodMs = 1000;
// The tray menu opens this far above the cursor.
constexpr int trayMenuLift = 13;

// Sent to every top-level window when the shell's notification area is created anew.
const UINT taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

// Null only for the messages that come before WM_INITDIALOG.
MainWindowParams* paramsOf(HWND window)
{
    return reinterpret_cast<MainWindowParams*>(GetWindowLongPtrW(window, DWLP_USER));
}

void initialise(HWND window, LPARAM params)
{
    SetWindowLongPtrW(window, DWLP_USER, params);
    SetWindowTextW(window, mainWindowTitle(instanceOf(window)).c_str());
    // Columns made and the window placed here are the program's doing, not the user's.
    OwnLayoutChange own;
    const WindowLayout layout = paramsOf(window)->actions.windowLayout();
    HWND listView = listViewOf(window);
    insertColumns(listView, layout.columnWidths);
    // A Failed row tells its last failure as its tip.
    SendMessageW(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    refreshList(listView, paramsOf(window)->rows);
    SetTimer(window, refreshTimer, refreshPeriodMs, nullptr);
    SetTimer(window, trafficTimer, trafficPeriodMs, nullptr);
    int dpi = windowDpi(window);
    useStatusImages(instanceOf(window), listView, dpi);
    setWindowIcons(instanceOf(window), window, dpi);
    placeMainWindow(window, layout.placement);
    showSelectionInButtons(window);
}

// From the tray menu too, which opens while a dialog is: two edits of the settings at once would
// each save over the other.
void changeServers(HWND window, MainWindowParams& params)
{
    if (dialogIsOpen(window))
        return;
    MainWindowActions& actions = params.actions;
    std::vector<std::string> mappingServers;
    for (MappingValue mapping; actions.mappingAt(static_cast<int>(mappingServers.size()), mapping);)
        mappingServers.push_back(mapping.server);
    ServersEdit edit{actions.settings(),
                     [&actions](const SettingsValue& settings, const ServerRenames& renames) {
                         return actions.confirmServers(settings, renames);
                     },
                     params.serverTests, params.servers, std::move(mappingServers)};
    runServersDialog(instanceOf(window), window, edit);
}

void changeSettings(HWND window, MainWindowParams& params)
{
    if (dialogIsOpen(window))
        return;
    MainWindowActions& actions = params.actions;
    SettingsEdit edit{actions.settings(),
                      [&actions](const SettingsValue& settings) { return actions.confirmSettings(settings); }};
    runSettingsDialog(instanceOf(window), window, edit);
}

void showMainWindow(HWND window)
{
    ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

// From the tray's "Servers": the mappings that take any server go through that one alone, or in
// order again; kept as every confirmed setting is.
void pinServer(HWND window, MainWindowActions& actions, const std::string& pinned)
{
    // A dialog open meanwhile holds the settings as they were, and its OK would put the pin back.
    if (dialogIsOpen(window))
        return;
    SettingsValue settings = actions.settings();
    if (settings.pinnedServer == pinned)
        return;
    settings.pinnedServer = pinned;
    Verdict verdict = actions.confirmSettings(settings);
    if (!verdict.message.empty())
        sayInABox(window, verdict.message);
}

INT_PTR command(HWND window, int id, int notification)
{
    MainWindowParams* params = paramsOf(window);
    if (params == nullptr)
        return 1;
    MainWindowActions& actions = params->actions;
    if (std::string pinned; isServerCommand(id) && pinOfServerCommand(id, serverChoiceOf(actions.settings()), pinned)) {
        pinServer(window, actions, pinned);
        return 1;
    }
    if (int row; rowOfMappingCommand(id, row)) {
        MappingRow shown;
        if (params->rows.rowAt(row, shown))
            switchMappingAt(window, *params, row, !shown.value.forwarding);
        return 1;
    }
    switch (id) {
    case IDOK:
        if (notification == 0)
            ShowWindow(window, SW_HIDE);
        return 1;
    case IDCANCEL:
        // The Close button and the close box end the program, through Exit as a message of its own.
        if (notification == 0)
            PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
        return 1;
    case IDM_ABOUT:
        runAboutDialog(instanceOf(window), window);
        return 1;
    case IDM_EXIT:
        DestroyWindow(window);
        actions.exit();
        return 1;
    case IDC_ADD:
        addNewMapping(window, *params);
        return 1;
    case IDC_MODIFY:
        return modifyMappingAt(window, *params, firstSelectedRow(window)) ? 1 : 0;
    case IDC_DELETE:
        return deleteMappingAt(window, *params, firstSelectedRow(window)) ? 1 : 0;
    case IDC_SOCKS_SERVER:
        changeServers(window, *params);
        return 1;
    case IDC_SETTINGS:
        changeSettings(window, *params);
        return 1;
    case IDM_SHOW_WINDOW:
    case IDM_MORE_MAPPINGS:
        showMainWindow(window);
        return 1;
    case IDC_EVENTS:
    case IDM_RECENT_EVENTS:
        showEventsWindow(instanceOf(window), window, actions, params->events);
        return 1;
    case IDC_EXPORT:
        exportSettingsFile(window, *params);
        return 1;
    case IDC_IMPORT:
        importSettingsFile(window, *params);
        return 1;
    case IDM_START_NOTICES:
        tellWhatStartFound(window, *params);
        return 1;
    case IDC_CONNECTIONS:
        return showConnectionsAt(window, *params, firstSelectedRow(window)) ? 1 : 0;
    default:
        return 1;
    }
}

void trayEvent(HWND window, UINT mouseMessage)
{
    if (mouseMessage == WM_LBUTTONUP) {
        PostMessageW(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    } else if (mouseMessage == WM_RBUTTONUP) {
        POINT cursor;
        GetCursorPos(&cursor);
        if (MainWindowParams* params = paramsOf(window))
            showTrayMenu(window, cursor.x, cursor.y - trayMenuLift, 0, params->rows,
                         serverChoiceOf(params->actions.settings()));
    } else if (mouseMessage == NIN_BALLOONUSERCLICK) {
        // The notice tells a failure: the list of recent events says what went on around it.
        if (MainWindowParams* params = paramsOf(window))
            showEventsWindow(instanceOf(window), window, params->actions, params->events);
    }
}

// The tip the list asks for as the mouse rests on a row: a Failed row's last failure.
bool giveRowTip(HWND window, const NMHDR& notice)
{
    if (notice.idFrom != IDC_MAPPING_LIST || (notice.code != LVN_GETINFOTIPW && notice.code != LVN_GETINFOTIPA))
        return false;
    // Both layouts begin alike; only the text's width differs.
    const auto& asked = reinterpret_cast<const NMLVGETINFOTIPW&>(notice);
    MainWindowParams* params = paramsOf(window);
    MappingRow row;
    wchar_t tip[INFOTIPSIZE];
    if (params == nullptr || !params->rows.rowAt(asked.iItem, row) || asked.cchTextMax <= 0
        || !failedRowTip(instanceOf(window), row, tip, INFOTIPSIZE))
        return true;
    if (notice.code == LVN_GETINFOTIPW)
        lstrcpynW(asked.pszText, tip, asked.cchTextMax);
    else
        WideCharToMultiByte(CP_ACP, 0, tip, -1, reinterpret_cast<const NMLVGETINFOTIPA&>(notice).pszText,
                            asked.cchTextMax, nullptr, nullptr);
    return true;
}

// The window moved to a monitor of another DPI: take the place Windows suggests for it there.
// The user's drag that took it there tells its own moves. The dialog manager scales the font once
// this returns, so the layout follows after that.
void moveToDpiRect(HWND window, WPARAM dpis, LPARAM suggested)
{
    const RECT& place = *reinterpret_cast<const RECT*>(suggested);
    const int dpi = LOWORD(dpis);
    {
        OwnLayoutChange own;
        SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (MainWindowParams* params = paramsOf(window))
            scaleColumns(listViewOf(window), dpi, params->actions.windowLayout().columnWidths);
    }
    useStatusImages(instanceOf(window), listViewOf(window), dpi);
    setWindowIcons(instanceOf(window), window, dpi);
    PostMessageA(window, dpiSettledMessage, dpi, 0);
}

void layOutForDpi(HWND window, int dpi)
{
    if (MainWindowParams* params = paramsOf(window)) {
        OwnLayoutChange own;
        scaleColumns(listViewOf(window), dpi, params->actions.windowLayout().columnWidths);
        layOutMainWindow(window);
    }
}

// A move or resize that the program did not make itself is the user's, or made on their behalf.
void notePlacement(HWND window, const WINDOWPOS& change)
{
    MainWindowParams* params = paramsOf(window);
    if (!params || OwnLayoutChange::active() || ((change.flags & SWP_NOMOVE) && (change.flags & SWP_NOSIZE)))
        return;
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    if (GetWindowPlacement(window, &placement))
        params->actions.windowPlaced(placementToKeep(window, placement));
}

bool changesWidth(const NMHDR& notice)
{
    switch (notice.code) {
    // A drag of a divider ends, or a double click on one fits the column to its cells.
    case HDN_ENDTRACKA:
    case HDN_ENDTRACKW:
    case HDN_DIVIDERDBLCLICKA:
    case HDN_DIVIDERDBLCLICKW:
        return true;
    // Windows' list view also passes on each width its header takes; Wine's does not.
    case HDN_ITEMCHANGEDA:
    case HDN_ITEMCHANGEDW: {
        const auto& change = reinterpret_cast<const NMHEADERA&>(notice);
        return change.pitem && (change.pitem->mask & HDI_WIDTH);
    }
    default:
        return false;
    }
}

// The list view passes its header's notifications on. A width is read once the header has
// taken it, which comes after the end of a drag is told.
void noteColumnChange(HWND window, const NMHDR& notice)
{
    HWND header = reinterpret_cast<HWND>(SendMessageA(listViewOf(window), LVM_GETHEADER, 0, 0));
    if (paramsOf(window) && !OwnLayoutChange::active() && notice.hwndFrom == header && changesWidth(notice))
        PostMessageA(window, columnsSizedMessage, 0, 0);
}

void takeMinimumSize(HWND window, MINMAXINFO& limits)
{
    if (!paramsOf(window))
        return;
    SIZE smallest = smallestMainWindow(window);
    limits.ptMinTrackSize = {smallest.cx, smallest.cy};
}

}  // namespace

INT_PTR CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initialise(window, lParam);
        return 1;
    case WM_COMMAND:
        return command(window, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
        auto& notice = *reinterpret_cast<NMHDR*>(lParam);
        noteColumnChange(window, notice);
        if (giveRowTip(window, notice))
            return 1;
        MainWindowParams* params = paramsOf(window);
        return params != nullptr ? listNotification(window, params->rows, notice) : 0;
    }
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) != listViewOf(window))
            return 0;
        listContextMenu(window, lParam);
        return 1;
    case modifyRowMessage:
    case deleteRowMessage:
    case switchRowMessage:
    case connectionsRowMessage:
    case listMenuMessage:
        if (MainWindowParams* params = paramsOf(window))
            answerRowRequest(window, *params, message, wParam, lParam);
        return 1;
    case WM_TIMER:
        if (MainWindowParams* params = paramsOf(window); params != nullptr && wParam == trafficTimer) {
            params->traffic.noteTraffic(GetTickCount64());
        } else if (params != nullptr) {
            refreshList(listViewOf(window), params->rows);
            refreshConnectionsWindow();
            showFailures(window, instanceOf(window), params->trayIcon, params->rows, params->actions.notifyFailures(),
                         GetTickCount64(), params->servers);
        }
        return 1;
    case WM_COPYDATA:
        if (MainWindowParams* params = paramsOf(window))
            return answerCommandLine(window, *params, lParam);
        return 0;
    case WM_POWERBROADCAST:
        // Woken from sleep: listeners, the kept connection and the network may all have changed.
        if (wParam == PBT_APMRESUMEAUTOMATIC && paramsOf(window))
            paramsOf(window)->actions.networkChanged();
        return 1;
    case addressesChangedMessage:
        if (paramsOf(window))
            paramsOf(window)->actions.networkChanged();
        return 1;
    case WM_QUERYENDSESSION:
        // Nothing here needs the user before the session may end; a dialog's own answer counts too.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return 1;
    case WM_ENDSESSION:
        // Sign-out, shutdown or an installer's restart manager: the process is ended once this
        // returns, without the shutdown that Exit runs. An open dialog keeps what it has not
        // confirmed to itself.
        if (wParam && paramsOf(window))
            paramsOf(window)->actions.sessionEnds();
        return 1;
    case trayCallbackMessage:
        trayEvent(window, static_cast<UINT>(lParam));
        return 1;
    case WM_DESTROY:
        destroyWindowIcons(window);
        return 0;
    case WM_DPICHANGED:
        moveToDpiRect(window, wParam, lParam);
        // Not handled, so that the dialog manager still scales the controls and their font.
        return 0;
    case dpiSettledMessage:
        layOutForDpi(window, static_cast<int>(wParam));
        return 1;
    case WM_SIZE:
        // Before WM_INITDIALOG there are no controls to place yet.
        if (paramsOf(window))
            layOutMainWindow(window);
        return 1;
    case WM_GETMINMAXINFO:
        takeMinimumSize(window, *reinterpret_cast<MINMAXINFO*>(lParam));
        return 1;
    case WM_WINDOWPOSCHANGED:
        notePlacement(window, *reinterpret_cast<const WINDOWPOS*>(lParam));
        // Not handled, so that WM_SIZE and WM_MOVE still follow from it.
        return 0;
    case columnsSizedMessage:
        if (paramsOf(window))
            paramsOf(window)->actions.columnsSized(columnWidthsAt96(listViewOf(window)));
        return 1;
    default:
        // The program starts hidden and the icon is its only door, so it must survive a shell restart.
        if (message == taskbarCreatedMessage && taskbarCreatedMessage != 0 && paramsOf(window)) {
            addTrayIcon(window, paramsOf(window)->trayIcon);
            // Added plain: the badge, if any, comes back at the next refresh.
            forgetShownFailingCount();
            return 1;
        }
        return 0;
    }
}

bool takeMainWindowKey(HWND window, MSG& message)
{
    if (window == nullptr || !IsWindow(window) || (message.hwnd != window && !IsChild(window, message.hwnd)))
        return false;
    if (message.message == WM_KEYDOWN) {
        // The dialog manager would make Esc the Close button, which ends the program.
        if (message.wParam == VK_ESCAPE)
            return false;
        // The list opens Modify on it (LVN_KEYDOWN); the dialog manager would press "Hide".
        if (message.wParam == VK_RETURN && message.hwnd == listViewOf(window))
            return false;
    }
    return IsDialogMessageW(window, &message) != FALSE;
}
