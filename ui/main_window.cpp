// The main window's procedure: start-up of the list, its refresh timer, commands and tray clicks.
#include "ui/main_window.h"

#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/mapping_list_view.h"
#include "ui/status_images.h"
#include "ui/tray_icon.h"
#include "ui/window_dpi.h"
#include "ui/window_icons.h"
#include "ui/window_messages.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR refreshTimer = 1;
constexpr UINT refreshPeriodMs = 400;
// The tray menu opens this far above the cursor.
constexpr int trayMenuLift = 13;

// Sent to every top-level window when the shell's notification area is created anew.
const UINT taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");

HWND listViewOf(HWND window)
{
    return GetDlgItem(window, IDC_MAPPING_LIST);
}

// Every dialog, menu and bitmap comes from the module the window was made from.
HINSTANCE instanceOf(HWND window)
{
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
}

// Null only for the messages that come before WM_INITDIALOG.
MainWindowParams* paramsOf(HWND window)
{
    return reinterpret_cast<MainWindowParams*>(GetWindowLongPtrA(window, DWLP_USER));
}

void initialise(HWND window, LPARAM params)
{
    SetWindowLongPtrA(window, DWLP_USER, params);
    HWND listView = listViewOf(window);
    insertColumns(listView);
    refreshList(listView);
    SetTimer(window, refreshTimer, refreshPeriodMs, nullptr);
    int dpi = windowDpi(window);
    useStatusImages(instanceOf(window), listView, dpi);
    setWindowIcons(instanceOf(window), window, dpi);
    centreWindow(window);
}

int firstSelectedRow(HWND window)
{
    return static_cast<int>(SendMessageA(listViewOf(window), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The dialog edits a blank mapping; only an OK that is taken makes one, so Cancel leaves nothing.
void addNewMapping(HWND window, MainWindowActions& actions)
{
    MappingEdit edit{MappingValue{}, [&actions](const MappingValue& mapping) {
                         return actions.confirmNewMapping(mapping);
                     }};
    runConnectionDialog(instanceOf(window), window, edit);
}

INT_PTR modifySelectedMapping(HWND window, MainWindowActions& actions)
{
    int row = firstSelectedRow(window);
    if (row == -1)
        return 0;
    MappingEdit edit{MappingValue{}, [&actions, row](const MappingValue& mapping) {
                         return actions.confirmMappingChange(row, mapping);
                     }};
    if (!actions.mappingAt(row, edit.value))
        return 0;
    runConnectionDialog(instanceOf(window), window, edit);
    return 1;
}

INT_PTR deleteSelectedMapping(HWND window, MainWindowActions& actions)
{
    int row = firstSelectedRow(window);
    if (row == -1)
        return 0;
    SendMessageA(listViewOf(window), LVM_DELETEITEM, row, 0);
    Verdict verdict = actions.deleteMappingAt(row);
    // What could not be saved.
    if (!verdict.message.empty())
        MessageBoxW(window, verdict.message.c_str(), L"Quillor", MB_OK | MB_ICONWARNING);
    return 1;
}

void changeSettings(HWND window, MainWindowActions& actions)
{
    SettingsEdit edit{actions.settings(), [&actions](const SettingsValue& settings) {
                          return actions.confirmSettings(settings);
                      }};
    runProxyDialog(instanceOf(window), window, edit);
}

void showMainWindow(HWND window)
{
    ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

INT_PTR command(HWND window, int id, int notification)
{
    MainWindowParams* params = paramsOf(window);
    if (params == nullptr)
        return 1;
    MainWindowActions& actions = params->actions;
    switch (id) {
    case IDOK:
        if (notification == 0)
            ShowWindow(window, SW_HIDE);
        return 1;
    case IDCANCEL:
        // The Close button and the close box end the program, through Exit as a message of its own.
        if (notification == 0)
            PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        return 1;
    case IDM_ABOUT:
        runAboutDialog(instanceOf(window), window);
        return 1;
    case IDM_EXIT:
        DestroyWindow(window);
        actions.exit();
        return 1;
    case IDC_ADD:
        addNewMapping(window, actions);
        return 1;
    case IDC_MODIFY:
        return modifySelectedMapping(window, actions);
    case IDC_DELETE:
        return deleteSelectedMapping(window, actions);
    case IDC_SOCKS_SERVER:
        changeSettings(window, actions);
        return 1;
    case IDM_SHOW_WINDOW:
        showMainWindow(window);
        return 1;
    default:
        return 1;
    }
}

void trayEvent(HWND window, UINT mouseMessage)
{
    if (mouseMessage == WM_LBUTTONUP) {
        PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    } else if (mouseMessage == WM_RBUTTONUP) {
        POINT cursor;
        GetCursorPos(&cursor);
        showTrayMenu(window, cursor.x, cursor.y - trayMenuLift, 0);
    }
}

// The window moved to a monitor of another DPI: take the place Windows suggests for it there.
void moveToDpiRect(HWND window, WPARAM dpis, LPARAM suggested)
{
    const RECT& place = *reinterpret_cast<const RECT*>(suggested);
    SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    scaleColumns(listViewOf(window), LOWORD(dpis));
    useStatusImages(instanceOf(window), listViewOf(window), LOWORD(dpis));
    setWindowIcons(instanceOf(window), window, LOWORD(dpis));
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
    case WM_TIMER:
        refreshList(listViewOf(window));
        return 1;
    case WM_QUERYENDSESSION:
        // Nothing here needs the user before the session may end; a dialog's own answer counts too.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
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
    default:
        // The program starts hidden and the icon is its only door, so it must survive a shell restart.
        if (message == taskbarCreatedMessage && taskbarCreatedMessage != 0 && paramsOf(window)) {
            addTrayIcon(window, paramsOf(window)->trayIcon);
            return 1;
        }
        return 0;
    }
}
