// Lays the main window out from the dialog units of its template, for any size and DPI.
#include "ui/main_window_layout.h"

#include "resources/resource.h"
#include "ui/window_instance.h"

#include <algorithm>
#include <iterator>

namespace {

// In dialog units, as IDD_MAIN has them.
constexpr int buttonWidth = 50;
constexpr int rightMargin = 7;
constexpr int bottomMargin = 6;
constexpr int listLeft = 13;
constexpr int listTop = 7;
constexpr int listToButtons = 8;
constexpr int listBottomMargin = 7;

struct ButtonSlot {
    int id;
    int height;
    // To the button above, or for the first one to the top of the window.
    int gapAbove;
};

// From the top down. A button under "Servers.." goes after it here and in the template.
constexpr ButtonSlot topButtons[] = {
    {IDC_ADD, 14, 7},
    {IDC_MODIFY, 14, 2},
    {IDC_DELETE, 14, 2},
    {IDC_SOCKS_SERVER, 15, 5},
    {IDC_SETTINGS, 14, 2},
    {IDC_EVENTS, 14, 2},
    {IDC_CONNECTIONS, 14, 2},
    {IDC_EXPORT, 14, 5},
    {IDC_IMPORT, 14, 2},
};
// Down to the bottom, "Close" lowest; the first one's gap is the least room between the two groups.
constexpr ButtonSlot bottomButtons[] = {
    {IDOK, 14, 5},
    {IDCANCEL, 14, 2},
};

int topButtonsEnd()
{
    int end = 0;
    for (const ButtonSlot& slot : topButtons)
        end += slot.gapAbove + slot.height;
    return end;
}

int bottomButtonsHeight()
{
    int height = bottomMargin;
    for (const ButtonSlot& slot : bottomButtons)
        height += slot.gapAbove + slot.height;
    return height;
}

// IDD_MAIN's size in dialog units, as its template in the window's module gives it; the smallest
// the window is made.
SIZE templateSize(HWND window)
{
    HINSTANCE module = instanceOf(window);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDD_MAIN), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* words = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (words == nullptr || SizeofResource(module, found) < sizeof(DLGTEMPLATE))
        return {0, 0};
    // An extended template starts with its version 1 and 0xFFFF, and has its size further on.
    if (words[0] == 1 && words[1] == 0xFFFF) {
        const auto* extended = reinterpret_cast<const BYTE*>(words);
        const auto* size = reinterpret_cast<const short*>(extended + 22);
        return {size[0], size[1]};
    }
    const auto* plain = reinterpret_cast<const DLGTEMPLATE*>(words);
    return {plain->cx, plain->cy};
}

// The template's height, or what the two groups of buttons need one above the other.
int smallestHeight(HWND window)
{
    return std::max(static_cast<int>(templateSize(window).cy), topButtonsEnd() + bottomButtonsHeight());
}

// Each of the four mapped on its own, as the dialog manager maps a control's place and size.
RECT inPixels(HWND window, int x, int y, int width, int height)
{
    RECT units = {x, y, width, height};
    MapDialogRect(window, &units);
    return units;
}

int ownChanges = 0;

}  // namespace

void layOutMainWindow(HWND window)
{
    const int height = smallestHeight(window);
    const int templateWidth = templateSize(window).cx;
    const int buttonsLeft = templateWidth - rightMargin - buttonWidth;
    RECT client;
    GetClientRect(window, &client);
    RECT smallest = inPixels(window, 0, 0, templateWidth, height);
    // What the window has beyond its smallest size goes to the list; the buttons move with the edges.
    const int wider = std::max(0, static_cast<int>(client.right - smallest.right));
    const int taller = std::max(0, static_cast<int>(client.bottom - smallest.bottom));

    HDWP moves = BeginDeferWindowPos(1 + static_cast<int>(std::size(topButtons) + std::size(bottomButtons)));
    auto place = [&](int id, RECT at, int right, int down, int widen, int heighten) {
        HWND control = GetDlgItem(window, id);
        if (control && moves)
            moves = DeferWindowPos(moves, control, nullptr, at.left + right, at.top + down, at.right + widen,
                                   at.bottom + heighten, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    };
    const int listWidth = buttonsLeft - listToButtons - listLeft;
    place(IDC_MAPPING_LIST, inPixels(window, listLeft, listTop, listWidth, height - listBottomMargin - listTop), 0, 0,
          wider, taller);
    int y = 0;
    for (const ButtonSlot& slot : topButtons) {
        y += slot.gapAbove;
        place(slot.id, inPixels(window, buttonsLeft, y, buttonWidth, slot.height), wider, 0, 0, 0);
        y += slot.height;
    }
    y = height - bottomButtonsHeight();
    for (const ButtonSlot& slot : bottomButtons) {
        y += slot.gapAbove;
        place(slot.id, inPixels(window, buttonsLeft, y, buttonWidth, slot.height), wider, taller, 0, 0);
        y += slot.height;
    }
    if (moves)
        EndDeferWindowPos(moves);
    // A control is drawn anew at its new place, and what it left at the old one is drawn over: a
    // window without WS_CLIPCHILDREN keeps its old pixels there until something paints them.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

SIZE smallestMainWindow(HWND window)
{
    RECT smallest = inPixels(window, 0, 0, templateSize(window).cx, smallestHeight(window));
    RECT frame, client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    return {smallest.right + (frame.right - frame.left) - client.right,
            smallest.bottom + (frame.bottom - frame.top) - client.bottom};
}

OwnLayoutChange::OwnLayoutChange()
{
    ++ownChanges;
}

OwnLayoutChange::~OwnLayoutChange()
{
    --ownChanges;
}

bool OwnLayoutChange::active()
{
    return ownChanges > 0;
}
