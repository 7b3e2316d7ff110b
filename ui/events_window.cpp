// The "Recent events" window: what happened to the mappings lately, newest first, to read and copy.
#include "ui/events_window.h"

#include "engine/event_log.h"
#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/event_text.h"
#include "ui/window_dpi.h"

#include <commctrl.h>

#include <cstring>
#include <string>

namespace {

// Shows the event log in a modeless dialog that polls it on a timer. refresh copies the log into
// shown when its version has changed and writes the list's cells from that copy; lines builds the
// clipboard text from the same copy, so row n of the list must stay the event in shown[n].
// WM_INITDIALOG makes the columns before the first refresh, which fills and measures them.
// openWindow and the copy are shared by the whole file, so it serves one window at a time.
constexpr UINT_PTR refreshTimer = 1;
// New events show within this; reading the list is skipped while nothing has changed.
constexpr UINT refreshPeriodMs = 500;
// The time column, in pixels at 96 DPI: wide enough for "00:00:00" in any dialog font.
constexpr int timeColumnWidth = 70;

HWND openWindow = nullptr;
// The events as last shown, newest first; the UI thread alone uses them.
MappingEvent shown[EventLog::capacity];
int shownCount = 0;
std::uint32_t shownVersion = 0;

HWND listOf(HWND window)
{
    return GetDlgItem(window, IDC_EVENT_LIST);
}

HINSTANCE instanceOf(HWND window)
{
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

void insertColumn(HWND list, int position, HINSTANCE instance, UINT header, int width)
{
    wchar_t text[64];
    if (LoadStringW(instance, header, text, 64) == 0)
        text[0] = L'\0';
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = width;
    column.pszText = text;
    SendMessageW(list, LVM_INSERTCOLUMNW, position, reinterpret_cast<LPARAM>(&column));
}

void setUpList(HWND window)
{
    HWND list = listOf(window);
    int dpi = windowDpi(window);
    RECT inside;
    GetClientRect(list, &inside);
    // At 144 DPI the 70 pixels become 105.
    int timeWidth = MulDiv(timeColumnWidth, dpi, 96);
    insertColumn(list, 0, instanceOf(window), IDS_EVENTS_TIME, timeWidth);
    // The room for a vertical scroll bar is left free, so that one appearing does not bring a
    // horizontal one with it. refresh fits this column again once there is text.
    insertColumn(list, 1, instanceOf(window), IDS_EVENTS_EVENT,
                 inside.right - timeWidth - GetSystemMetrics(SM_CXVSCROLL));
    // Without this style only the first column would show a row as selected.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
}

// The lines as the list shows them, or the selected ones only.
std::wstring lines(HWND window, bool selectedOnly)
{
    HWND list = listOf(window);
    std::wstring text;
    for (int row = 0; row < shownCount; ++row) {
        // The list is asked by row number, which is also the index into shown. With nothing
        // selected the text stays empty, and copyToClipboard then leaves the clipboard as it was.
        if (selectedOnly && !(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        wchar_t time[16], event[eventTextSize];
        eventTime(shown[row], time);
        eventText(instanceOf(window), shown[row], event);
        text += time;
        text += L'\t';
        text += event;
        text += L"\r\n";
    }
    return text;
}

void copyToClipboard(HWND window, const std::wstring& text)
{
    if (text.empty() || !OpenClipboard(window))
        return;
    // Emptying also makes this window the clipboard's owner, which has to come before
    // SetClipboardData.
    EmptyClipboard();
    // CF_UNICODETEXT ends with a terminator, so it is counted: "ab" takes 6 bytes.
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // SetClipboardData wants movable memory, which must be unlocked again before it is handed
    // over.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* place = GlobalLock(memory)) {
            std::memcpy(place, text.c_str(), bytes);
            GlobalUnlock(memory);
            // Once set, the clipboard owns the memory.
            if (!SetClipboardData(CF_UNICODETEXT, memory))
                GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// This changes text only and adds no row, so refresh brings the row count right before it calls
// this.
void setCell(HWND list, int row, int column, wchar_t* text)
{
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void refresh(HWND window, bool always)
{
    // The version is read before the events are copied. An event logged in between costs at most
    // one more refresh; read afterwards, the version could mark an event as shown that is not in
    // the copy.
    std::uint32_t version = eventLog.version();
    if (!always && version == shownVersion)
        return;
    shownVersion = version;
    shownCount = eventLog.copyNewestFirst(shown);
    HWND list = listOf(window);
    // Drawing stays off while rows change, to avoid flicker. Nothing may return before it is
    // turned on again below.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // Rows are added or removed at the end instead of clearing the list. With 3 rows and 5 events,
    // rows 3 and 4 are added; with 5 rows and 3 events, rows 4 and 3 go.
    for (; rows < shownCount; ++rows) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = rows;
        wchar_t empty[] = L"";
        item.pszText = empty;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    for (; rows > shownCount; --rows)
        SendMessageW(list, LVM_DELETEITEM, rows - 1, 0);
    for (int row = 0; row < shownCount; ++row) {
        wchar_t time[16], event[eventTextSize];
        eventTime(shown[row], time);
        eventText(instanceOf(window), shown[row], event);
        setCell(list, row, 0, time);
        setCell(list, row, 1, event);
    }
    // The longest event is read whole, with a scroll bar where it is wider than the list; the
    // column fills the list when every event is shorter.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    RECT inside;
    GetClientRect(list, &inside);
    // With 500 pixels inside and a time column of 70 there is room for 430: a text column of 300
    // is widened to that, one of 600 stays and scrolls.
    int room = inside.right - static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0) < room)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, room);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// Only LVN_KEYDOWN carries an NMLVKEYDOWN, so the code is checked before the cast. The high bit of
// GetKeyState tells that Ctrl is down.
bool isCopyKey(const NMHDR& header, LPARAM lParam)
{
    if (header.code != LVN_KEYDOWN)
        return false;
    auto* key = reinterpret_cast<const NMLVKEYDOWN*>(lParam);
    return key->wVKey == 'C' && (GetKeyState(VK_CONTROL) & 0x8000);
}

}  // namespace

HWND showEventsWindow(HINSTANCE instance, HWND owner)
{
    // WM_INITDIALOG runs inside this call, while openWindow is still null. If the window cannot be
    // made, null is returned and the next call tries again.
    if (openWindow == nullptr)
        openWindow = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_EVENTS), owner, eventsWindowProc, 0);
    if (openWindow != nullptr) {
        ShowWindow(openWindow, SW_SHOWNORMAL);
        SetForegroundWindow(openWindow);
    }
    return openWindow;
}

HWND eventsWindow()
{
    return openWindow;
}

INT_PTR CALLBACK eventsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        setUpList(window);
        // Forced, because shownVersion outlives the window: opened again with no new event, the
        // list would otherwise stay empty.
        refresh(window, true);
        SetTimer(window, refreshTimer, refreshPeriodMs, nullptr);
        centreWindow(window);
        return 1;
    case WM_TIMER:
        refresh(window, false);
        return 1;
    case WM_COMMAND:
        // A button's click has 0 here; other notifications are left to the dialog manager.
        if (HIWORD(wParam) != 0)
            return 0;
        if (LOWORD(wParam) == IDC_COPY_EVENTS)
            copyToClipboard(window, lines(window, false));
        else if (LOWORD(wParam) == IDCANCEL)
            DestroyWindow(window);
        return 1;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.idFrom == IDC_EVENT_LIST && isCopyKey(header, lParam)) {
            copyToClipboard(window, lines(window, true));
            return 1;
        }
        return 0;
    }
    case WM_DESTROY:
        KillTimer(window, refreshTimer);
        // From here eventsWindow gives null to the message loop, and showEventsWindow makes a new
        // window.
        openWindow = nullptr;
        return 0;
    default:
        return 0;
    }
}
