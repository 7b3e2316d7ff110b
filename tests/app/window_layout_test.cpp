// The real Quillor.exe at 96 and 144 DPI: texts that fit their controls, a window that can be
// resized, and the place, size and column widths the user left it with, back at the next start.
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/mouse_input.h"
#include "tests/support/remote_block.h"
#include "tests/support/running_program.h"
#include "tests/support/text_room.h"
#include "tests/support/wait.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int dpis[] = {96, 144};
// The columns' widths at 96 DPI in the first design, in the order the list shows them: the least
// they are given.
constexpr int designWidths[] = {60, 110, 55, 40, 80, 100, 110, 90};
constexpr int columnCount = static_cast<int>(std::size(designWidths));
constexpr int bytesColumn = 4;
constexpr int rateColumn = 5;
// Where the registry keeps each shown column's width: in the order the columns were added, the
// name's before the rate's.
constexpr int storedAt[] = {0, 1, 2, 3, 4, 6, 5, 7};
// What a busy mapping shows after a day, about 100 MB each way, grouped by thousands with the
// separator of the user's locale.
std::string busyBytesText()
{
    char separator[8] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator);
    const std::string figure = std::string("99") + separator + "999" + separator + "999";
    return figure + "/" + figure;
}
// The widest rate the list shows, both ways near 10 GB a second.
constexpr char widestRate[] = "9999 MB/s/9999 MB/s";

// While it lives, the programs started get this DPI, as Wine takes it from the user's display
// settings; then the setting is as it was. Windows reads it only at sign-in.
class ScreenDpi {
public:
    explicit ScreenDpi(int dpi)
    {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &key, nullptr)
            != ERROR_SUCCESS)
            return;
        DWORD size = sizeof before;
        had = RegQueryValueExA(key, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before), &size)
              == ERROR_SUCCESS;
        DWORD value = static_cast<DWORD>(dpi);
        RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    ~ScreenDpi()
    {
        if (!key)
            return;
        if (had)
            RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before);
        else
            RegDeleteValueA(key, "LogPixels");
        RegCloseKey(key);
    }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

private:
    HKEY key = nullptr;
    bool had = false;
    DWORD before = 0;
};

int textWidth(HFONT font, const std::string& text)
{
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE size = {};
    GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return size.cx;
}

// Whether the program runs at the DPI asked for, told by its font: Windows takes a new DPI only
// at the next sign-in, and neither can say for another process's window (Wine answers with the
// asking process's DPI).
bool runsAtDpi(const Program& program, HWND window, int dpi)
{
    TemplateFont font(8, "MS Sans Serif", dpi);
    return listStringWidth(program.id(), GetDlgItem(window, IDC_MAPPING_LIST), "Rem.address")
           == textWidth(font.handle(), "Rem.address");
}

HWND listViewOf(HWND window)
{
    return GetDlgItem(window, IDC_MAPPING_LIST);
}

int columnWidth(HWND window, int column)
{
    return static_cast<int>(SendMessageA(listViewOf(window), LVM_GETCOLUMNWIDTH, column, 0));
}

std::vector<int> columnWidths(HWND window)
{
    std::vector<int> widths;
    for (int column = 0; column < columnCount; ++column)
        widths.push_back(columnWidth(window, column));
    return widths;
}

// A control's place in its window's client area and its size, as left, top, width and height.
RECT childRect(HWND window, int id)
{
    RECT place = {};
    GetWindowRect(GetDlgItem(window, id), &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    return {place.left, place.top, place.right - place.left, place.bottom - place.top};
}

RECT windowRect(HWND window)
{
    RECT place = {};
    GetWindowRect(window, &place);
    return place;
}

std::string describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

bool sameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

// The dialog base units the dialog manager takes from a template font: the mean width of the
// 52 letters, rounded, and the font's height.
SIZE baseUnits(HFONT font)
{
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE letters = {};
    GetTextExtentPoint32A(screen, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return {(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

// A place and size in dialog units as the dialog manager turns them into pixels: left, top,
// width and height.
RECT inPixels(const SIZE& units, int x, int y, int width, int height)
{
    return {MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(width, units.cx, 4), MulDiv(height, units.cy, 8)};
}

struct TemplateControl {
    int id;
    int x, y, width, height;
};

// IDD_MAIN in dialog units: the first builds' controls where they always were, and the buttons
// added under them since, with "Hide", "Close" and the list following to the bottom.
constexpr TemplateControl mainTemplate[] = {
    {IDOK, 278, 161, 50, 14},         {IDCANCEL, 278, 177, 50, 14},  {IDC_MAPPING_LIST, 13, 7, 257, 183},
    {IDC_ADD, 278, 7, 50, 14},        {IDC_MODIFY, 278, 23, 50, 14}, {IDC_DELETE, 278, 39, 50, 14},
    {IDC_SOCKS_SERVER, 278, 58, 50, 15}, {IDC_SETTINGS, 278, 75, 50, 14}, {IDC_EVENTS, 278, 91, 50, 14},
    {IDC_CONNECTIONS, 278, 107, 50, 14}, {IDC_EXPORT, 278, 126, 50, 14},   {IDC_IMPORT, 278, 142, 50, 14},
};
constexpr int templateWidth = 335, templateHeight = 197;

bool showWindow(HWND window)
{
    PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    return waitUntil([&] { return IsWindowVisible(window) != FALSE; });
}

// Where the divider at the right of a column header is on the screen.
POINT dividerAfter(DWORD processId, HWND listView, int column)
{
    HWND header = reinterpret_cast<HWND>(SendMessageA(listView, LVM_GETHEADER, 0, 0));
    RemoteBlock remote(processId, sizeof(RECT));
    RECT item = {};
    if (remote.valid()) {
        SendMessageA(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(remote.at(0)));
        remote.take(0, &item, sizeof item);
    }
    POINT divider = {item.right - 1, (item.top + item.bottom) / 2};
    ClientToScreen(header, &divider);
    return divider;
}

bool setCellText(DWORD processId, HWND listView, int row, int column, const std::string& text)
{
    RemoteBlock remote(processId, sizeof(LVITEMA) + text.size() + 1);
    if (!remote.valid())
        return false;
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<char*>(remote.at(sizeof(LVITEMA)));
    remote.put(0, &item, sizeof item);
    remote.put(sizeof(LVITEMA), text.c_str(), text.size() + 1);
    return SendMessageA(listView, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote.at(0))) != FALSE;
}

// The width the list view itself finds a cell text needs: the column sized to its cells while the
// first row shows the text, then given back its width. The refresh may write the row's own
// figures in between; then it is tried again. 0 when it never held still.
int widthListViewNeedsFor(const Program& program, HWND window, int column, const std::string& text)
{
    HWND listView = listViewOf(window);
    const int width = columnWidth(window, column);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!setCellText(program.id(), listView, 0, column, text))
            return 0;
        SendMessageA(listView, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE);
        int needed = columnWidth(window, column);
        bool held = program.listRows(column + 1).at(0).at(column) == text;
        SendMessageA(listView, LVM_SETCOLUMNWIDTH, column, width);
        if (held)
            return needed;
    }
    return 0;
}

// A vertical scroll bar's width at the DPI, as the program's windows have it there.
int scrollBarWidthAt(int dpi)
{
    using ForDpi = int(WINAPI*)(int, UINT);
    auto forDpi = reinterpret_cast<ForDpi>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi"));
    return forDpi ? forDpi(SM_CXVSCROLL, static_cast<UINT>(dpi)) : MulDiv(GetSystemMetrics(SM_CXVSCROLL), dpi, 96);
}

class WindowLayoutTest : public testing::Test {
protected:
    // One mapping for a row; nothing connects through it, so no server is needed.
    void SetUp() override
    {
        startNetworkOnce();
        mapping = {"127.0.0.1", 9, freeLoopbackPort()};
        seedRegistry("127.0.0.1", 1080, savedData({mapping}));
    }

    void TearDown() override { deleteSettingsKey(); }

    // The program's main window once it has its columns and its row; null when it had none in time.
    static HWND readyWindow(const Program& program)
    {
        HWND window = program.waitForMainWindow();
        if (!window || !waitUntil([&] {
                return columnWidth(window, bytesColumn) != 0
                       && SendMessageA(listViewOf(window), LVM_GETITEMCOUNT, 0, 0) == 1;
            }))
            return nullptr;
        return window;
    }

    static void exit(const Program& program)
    {
        program.exit();
        ASSERT_TRUE(program.ended()) << "Exit did not end the program within 30 s";
    }

    SavedMapping mapping{};
};

// Quillor.exe started at the DPI of the test's parameter, with its main window ready.
class WindowLayoutAtDpi : public WindowLayoutTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        WindowLayoutTest::SetUp();
        screen = std::make_unique<ScreenDpi>(GetParam());
        program = std::make_unique<Program>(QUILLOR_EXE_PATH);
        window = readyWindow(*program);
        ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
        if (!runsAtDpi(*program, window, GetParam()))
            GTEST_SKIP() << "the program does not run at " << GetParam()
                         << " DPI: Windows takes it only at the next sign-in";
    }

    // The program ends before the DPI is set back.
    void TearDown() override
    {
        program.reset();
        screen.reset();
        WindowLayoutTest::TearDown();
    }

    std::unique_ptr<ScreenDpi> screen;
    std::unique_ptr<Program> program;
    HWND window = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Dpi, WindowLayoutAtDpi, testing::ValuesIn(dpis),
                         [](const testing::TestParamInfo<int>& dpi) { return std::to_string(dpi.param) + "dpi"; });

struct DialogCase {
    int command;
    const char* caption;
    // At least; later versions may add some.
    size_t texts;
    int closeWith;
};

constexpr DialogCase dialogCases[] = {
    {IDC_ADD, "Connection settings", 3, IDCANCEL},
    {IDC_SOCKS_SERVER, "Servers", 1, IDCANCEL},
    {IDC_SETTINGS, "Settings", 6, IDCANCEL},
    {IDM_ABOUT, "About..", 4, IDOK},
};

// Regression: "Rem.port" and "Conn." showed as "Rem...." and "Co...", the bytes as "105000/10...",
// and the label "Remote port" as "Remote".
TEST_P(WindowLayoutAtDpi, EveryColumnHeaderLabelAndCheckBoxFitsItsText)
{
    const int dpi = GetParam();
    HWND listView = listViewOf(window);
    TemplateFont font(8, "MS Sans Serif", dpi);

    std::vector<TextRoom> headers = headerRooms(program->id(), listView);
    ASSERT_EQ(headers.size(), static_cast<std::size_t>(columnCount));
    for (int column = 0; column < columnCount; ++column) {
        const TextRoom& header = headers[column];
        EXPECT_TRUE(header.fits()) << '"' << header.text << "\" takes " << header.width << " pixels of "
                                   << header.roomWidth;
        EXPECT_GE(columnWidth(window, column), MulDiv(designWidths[column], dpi, 96)) << header.text;
        // The labels below are measured in the font the test makes: the same as the window's own.
        EXPECT_EQ(textWidth(font.handle(), header.text), header.width)
            << "the test's font is not the window's, for \"" << header.text << '"';
    }
    const std::string busyBytes = busyBytesText();
    for (const auto& [column, text] :
         {std::pair<int, std::string>{bytesColumn, busyBytes}, std::pair<int, std::string>{rateColumn, widestRate}}) {
        int needed = widthListViewNeedsFor(*program, window, column, text);
        ASSERT_NE(needed, 0) << "the list view did not measure " << text;
        EXPECT_GE(columnWidth(window, column), needed) << text << " is cut";
    }

    for (const DialogCase& c : dialogCases) {
        SCOPED_TRACE(c.caption);
        HWND dialog = program->openDialog(c.command, c.caption);
        ASSERT_NE(dialog, nullptr) << "the dialog did not open within 30 s";
        std::vector<TextRoom> texts = labelRooms(dialog, font.handle(), dpi);
        EXPECT_GE(texts.size(), c.texts);
        for (const TextRoom& text : texts)
            EXPECT_TRUE(text.fits()) << '"' << text.text << "\" takes " << text.width << " x " << text.height
                                     << " pixels of " << text.roomWidth << " x " << text.roomHeight;
        PostMessageA(dialog, WM_COMMAND, c.closeWith, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the dialog did not close";
    }
    exit(*program);
}

// Regression: the window opened 586 px wide at 96 DPI, with "Rate out/in" and "Name" off to the
// right behind a horizontal scroll bar, even for an empty list; at 144 DPI "Name" showed as "Na".
TEST_P(WindowLayoutAtDpi, ARegistryWithoutThePlaceOrTheWidthsOpensWithEveryColumnInViewAndGetsNeither)
{
    const int dpi = GetParam();
    EXPECT_FALSE(IsWindowVisible(window));

    TemplateFont font(8, "MS Sans Serif", dpi);
    const SIZE units = baseUnits(font.handle());
    RECT client = {};
    GetClientRect(window, &client);
    RECT expected = inPixels(units, 0, 0, templateWidth, templateHeight);
    // As tall as its template; as wide, or wider by what its columns need.
    EXPECT_GE(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
    const int wider = client.right - expected.right;
    for (const TemplateControl& control : mainTemplate) {
        RECT shown = childRect(window, control.id);
        RECT wanted = inPixels(units, control.x, control.y, control.width, control.height);
        if (control.id == IDC_MAPPING_LIST)
            wanted.right += wider;
        else
            wanted.left += wider;
        EXPECT_TRUE(sameRect(shown, wanted))
            << "control " << control.id << " is at " << describe(shown) << ", not at " << describe(wanted);
    }

    // Measured from the list view itself: every column at its width, beside room for a vertical
    // scroll bar should the rows need one, and no horizontal scroll bar.
    HWND listView = listViewOf(window);
    RECT listClient = {};
    GetClientRect(listView, &listClient);
    int columnsWidth = 0;
    for (int column = 0; column < columnCount; ++column)
        columnsWidth += columnWidth(window, column);
    const int scrollBar = scrollBarWidthAt(dpi);
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const RECT outer = windowRect(window);
    if (columnsWidth + scrollBar - listClient.right + (outer.right - outer.left) > work.right - work.left)
        EXPECT_EQ(outer.right - outer.left, work.right - work.left) << "the columns do not fit, yet it is not as wide as the screen";
    else
        EXPECT_LE(columnsWidth + scrollBar, listClient.right)
            << "the columns take " << columnsWidth << " pixels and the list shows " << listClient.right;
    ASSERT_TRUE(showWindow(window)) << "the window did not show";
    EXPECT_EQ(GetWindowLongA(listView, GWL_STYLE) & WS_HSCROLL, 0) << "a horizontal scroll bar shows";
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window); })) << "the window did not hide";
    RECT frame = windowRect(window);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2) << "not centred";
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2) << "not centred";

    // Shown and hidden again, as the user does all day, it stays where it was.
    ASSERT_TRUE(showWindow(window)) << "the window did not show";
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window); })) << "the window did not hide";
    EXPECT_TRUE(sameRect(windowRect(window), frame));
    exit(*program);

    SettingsKey key(false);
    DWORD type = 0;
    key.get("window_placement", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_NONE)) << "a place was saved that the user never chose";
    key.get("column_widths", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_NONE)) << "widths were saved that the user never set";
    EXPECT_EQ(key.get("savedata", type), savedData({mapping}));
}

// Regression: the window could not grow, always opened centred, and dragged columns were back at
// their first widths at the next start.
TEST_F(WindowLayoutTest, ThePlaceSizeAndColumnWidthsTheUserSetComeBackAfterExitAndRestart)
{
    RECT placed = {};
    std::vector<int> widths;
    {
        Program program(QUILLOR_EXE_PATH);
        HWND window = readyWindow(program);
        ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
        ASSERT_TRUE(showWindow(window)) << "the window did not show";
        const RECT first = windowRect(window);
        const int firstWidth = first.right - first.left, firstHeight = first.bottom - first.top;
        RECT firstClient = {};
        GetClientRect(window, &firstClient);
        std::vector<RECT> firstControls;
        for (const TemplateControl& control : mainTemplate)
            firstControls.push_back(childRect(window, control.id));

        // Its first height is the smallest it can be made; the smallest width is its template's,
        // below the first one that gives every column room.
        SetWindowPos(window, nullptr, 0, 0, firstWidth / 2, firstHeight / 2,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        TemplateFont font(8, "MS Sans Serif", 96);
        RECT smallestClient = {};
        GetClientRect(window, &smallestClient);
        EXPECT_EQ(smallestClient.right, inPixels(baseUnits(font.handle()), 0, 0, templateWidth, templateHeight).right);
        EXPECT_EQ(windowRect(window).bottom - windowRect(window).top, firstHeight)
            << "made smaller: " << describe(windowRect(window));
        SetWindowPos(window, nullptr, 0, 0, firstWidth, firstHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

        // Moved and made larger from another program, as a window manager or the user's tool would.
        constexpr int wider = 240, taller = 160;
        placed = {40, 30, 40 + firstWidth + wider, 30 + firstHeight + taller};
        SetWindowPos(window, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(sameRect(windowRect(window), placed)) << "the window is at " << describe(windowRect(window));
        RECT client = {};
        GetClientRect(window, &client);
        ASSERT_EQ(client.right - firstClient.right, wider);
        ASSERT_EQ(client.bottom - firstClient.bottom, taller);
        // The list grows with it; the buttons keep to the right edge, Hide and Close to the bottom.
        for (size_t i = 0; i < std::size(mainTemplate); ++i) {
            const TemplateControl& control = mainTemplate[i];
            RECT now = childRect(window, control.id);
            RECT before = firstControls[i];
            if (control.id == IDC_MAPPING_LIST) {
                before.right += wider;
                before.bottom += taller;
            } else {
                before.left += wider;
                if (control.id == IDOK || control.id == IDCANCEL)
                    before.top += taller;
            }
            EXPECT_TRUE(sameRect(now, before)) << "control " << control.id << " is at " << describe(now)
                                               << ", not at " << describe(before);
        }

        // A column made wider with the mouse on its header's divider.
        constexpr int dragged = 1, by = 40;
        const int draggedFrom = columnWidth(window, dragged);
        POINT divider = dividerAfter(program.id(), listViewOf(window), dragged);
        dragWithTheMouse(divider, {divider.x + by, divider.y});
        EXPECT_TRUE(waitUntil([&] { return columnWidth(window, dragged) == draggedFrom + by; }))
            << "the column is " << columnWidth(window, dragged) << " wide after the drag, from " << draggedFrom;
        widths = columnWidths(window);
        exit(program);
    }

    SettingsKey key(false);
    DWORD type = 0;
    std::vector<std::uint8_t> stored = key.get("window_placement", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(stored.size(), sizeof(WINDOWPLACEMENT));
    WINDOWPLACEMENT placement;
    std::memcpy(&placement, stored.data(), sizeof placement);
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT normal = placement.rcNormalPosition;
    // Kept in workspace coordinates, which start at the work area.
    OffsetRect(&normal, work.left, work.top);
    EXPECT_TRUE(sameRect(normal, placed)) << describe(normal);
    std::vector<std::uint8_t> storedWidths = key.get("column_widths", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    std::vector<std::uint8_t> expectedWidths(4 * widths.size());
    for (std::size_t column = 0; column < widths.size(); ++column)
        for (int byte = 0; byte < 4; ++byte)
            expectedWidths[4 * storedAt[column] + byte] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(widths[column]) >> (8 * byte));
    EXPECT_EQ(storedWidths, expectedWidths) << "one width a column, at 96 DPI, in the order they were added";

    Program again(QUILLOR_EXE_PATH);
    HWND window = readyWindow(again);
    ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
    EXPECT_FALSE(IsWindowVisible(window)) << "it must start hidden, wherever it was left";
    EXPECT_TRUE(sameRect(windowRect(window), placed)) << "it opens at " << describe(windowRect(window));
    EXPECT_EQ(columnWidths(window), widths);
    exit(again);
}

// Regression: at 144 DPI the window reopened at the pixel size it was left at under 96 DPI, with
// everything in it larger, and "Name" cut to "Na".
TEST_F(WindowLayoutTest, ASizeLeftAtOneDpiOpensAtTheSameSizeInDialogUnitsAtAnother)
{
    SIZE leftAt96 = {};
    SIZE units96 = {};
    {
        ScreenDpi screen(96);
        Program program(QUILLOR_EXE_PATH);
        HWND window = readyWindow(program);
        ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
        if (!runsAtDpi(program, window, 96))
            GTEST_SKIP() << "the program does not run at 96 DPI: Windows takes it only at the next sign-in";
        TemplateFont font(8, "MS Sans Serif", 96);
        units96 = baseUnits(font.handle());
        const RECT first = windowRect(window);
        leftAt96 = {first.right - first.left + 150, first.bottom - first.top + 90};
        SetWindowPos(window, nullptr, 20, 20, leftAt96.cx, leftAt96.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(waitUntil([&] {
            RECT now = windowRect(window);
            return now.right - now.left == leftAt96.cx && now.bottom - now.top == leftAt96.cy;
        })) << "the window did not take the size";
        exit(program);
    }
    ScreenDpi screen(144);
    Program program(QUILLOR_EXE_PATH);
    HWND window = readyWindow(program);
    ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
    if (!runsAtDpi(program, window, 144))
        GTEST_SKIP() << "the program does not run at 144 DPI: Windows takes it only at the next sign-in";
    TemplateFont font(8, "MS Sans Serif", 144);
    const SIZE units144 = baseUnits(font.handle());
    const RECT opened = windowRect(window);
    // In dialog units, to the nearest: each of them is more than a pixel.
    const double widthAt96 = leftAt96.cx * 4.0 / units96.cx, heightAt96 = leftAt96.cy * 8.0 / units96.cy;
    const double widthAt144 = (opened.right - opened.left) * 4.0 / units144.cx;
    const double heightAt144 = (opened.bottom - opened.top) * 8.0 / units144.cy;
    EXPECT_NEAR(widthAt144, widthAt96, 1.0) << "left " << leftAt96.cx << " px wide at 96 DPI, opens "
                                            << opened.right - opened.left << " px wide at 144 DPI";
    EXPECT_NEAR(heightAt144, heightAt96, 1.0) << "left " << leftAt96.cy << " px high at 96 DPI, opens "
                                              << opened.bottom - opened.top << " px high at 144 DPI";
    exit(program);
}

TEST_F(WindowLayoutTest, APlaceOffEveryMonitorOpensCentredAndIsLeftAsItWas)
{
    constexpr int width = 720, height = 400;
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    // Where a monitor that is gone now had it.
    placement.rcNormalPosition = {-30000, -20000, -30000 + width, -20000 + height};
    SettingsKey(true).set("window_placement", REG_BINARY, &placement, sizeof placement);
    SettingsKey key(false);
    DWORD type = 0;
    const std::vector<std::uint8_t> before = key.get("window_placement", type);

    Program program(QUILLOR_EXE_PATH);
    HWND window = readyWindow(program);
    ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
    RECT frame = windowRect(window);
    EXPECT_EQ(frame.right - frame.left, width) << "the size the user gave it fits the screen";
    EXPECT_EQ(frame.bottom - frame.top, height);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2) << "not centred";
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2) << "not centred";
    EXPECT_NE(MonitorFromRect(&frame, MONITOR_DEFAULTTONULL), nullptr);
    exit(program);
    EXPECT_EQ(key.get("window_placement", type), before) << "the user did not move it, so nothing changed";
}

struct SavedPlace {
    const char* name;
    RECT place;  // on the screen of the tests' display, workspace and screen alike
    bool opensThere;
};

// Regression: a place whose rectangle overlapped the screen by 5 pixels opened there, and values
// far out of range put the window off every screen.
TEST_F(WindowLayoutTest, ASavedPlaceOpensOnlyWhereItsCaptionCanBeGrabbed)
{
    constexpr int width = 720, height = 400;
    const int right = GetSystemMetrics(SM_CXSCREEN), bottom = GetSystemMetrics(SM_CYSCREEN);
    const SavedPlace places[] = {
        {"inside", {100, 80, 100 + width, 80 + height}, true},
        {"slightly over the right edge", {right - 524, 80, right - 524 + width, 80 + height}, true},
        {"slightly over the bottom edge", {100, bottom - 168, 100 + width, bottom - 168 + height}, true},
        {"a little more than a third of the caption on", {right - 250, 80, right - 250 + width, 80 + height}, true},
        {"a little less than a third of the caption on", {right - 230, 80, right - 230 + width, 80 + height}, false},
        {"5 pixels on at the right", {right - 5, 80, right - 5 + width, 80 + height}, false},
        {"the caption above the top edge", {100, -12, 100 + width, -12 + height}, false},
        {"only the bottom edge on", {100, bottom - 8, 100 + width, bottom - 8 + height}, false},
        {"off every monitor", {-30000, -20000, -30000 + width, -20000 + height}, false},
        {"at the ends of the range", {-2147483000, -2147483000, 2147483000, 2147483000}, false},
        {"far past the bottom right", {2147480000, 2147480000, 2147483000, 2147483000}, false},
    };
    for (const SavedPlace& saved : places) {
        SCOPED_TRACE(saved.name);
        deleteSettingsKey();
        seedRegistry("127.0.0.1", 1080, savedData({mapping}));
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        placement.showCmd = SW_SHOWNORMAL;
        placement.rcNormalPosition = saved.place;
        SettingsKey(true).set("window_placement", REG_BINARY, &placement, sizeof placement);

        Program program(QUILLOR_EXE_PATH);
        HWND window = readyWindow(program);
        ASSERT_NE(window, nullptr) << "the main window and its row did not come within 30 s";
        const RECT frame = windowRect(window);
        if (saved.opensThere) {
            EXPECT_TRUE(sameRect(frame, saved.place)) << "it opens at " << describe(frame);
        } else {
            const int shownWidth = frame.right - frame.left, shownHeight = frame.bottom - frame.top;
            EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - shownWidth) / 2) << "not centred: "
                                                                                    << describe(frame);
            EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - shownHeight) / 2) << "not centred: "
                                                                                   << describe(frame);
            EXPECT_LE(shownWidth, GetSystemMetrics(SM_CXSCREEN));
            EXPECT_LE(shownHeight, GetSystemMetrics(SM_CYSCREEN));
        }
        exit(program);
        DWORD type = 0;
        std::vector<std::uint8_t> after = SettingsKey(false).get("window_placement", type);
        EXPECT_EQ(after.size(), sizeof placement);
        EXPECT_TRUE(after.size() == sizeof placement && std::memcmp(after.data(), &placement, sizeof placement) == 0)
            << "the user did not move it, so nothing changed";
    }
}

}  // namespace
