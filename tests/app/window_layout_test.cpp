// The real Quillor.exe at 96 and 144 DPI: texts that fit their controls.
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/remote_block.h"
#include "tests/support/running_program.h"
#include "tests/support/text_room.h"
#include "tests/support/wait.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int dpis[] = {96, 144};
// The columns' widths at 96 DPI in the first design: the least they are given.
constexpr int designWidths[] = {60, 110, 55, 40, 80};
constexpr int bytesColumn = 4;
// What a busy mapping shows after a day, about 100 MB each way.
constexpr char busyBytes[] = "99999999/99999999";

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
    {IDC_SOCKS_SERVER, "Socks server settings", 7, IDCANCEL},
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
    ASSERT_EQ(headers.size(), 5u);
    for (int column = 0; column < 5; ++column) {
        const TextRoom& header = headers[column];
        EXPECT_TRUE(header.fits()) << '"' << header.text << "\" takes " << header.width << " pixels of "
                                   << header.roomWidth;
        EXPECT_GE(columnWidth(window, column), MulDiv(designWidths[column], dpi, 96)) << header.text;
        // The labels below are measured in the font the test makes: the same as the window's own.
        EXPECT_EQ(textWidth(font.handle(), header.text), header.width)
            << "the test's font is not the window's, for \"" << header.text << '"';
    }
    int needed = widthListViewNeedsFor(*program, window, bytesColumn, busyBytes);
    ASSERT_NE(needed, 0) << "the list view did not measure the figure";
    EXPECT_GE(columnWidth(window, bytesColumn), needed) << busyBytes << " is cut";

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

}  // namespace
