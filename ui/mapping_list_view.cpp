// Fills the main window's list view from the mappings and keeps it up to date.
#include "ui/mapping_list_view.h"

#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/number_text.h"
#include "ui/rate_text.h"
#include "ui/window_dpi.h"
#include "ui/window_instance.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>

namespace {

struct Column {
    UINT header;  // in the string table
    // Pixels at 96 DPI: the least a column is given.
    int width;
    // Where ColumnWidths keeps its width: the order the columns were added in.
    int stored;
};

// In the order the list shows them.
constexpr Column columns[] = {
    {IDS_COLUMN_LOCAL_PORT, 60, 0},  {IDS_COLUMN_REMOTE_ADDRESS, 110, 1}, {IDS_COLUMN_REMOTE_PORT, 55, 2},
    {IDS_COLUMN_CONNECTIONS, 40, 3}, {IDS_COLUMN_BYTES, 80, 4},           {IDS_COLUMN_RATE, 100, 6},
    {IDS_COLUMN_NAME, 110, 5},       {IDS_COLUMN_SERVER, 90, 7},
};
static_assert(std::size(columns) == std::tuple_size_v<ColumnWidths>);

constexpr int baseDpi = 96;
constexpr int bytesColumn = 4;
constexpr int rateColumn = 5;
constexpr int nameColumn = 6;
constexpr int serverColumn = 7;
// The figures of a busy mapping's day, up to about 100 MB each way: the bytes column is wide
// enough to show them whole, grouped as the user's locale groups them.
constexpr std::uint64_t busyDayBytes = 99999999;
// What the list view keeps on either side of a cell's text, at 96 DPI, both sides together.
constexpr int cellPadding = 12;
// The check box's state images: 1 shows it clear, 2 ticked.
constexpr UINT clearBox = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT tickedBox = INDEXTOSTATEIMAGEMASK(2);

struct HeaderText {
    char text[64] = "";
};

HeaderText headerOf(HWND listView, int column)
{
    HeaderText header;
    LoadStringA(instanceOf(listView), columns[column].header, header.text, sizeof header.text);
    return header;
}

int stringWidth(HWND listView, const char* text)
{
    return static_cast<int>(SendMessageA(listView, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
}

// The column's width at the DPI when the user never set it: the least it is given, or more where
// the list's font needs it for the header text, or for the bytes figure.
int defaultWidth(HWND listView, int column, int dpi)
{
    int width = MulDiv(columns[column].width, dpi, baseDpi);
    // The header draws its text between margins of this width on either side.
    HWND header = reinterpret_cast<HWND>(SendMessageA(listView, LVM_GETHEADER, 0, 0));
    int margin = header ? static_cast<int>(SendMessageA(header, HDM_GETBITMAPMARGIN, 0, 0)) : 0;
    width = std::max(width, stringWidth(listView, headerOf(listView, column).text) + 2 * margin);
    if (column == bytesColumn)
        width = std::max(width, static_cast<int>(SendMessageW(listView, LVM_GETSTRINGWIDTHW, 0,
                                                              reinterpret_cast<LPARAM>(
                                                                  bytesText(busyDayBytes, busyDayBytes).c_str())))
                                    + MulDiv(cellPadding, dpi, baseDpi));
    if (column == rateColumn) {
        auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(listView, GWLP_HINSTANCE));
        std::wstring widest = widestRatesText(instance);
        width = std::max(width, static_cast<int>(SendMessageW(listView, LVM_GETSTRINGWIDTHW, 0,
                                                              reinterpret_cast<LPARAM>(widest.c_str())))
                                    + MulDiv(cellPadding, dpi, baseDpi));
    }
    return width;
}

int columnWidth(HWND listView, int column, int dpi, const std::optional<ColumnWidths>& userWidths)
{
    int stored = columns[column].stored;
    if (userWidths && (*userWidths)[stored] != unsizedColumn)
        return MulDiv((*userWidths)[stored], dpi, baseDpi);
    return defaultWidth(listView, column, dpi);
}

void setCheck(HWND listView, int row, bool ticked)
{
    UINT wanted = ticked ? tickedBox : clearBox;
    if ((SendMessageW(listView, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) == wanted)
        return;
    LVITEMW item = {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = wanted;
    SendMessageW(listView, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

int rowImage(HWND listView, int row)
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageW(listView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

}  // namespace

void insertColumns(HWND listView, const std::optional<ColumnWidths>& userWidths)
{
    int dpi = windowDpi(listView);
    for (int position = 0; position < static_cast<int>(std::size(columns)); ++position) {
        LVCOLUMNA column = {};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = columnWidth(listView, position, dpi, userWidths);
        HeaderText header = headerOf(listView, position);
        column.pszText = header.text;
        SendMessageA(listView, LVM_INSERTCOLUMNA, position, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageA(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
}

void scaleColumns(HWND listView, int dpi, const std::optional<ColumnWidths>& userWidths)
{
    for (int position = 0; position < static_cast<int>(std::size(columns)); ++position)
        SendMessageA(listView, LVM_SETCOLUMNWIDTH, position, columnWidth(listView, position, dpi, userWidths));
}

ColumnWidths columnWidthsAt96(HWND listView)
{
    int dpi = windowDpi(listView);
    ColumnWidths widths;
    for (int position = 0; position < static_cast<int>(widths.size()); ++position)
        widths[columns[position].stored] =
            MulDiv(static_cast<int>(SendMessageA(listView, LVM_GETCOLUMNWIDTH, position, 0)), baseDpi, dpi);
    return widths;
}

void refreshList(HWND listView, const MappingRows& rows)
{
    int shown = static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
    int mappings = rows.rowCount();
    for (; shown < mappings; ++shown)
        appendBlankRow(listView);
    for (; shown > mappings; --shown)
        SendMessageW(listView, LVM_DELETEITEM, 0, 0);
    MappingRow row;
    for (int index = 0; rows.rowAt(index, row); ++index)
        updateRow(listView, row, index);
}

void updateRow(HWND listView, const MappingRow& row, int index)
{
    const MappingValue& value = row.value;
    wchar_t text[100];
    wsprintfW(text, L"%u", static_cast<unsigned>(value.localPort));
    setCellText(listView, index, 0, text);
    setCellText(listView, index, 1, fromAnsi(value.address).c_str());
    wsprintfW(text, L"%u", static_cast<unsigned>(value.remotePort));
    setCellText(listView, index, 2, text);
    wsprintfW(text, L"%d", row.connections);
    setCellText(listView, index, 3, text);
    setCellText(listView, index, bytesColumn, bytesText(row.bytesOut, row.bytesIn).c_str());
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(listView, GWLP_HINSTANCE));
    setCellText(listView, index, rateColumn, row.flowing ? ratesText(instance, row.rateOut, row.rateIn).c_str() : L"");
    setCellText(listView, index, nameColumn, fromUtf8(value.name).c_str());
    // Empty for any server, in order.
    setCellText(listView, index, serverColumn, fromUtf8(value.server).c_str());
    setCheck(listView, index, value.forwarding);
    // The idle image is blank. No image at all (I_IMAGENONE) would be as good, but some list views
    // then give the first cell's text less room, and cut a port number short.
    int image = static_cast<int>(value.forwarding ? row.status : MappingStatus::Idle);
    if (rowImage(listView, index) != image)
        setRowImage(listView, index, image);
}

void setCellText(HWND listView, int row, int column, const wchar_t* text)
{
    wchar_t current[512] = L"";
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = current;
    item.cchTextMax = static_cast<int>(std::size(current));
    SendMessageW(listView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    if (lstrcmpW(current, text) == 0)
        return;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(listView, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void appendBlankRow(HWND listView)
{
    wchar_t empty[] = L"";
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = empty;
    item.iImage = 0;
    SendMessageW(listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void setRowImage(HWND listView, int row, int image)
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    SendMessageW(listView, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

bool rowChecked(HWND listView, int row)
{
    return (SendMessageW(listView, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) == tickedBox;
}
