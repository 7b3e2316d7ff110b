// The "Recent events" window: what happened to the mappings lately, newest first, to read and copy.
#include "ui/events_window.h"

#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/event_text.h"
#include "ui/main_window_actions.h"
#include "ui/window_dpi.h"
#include "ui/window_instance.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shows the event log in a modeless dialog that polls it on a timer. refresh copies the log into
// shown when its version has changed and writes the list's cells from that copy; lines builds the
// clipboard text from the same copy, so row n of the list must stay the event in shown[n].
// WM_INITDIALOG makes the columns before the first refresh, which fills and measures them.
// openWindow and the copy are shared by the whole file, so it serves one window at a time.
constexpr UINT_PTR refreshTimer = 1;
// New events show within this; reading the list is skipped while nothing has changed.
constexpr UINT refreshPeriodMs = 500;
// The time column's least width, in pixels at 96 DPI: wide enough for "00:00:00" in any dialog font.
constexpr int timeColumnWidth = 70;

HWND openWindow = nullptr;
// Where the size the user gives the window goes, while it is open.
MainWindowActions* sizeKeeper = nullptr;
// What the window shows, while it is open.
const RecentEvents* source = nullptr;
// The window's own changes of size, as it opens, are not the user's.
bool placing = false;

// The template's layout as the dialog manager made it, in pixels: the list takes what the window
// grows by, the buttons keep to the bottom right corner.
struct MadeLayout {
    SIZE client = {};
    SIZE smallest = {};
    RECT list = {}, copy = {}, close = {};
} made;
// The events as last shown, newest first; the UI thread alone uses them.
MappingEvent shown[RecentEvents::capacity];
int shownCount = 0;
std::uint32_t shownVersion = 0;

HWND listOf(HWND window)
{
    return GetDlgItem(window, IDC_EVENT_LIST);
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

bool isSelected(HWND list, int row)
{
    return (SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

// The lines as the list shows them, or the selected ones only.
std::wstring lines(HWND window, bool selectedOnly)
{
    HWND list = listOf(window);
    const std::uint64_t now = eventTimeNow();
    std::wstring text;
    for (int row = 0; row < shownCount; ++row) {
        if (selectedOnly && !isSelected(list, row))
            continue;
        wchar_t time[32], event[eventTextSize];
        eventDateAndTime(shown[row], now, time);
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

// The time column fits its widest time, a date included; the longest event is read whole, with a
// scroll bar where it is wider than the list, and the column fills the list when every event is
// shorter.
void fitColumns(HWND list)
{
    if (shownCount > 0)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    const auto least = MulDiv(timeColumnWidth, windowDpi(list), 96);
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) < least)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, least);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    RECT inside;
    GetClientRect(list, &inside);
    int room = inside.right - static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0) < room)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, room);
}

// What the user has chosen in the list, by the events themselves: the rows move down as new
// events come in above them.
struct Choice {
    std::vector<std::uint32_t> selected;
    std::uint32_t focused = 0;
    std::uint32_t top = 0;  // the first line in view, unless the list shows its newest lines
};

Choice choiceIn(HWND list)
{
    Choice choice;
    for (int row = 0; row < shownCount; ++row)
        if (isSelected(list, row))
            choice.selected.push_back(shown[row].serial);
    auto focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (focused >= 0 && focused < shownCount)
        choice.focused = shown[focused].serial;
    auto top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    // At the top with nothing chosen, the newest lines stay in view as they come.
    if (top > 0 || !choice.selected.empty())
        choice.top = top < shownCount ? shown[top].serial : 0;
    return choice;
}

void restoreChoice(HWND list, const Choice& choice)
{
    int topRow = -1;
    for (int row = 0; row < shownCount; ++row) {
        const std::uint32_t serial = shown[row].serial;
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        if (std::find(choice.selected.begin(), choice.selected.end(), serial) != choice.selected.end())
            item.state |= LVIS_SELECTED;
        if (serial == choice.focused)
            item.state |= LVIS_FOCUSED;
        if (static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED | LVIS_FOCUSED)) != item.state)
            SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
        if (serial == choice.top)
            topRow = row;
    }
    auto nowTop = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    RECT line = {LVIR_BOUNDS, 0, 0, 0};
    if (topRow >= 0 && topRow != nowTop && SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&line)))
        SendMessageW(list, LVM_SCROLL, 0, (topRow - nowTop) * (line.bottom - line.top));
}

void refresh(HWND window, bool always)
{
    std::uint32_t version = source->eventsVersion();
    if (!always && version == shownVersion)
        return;
    HWND list = listOf(window);
    const Choice choice = choiceIn(list);
    shownVersion = version;
    shownCount = source->copyEventsNewestFirst(shown);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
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
    const std::uint64_t now = eventTimeNow();
    for (int row = 0; row < shownCount; ++row) {
        wchar_t time[32], event[eventTextSize];
        eventDateAndTime(shown[row], now, time);
        eventText(instanceOf(window), shown[row], event);
        setCell(list, row, 0, time);
        setCell(list, row, 1, event);
    }
    restoreChoice(list, choice);
    fitColumns(list);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

RECT placeIn(HWND window, int id)
{
    RECT place;
    GetWindowRect(GetDlgItem(window, id), &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

void noteMadeLayout(HWND window)
{
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    made.client = {client.right, client.bottom};
    made.smallest = {frame.right - frame.left, frame.bottom - frame.top};
    made.list = placeIn(window, IDC_EVENT_LIST);
    made.copy = placeIn(window, IDC_COPY_EVENTS);
    made.close = placeIn(window, IDCANCEL);
}

void layOut(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    const int wider = std::max(0, static_cast<int>(client.right - made.client.cx));
    const int taller = std::max(0, static_cast<int>(client.bottom - made.client.cy));
    HDWP moves = BeginDeferWindowPos(3);
    auto place = [&](int id, const RECT& at, int right, int down, int widen, int heighten) {
        if (moves)
            moves = DeferWindowPos(moves, GetDlgItem(window, id), nullptr, at.left + right, at.top + down,
                                   at.right - at.left + widen, at.bottom - at.top + heighten,
                                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    };
    place(IDC_EVENT_LIST, made.list, 0, 0, wider, taller);
    place(IDC_COPY_EVENTS, made.copy, wider, taller, 0, 0);
    place(IDCANCEL, made.close, wider, taller, 0, 0);
    if (moves)
        EndDeferWindowPos(moves);
    fitColumns(listOf(window));
    // What the controls left behind at their old places is drawn over too.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The size the user left it at, at this DPI, never smaller than the template nor larger than the
// screen; then in the middle of the screen.
void placeWindow(HWND window)
{
    placing = true;
    const WindowLayout layout = sizeKeeper ? sizeKeeper->windowLayout() : WindowLayout{};
    if (layout.eventsWindowSize) {
        const int dpi = windowDpi(window);
        HDC screen = GetDC(window);
        const int width = std::clamp(MulDiv(layout.eventsWindowSize->cx, dpi, 96), static_cast<int>(made.smallest.cx),
                                     std::max(static_cast<int>(made.smallest.cx), GetDeviceCaps(screen, HORZRES)));
        const int height = std::clamp(MulDiv(layout.eventsWindowSize->cy, dpi, 96), static_cast<int>(made.smallest.cy),
                                      std::max(static_cast<int>(made.smallest.cy), GetDeviceCaps(screen, VERTRES)));
        ReleaseDC(window, screen);
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    centreWindow(window);
    placing = false;
}

void noteSize(HWND window)
{
    if (placing || sizeKeeper == nullptr || IsIconic(window))
        return;
    RECT frame;
    GetWindowRect(window, &frame);
    const int dpi = windowDpi(window);
    sizeKeeper->eventsWindowSized(
        {MulDiv(frame.right - frame.left, 96, dpi), MulDiv(frame.bottom - frame.top, 96, dpi)});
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

HWND showEventsWindow(HINSTANCE instance, HWND owner, MainWindowActions& actions, const RecentEvents& events)
{
    sizeKeeper = &actions;
    source = &events;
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
        noteMadeLayout(window);
        setUpList(window);
        refresh(window, true);
        SetTimer(window, refreshTimer, refreshPeriodMs, nullptr);
        placeWindow(window);
        return 1;
    case WM_SIZE:
        // Before WM_INITDIALOG there is no layout to follow yet.
        if (made.client.cx != 0) {
            layOut(window);
            noteSize(window);
        }
        return 1;
    case WM_GETMINMAXINFO:
        if (made.smallest.cx != 0)
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {made.smallest.cx, made.smallest.cy};
        return 1;
    case WM_TIMER:
        refresh(window, false);
        return 1;
    case WM_COMMAND:
        if (HIWORD(wParam) != 0)
            return 0;
        // The lines chosen, or every line when none is.
        if (LOWORD(wParam) == IDC_COPY_EVENTS)
            copyToClipboard(window, lines(window, SendMessageW(listOf(window), LVM_GETSELECTEDCOUNT, 0, 0) > 0));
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
        openWindow = nullptr;
        made = {};
        return 0;
    default:
        return 0;
    }
}
