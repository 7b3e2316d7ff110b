// Measures the texts of a running program's labels, check boxes and column headers.
#include "tests/support/text_room.h"

#include "tests/support/remote_block.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Gives the DC back when it goes.
class ScreenDc {
public:
    // The screen's DC will do, because texts are only measured with it and nothing is drawn.
    ScreenDc() : dc(GetDC(nullptr)) {}
    ~ScreenDc() { ReleaseDC(nullptr, dc); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;

    HDC dc;
};

// DT_CALCRECT makes DrawText size the box instead of drawing. Unless noPrefix is set, an & marks
// the access key and takes no width, so "&Add" measures like "Add".
SIZE drawnSize(HDC dc, const std::string& text, bool noPrefix)
{
    RECT box = {0, 0, 0, 0};
    DrawTextA(dc, text.c_str(), -1, &box, DT_CALCRECT | DT_SINGLELINE | (noPrefix ? DT_NOPREFIX : 0));
    return {box.right - box.left, box.bottom - box.top};
}

std::string windowText(HWND window)
{
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string className(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool isTextLabel(LONG style)
{
    // The type is a number in the low bits, not a set of flags, and SS_LEFT is 0, so it must be
    // compared after masking. Icons, bitmaps, frames and owner-drawn controls fall to the default.
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
        return true;
    default:
        return false;
    }
}

bool isCheckBox(LONG style)
{
    // Masked and compared as in isTextLabel(), since push buttons, radio buttons and group boxes
    // are of class Button too.
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return true;
    default:
        return false;
    }
}

// Passed through EnumChildWindows' LPARAM; measureLabel() measures with dc and appends to rooms.
struct LabelSearch {
    HDC dc;
    int dpi;
    std::vector<TextRoom> rooms;
};

// Returns TRUE for skipped controls as well, because FALSE would end the enumeration.
BOOL CALLBACK measureLabel(HWND control, LPARAM lParam)
{
    auto* search = reinterpret_cast<LabelSearch*>(lParam);
    LONG style = GetWindowLongA(control, GWL_STYLE);
    std::string kind = className(control);
    // Window class names are not case-sensitive, so they are compared that way.
    bool label = _stricmp(kind.c_str(), "Static") == 0 && isTextLabel(style);
    bool checkBox = _stricmp(kind.c_str(), "Button") == 0 && isCheckBox(style);
    if (!label && !checkBox)
        return TRUE;
    TextRoom room;
    room.text = windowText(control);
    // Only a label can turn the & prefix off by style; for a check box it is measured as an access
    // key mark.
    SIZE size = drawnSize(search->dc, room.text, label && (style & SS_NOPREFIX) != 0);
    room.width = size.cx;
    room.height = size.cy;
    RECT client;
    GetClientRect(control, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    room.roomWidth = client.right;
    room.roomHeight = client.bottom;
    if (checkBox) {
        // The box is 13 pixels at 96 DPI, and the text follows half a digit's width after it.
        SIZE digit = drawnSize(search->dc, "0", true);
        // At 120 DPI the box is 13 * 120 / 96, rounded to 16; with a digit 7 pixels wide the gap
        // is 4, so 20 pixels go off the room.
        room.roomWidth -= MulDiv(13, search->dpi, 96) + (digit.cx + 1) / 2;
    }
    search->rooms.push_back(room);
    return TRUE;
}

}  // namespace

TemplateFont::TemplateFont(int pointSize, const char* face, int dpi)
{
    // As the dialog manager makes it: the points at the DPI in pixels, the weight a plain DIALOG
    // template leaves open, and the template's face.
    font = CreateFontA(-MulDiv(pointSize, dpi, 72), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                       PROOF_QUALITY, FF_DONTCARE, face);
}

TemplateFont::~TemplateFont()
{
    if (font)
        DeleteObject(font);
}

// Measures with the font given here, not the one each control has, so the caller must pass the
// font the dialog is drawn with. Children of children are enumerated too.
std::vector<TextRoom> labelRooms(HWND dialog, HFONT font, int dpi)
{
    ScreenDc screen;
    HGDIOBJ previous = SelectObject(screen.dc, font);
    LabelSearch search{screen.dc, dpi, {}};
    EnumChildWindows(dialog, measureLabel, reinterpret_cast<LPARAM>(&search));
    // Takes the caller's font out of the DC before it is released, as a font should not be deleted
    // while selected.
    SelectObject(screen.dc, previous);
    return search.rooms;
}

// The list view measures the text itself, in its own font and process, so the text with its
// terminator is first copied there. 0 also stands for remote memory that could not be had.
int listStringWidth(DWORD processId, HWND listView, const std::string& text)
{
    RemoteBlock remote(processId, text.size() + 1);
    if (!remote.valid())
        return 0;
    remote.put(0, text.c_str(), text.size() + 1);
    return static_cast<int>(SendMessageA(listView, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(remote.at(0))));
}

std::vector<TextRoom> headerRooms(DWORD processId, HWND listView)
{
    std::vector<TextRoom> rooms;
    HWND header = reinterpret_cast<HWND>(SendMessageA(listView, LVM_GETHEADER, 0, 0));
    constexpr SIZE_T textSize = 256;
    RemoteBlock remote(processId, sizeof(HDITEMA) + sizeof(RECT) + textSize);
    if (!header || !remote.valid())
        return rooms;
    // One block holds the HDITEMA, then the RECT, then the text, so that the two messages for each
    // item do not overwrite each other's answers.
    const SIZE_T rectAt = sizeof(HDITEMA), textAt = sizeof(HDITEMA) + sizeof(RECT);
    // The header draws an item's text between margins of this width on either side.
    int margin = static_cast<int>(SendMessageA(header, HDM_GETBITMAPMARGIN, 0, 0));
    int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        HDITEMA request = {};
        request.mask = HDI_TEXT;
        request.pszText = reinterpret_cast<char*>(remote.at(textAt));
        request.cchTextMax = textSize;
        remote.put(0, &request, sizeof request);
        SendMessageA(header, HDM_GETITEMA, item, reinterpret_cast<LPARAM>(remote.at(0)));
        char text[textSize] = "";
        // The last byte is not read, so text ends in a zero even when the buffer came back full.
        remote.take(textAt, text, textSize - 1);
        SendMessageA(header, HDM_GETITEMRECT, item, reinterpret_cast<LPARAM>(remote.at(rectAt)));
        RECT place = {};
        remote.take(rectAt, &place, sizeof place);

        TextRoom room;
        room.text = text;
        room.width = listStringWidth(processId, listView, room.text);
        // A column 100 pixels wide with a margin of 6 leaves 88 for its text. Only widths are
        // measured for headers; the heights are left unset here.
        room.roomWidth = place.right - place.left - 2 * margin;
        rooms.push_back(room);
    }
    return rooms;
}
