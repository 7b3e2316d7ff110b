// Fills the main window's list view from the mappings and keeps it up to date.
#include "ui/mapping_list_view.h"

#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "resources/resource.h"
#include "ui/window_dpi.h"
#include "ui/window_instance.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>

namespace {

struct Column {
    UINT header;  // in the string table
    // Pixels at 96 DPI: the least a column is given.
    int width;
};

constexpr Column columns[] = {
    {IDS_COLUMN_LOCAL_PORT, 60}, {IDS_COLUMN_REMOTE_ADDRESS, 110}, {IDS_COLUMN_REMOTE_PORT, 55},
    {IDS_COLUMN_CONNECTIONS, 40}, {IDS_COLUMN_BYTES, 80},
};
static_assert(std::size(columns) == std::tuple_size_v<ColumnWidths>);

constexpr int baseDpi = 96;
constexpr int bytesColumn = 4;
// The figures of a busy mapping's day, up to about 100 MB each way: the bytes column is wide
// enough to show them whole.
constexpr char widestBytesFigure[] = "99999999/99999999";
// What the list view keeps on either side of a cell's text, at 96 DPI, both sides together.
constexpr int cellPadding = 12;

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
        width = std::max(width, stringWidth(listView, widestBytesFigure) + MulDiv(cellPadding, dpi, baseDpi));
    return width;
}

int columnWidth(HWND listView, int column, int dpi, const std::optional<ColumnWidths>& userWidths)
{
    return userWidths ? MulDiv((*userWidths)[column], dpi, baseDpi) : defaultWidth(listView, column, dpi);
}

// wsprintfA has no 64-bit conversion that every Windows version documents, so the byte
// counters are written out here: unsigned, so they never show as negative.
char* writeDecimal(char* out, std::uint64_t value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return out;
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
    SendMessageA(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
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
        widths[position] =
            MulDiv(static_cast<int>(SendMessageA(listView, LVM_GETCOLUMNWIDTH, position, 0)), baseDpi, dpi);
    return widths;
}

void refreshList(HWND listView)
{
    if (mappingList == nullptr)
        return;
    int rows = static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
    int mappings = mappingList->count();
    for (; rows < mappings; ++rows)
        appendBlankRow(listView);
    for (; rows > mappings; --rows)
        SendMessageA(listView, LVM_DELETEITEM, 0, 0);
    for (int row = 0; PortMapping* mapping = mappingList->mappingAt(row); ++row)
        updateRow(listView, *mapping, row);
}

void updateRow(HWND listView, const PortMapping& mapping, int row)
{
    const MappingState& state = *mapping.state;
    char text[100];
    wsprintfA(text, "%d", static_cast<int>(mapping.localPort()));
    setCellText(listView, row, 0, text);
    setCellText(listView, row, 1, mapping.address());
    wsprintfA(text, "%d", static_cast<int>(mapping.remotePort()));
    setCellText(listView, row, 2, text);
    wsprintfA(text, "%d", static_cast<int>(state.connectionCount.load()));
    setCellText(listView, row, 3, text);
    char* end = writeDecimal(text, state.bytesOut.load());
    *end++ = '/';
    writeDecimal(end, state.bytesIn.load());
    setCellText(listView, row, 4, text);
    setRowImage(listView, row, static_cast<int>(state.status.load()));
}

void setCellText(HWND listView, int row, int column, const char* text)
{
    char current[256] = "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = current;
    item.cchTextMax = sizeof current;
    SendMessageA(listView, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    if (std::strcmp(current, text) == 0)
        return;
    item.pszText = const_cast<char*>(text);
    SendMessageA(listView, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

void appendBlankRow(HWND listView)
{
    char empty[] = "";
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = empty;
    item.iImage = 0;
    SendMessageA(listView, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void setRowImage(HWND listView, int row, int image)
{
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    SendMessageA(listView, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}
