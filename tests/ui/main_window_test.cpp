// The main window's list, its refresh and its commands, on the real window procedure.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/engine_events.h"
#include "app/pool_states.h"
#include "app/server_tests.h"
#include "engine/event_log.h"
#include "engine/port_mapping.h"
#include "engine/ready_connection.h"
#include "resources/resource.h"
#include "persistence/mapping_details.h"
#include "persistence/settings_store.h"
#include "persistence/unicode_text.h"
#include "tests/support/mapping_value.h"
#include "tests/support/listeners.h"
#include "tests/support/loopback.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/mouse_input.h"
#include "tests/support/peers.h"
#include "tests/support/process_windows.h"
#include "tests/support/running_program.h"
#include "tests/support/test_engine.h"
#include "tests/support/scripted_socks_server.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/number_text.h"
#include "ui/failure_display.h"
#include "ui/main_window.h"
#include "ui/string_table.h"
#include "ui/status_images.h"
#include "ui/tray_icon.h"
#include "ui/tray_status.h"
#include "ui/window_dpi.h"
#include "ui/window_messages.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records what reaches the list view, to see which cells a refresh writes.
struct ListViewRecorder {
    // A window procedure is a plain function with no object behind it, so the procedure it
    // replaced is held statically. It is non-null while a list is being recorded; record() relies
    // on that to avoid installing proc over itself, which would make it call itself without end.
    static inline WNDPROC original = nullptr;
    // Shared by all recorder objects, which hold nothing of their own. It outlives
    // stopRecording(), so a test can put the list back as it was and then read what was recorded;
    // record() empties it.
    static inline std::vector<std::pair<UINT, WPARAM>> messages;

    // Keeps three kinds of message: a cell's text being set, a row deleted and a row inserted. For
    // the first two wParam is the row, which the tests compare. Each message is then passed on, so
    // the list works as usual while it is recorded.
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == LVM_SETITEMTEXTW || message == LVM_DELETEITEM || message == LVM_INSERTITEMW)
            messages.emplace_back(message, wParam);
        // What SetWindowLongPtrA returned need not be a plain function address; it may be a handle
        // that CallWindowProcA alone understands, so it must not be called directly.
        return CallWindowProcA(original, window, message, wParam, lParam);
    }

    int count(UINT message) const
    {
        int n = 0;
        // The comparison adds 1 for a message of the wanted kind and 0 for another.
        for (auto& m : messages)
            n += m.first == message;
        return n;
    }
};

// Each test runs the real main dialog over the mappings in running. A test first sets up mappings,
// settings and params, then calls create(), then acts through handle(), sent or posted messages,
// and calls refresh() where the list has to catch up. What the list shows and what running holds
// are read separately, so a test can tell a change in the engine from a change on screen.
class MainWindowTest : public MainWindowFixture {
protected:
    // Passes the address of params to the dialog's initialisation, so whatever the window should
    // open with, such as saved column widths or params.servers, has to be in place before this
    // call. It returns void because a fatal gtest assertion needs that; if the dialog cannot be
    // made, listView stays null.
    void create()
    {
        window = CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc,
                                    reinterpret_cast<LPARAM>(&params));
        ASSERT_NE(window, nullptr);
        listView = GetDlgItem(window, IDC_MAPPING_LIST);
    }

    // Picks the local port itself and hands it back through localPort, so that a test can connect
    // to it or compare it with what the row shows. Tests that don't need the port reuse one
    // variable for several mappings.
    PortMapping* addListening(const char* address, std::uint16_t remotePort, std::uint16_t& localPort)
    {
        localPort = freeLoopbackPort();
        return add(address, remotePort, localPort);
    }

    // Adds straight to running, going round the settings object; a test that needs the list in the
    // registry beforehand calls settings.save() itself. A new mapping goes to the end, so the last
    // row is the one just made. The returned pointer belongs to running and is of no use once that
    // mapping is deleted.
    PortMapping* add(const char* address, std::uint16_t remotePort, std::uint16_t localPort, const char* name = "",
                     bool forwarding = true)
    {
        EXPECT_TRUE(running.addMapping(mappingValue(address, remotePort, localPort, name, forwarding)));
        return running.getMapping(running.rowCount() - 1);
    }

    // Does by hand what the window's timer tick does. The message is sent, not posted, so the
    // cells are up to date when this returns and no test has to wait for a tick.
    void refresh() { SendMessageA(window, WM_TIMER, 1, 0); }

    // What the procedure itself returns; through SendMessage a dialog answers with DWLP_MSGRESULT.
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam) { return mainWindowProc(window, message, wParam, lParam); }

    // Rows in the list view, as against running.rowCount(), the mappings in the engine. After a
    // mapping is added behind the window's back the two differ until refresh().
    int rowCount() const { return static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0)); }

    // Reads a cell as ANSI text, cut at 255 characters. Names and servers beyond the ANSI code
    // page would be lost this way, so tests read those with listCellText instead.
    std::string cell(int row, int column) const
    {
        char text[256] = "";
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(listView, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }

    // The index into the list's small image list. The mask has to ask for the image, or the list
    // leaves iImage as it was, at 0, which would pass for the first image.
    int rowImage(int row) const
    {
        LVITEMA item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        SendMessageA(listView, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    }

    // Changes the selected bit of this one row and clears no other, so calls add up: select(2) and
    // then select(1) leave both rows selected. It does not move the focus.
    void select(int row)
    {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(listView, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    // Starts from an empty record, and replaces the list's procedure if that has not been done
    // yet. Call it after create(), and after any refresh whose writes should not count. The
    // returned object is a handle to the shared messages, good for count().
    ListViewRecorder record()
    {
        ListViewRecorder::messages.clear();
        if (!ListViewRecorder::original)
            ListViewRecorder::original = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(listView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListViewRecorder::proc)));
        return {};
    }

    // Puts the list's own procedure back if the list still exists. Clearing original matters
    // beyond this test: it is static, and a value left over would keep record() from hooking the
    // list of a later test's window.
    void stopRecording()
    {
        if (ListViewRecorder::original && IsWindow(listView))
            SetWindowLongPtrA(listView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListViewRecorder::original));
        ListViewRecorder::original = nullptr;
    }

    // What the program gives its window beside the mappings it runs: the settings it confirms.
    ConfirmedSettings settings{running};
    // Holds references to settings and running, so it is declared after settings: members are
    // initialised in the order of their declaration. create() hands the window its address, which
    // is why it is a member and not a local.
    MainWindowParams params{settings, running, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP)),
                            running, events, serverTests};
    HWND listView = nullptr;
};

// What the header needs to draw a column's text whole: the text in the list's font and the
// header's margin on either side.
int headerTextNeeds(HWND listView, const char* text)
{
    HWND header = reinterpret_cast<HWND>(SendMessageA(listView, LVM_GETHEADER, 0, 0));
    return static_cast<int>(SendMessageA(listView, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)))
           + 2 * static_cast<int>(SendMessageA(header, HDM_GETBITMAPMARGIN, 0, 0));
}

// In the order the columns show from left to right, so the position here is the column's index in
// the list. Saved widths are kept in another order, with the name before the rate.
const char* const headers[] = {"Loc.port", "Rem.address", "Rem.port", "Conn.", "Bytes out/in", "Rate out/in", "Name", "Server"};
constexpr int rateColumn = 5;
constexpr int nameColumn = 6;
constexpr int serverColumn = 7;

// One mapping is added first because a cell's text can be measured against its place only when
// there is a row. Each column is checked twice: the cell must be wide enough for the row's text,
// and the column for its heading.
TEST_F(MainWindowTest, ListHasEightColumnsFullRowSelectCheckBoxesAndTheStatusImages)
{
    // As wide as a row's figures usually are: a five-digit port, a dotted address of 15.
    std::uint16_t port = 0;
    addListening("192.168.100.200", 65535, port);
    create();
    refresh();
    for (int i = 0; i < 8; ++i) {
        char text[64] = "";
        LVCOLUMNA column = {};
        // Both flags are needed, since the list fills in just the parts that the mask names: the
        // heading for the comparison and the width for the check at the end of the loop.
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        ASSERT_TRUE(SendMessageA(listView, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column))) << i;
        EXPECT_STREQ(text, headers[i]);
        // Where the cell's text goes: the first column's beside its check box and image.
        RECT label = {LVIR_LABEL, i, 0, 0};
        // On the way in, left names the part wanted and top the sub-item. Sub-items count from 1
        // in LVM_GETSUBITEMRECT, so the first column asks for the item's label instead, which
        // leaves out the check box and the image.
        ASSERT_TRUE(SendMessageA(listView, i == 0 ? LVM_GETITEMRECT : LVM_GETSUBITEMRECT, 0,
                                 reinterpret_cast<LPARAM>(&label)))
            << headers[i];
        const std::string shown = cell(0, i);
        EXPECT_GE(label.right - label.left,
                  static_cast<int>(SendMessageA(listView, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(shown.c_str()))))
            << headers[i] << " cuts \"" << shown << "\"";
        EXPECT_GE(column.cx, headerTextNeeds(listView, headers[i])) << headers[i] << " is cut";
    }
    // Asking for a ninth column, index 8, has to fail. Together with the loop, that shows there
    // are exactly eight.
    LVCOLUMNA extra = {};
    extra.mask = LVCF_WIDTH;
    EXPECT_FALSE(SendMessageA(listView, LVM_GETCOLUMNA, 8, reinterpret_cast<LPARAM>(&extra)));
    // Full-row select, a check box on each row, and tips on the rows, where a Failed one tells
    // its last failure.
    EXPECT_EQ(SendMessageA(listView, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
              LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_INFOTIP);
    // The view is a number in two bits, not a flag. LVS_LIST is 3 and LVS_REPORT is 1, so testing
    // the one bit would take a list view for a report; masking both bits tells them apart.
    EXPECT_EQ(GetWindowLongA(listView, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);

    auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(listView, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 5);
    int width = 0, height = 0;
    ImageList_GetIconSize(images, &width, &height);
    EXPECT_EQ(width, 8);
    // The 8 x 8 drawings sit in the middle of cells as high as a row at 96 DPI.
    EXPECT_EQ(height, 16);
}

// Gives the width of the icon's colour bitmap, or 0 with bitsPerPixel untouched when there is no
// icon or it cannot be read. GetIconInfo makes copies of both bitmaps that the caller owns, so
// both are deleted here after the size is read.
int bitmapWidth(HICON icon, int& bitsPerPixel)
{
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return 0;
    BITMAP colour = {};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    bitsPerPixel = colour.bmBitsPixel;
    return colour.bmWidth;
}

// Checks images, row height and window icons at four settings in turn: the DPI the window opened
// at, then 144, 192 and back to 96. Ending with a smaller value shows that sizes shrink again as
// well as grow.
TEST_F(MainWindowTest, StatusImagesRowsAndWindowIconsFollowTheDpiTheWindowMovesTo)
{
    std::uint16_t port = 0;
    addListening("127.0.0.1", 80, port);
    create();
    RECT place;
    GetWindowRect(window, &place);
    bool moved = false;
    for (int dpi : {windowDpi(window), 144, 192, 96}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        // std::exchange gives back the old value, false on the first pass, so no message is sent
        // then and the sizes made at opening are checked as they are. Later passes send the new
        // DPI in both halves of wParam and the window's own place as the suggested one.
        if (std::exchange(moved, true))
            SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
        auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(listView, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        int width = 0, height = 0;
        ImageList_GetIconSize(images, &width, &height);
        const StatusImageSize size = statusImageSize(dpi);
        EXPECT_EQ(width, size.width);
        EXPECT_EQ(height, size.height);
        // The image sets the row's height, so a drawing in the middle of its cell is in the middle of the row.
        RECT row = {LVIR_ICON, 0, 0, 0};
        ASSERT_TRUE(SendMessageA(listView, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
        EXPECT_GE(row.bottom - row.top, height);
        // With the check before it this allows a row to be from 0 to 2 pixels higher than its
        // image. For a 16-pixel image that means 16 to 18.
        EXPECT_LE(row.bottom - row.top, height + 2) << "the row is higher than its image";

        int bits = 0;
        auto big = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0));
        EXPECT_EQ(bitmapWidth(big, bits), systemMetricForDpi(SM_CXICON, dpi));
        // At 32 bits a pixel the icon has its alpha channel, and so smooth edges. The width alone
        // would not show a fallback to a picture with fewer colours.
        EXPECT_EQ(bits, 32);
        auto small = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0));
        EXPECT_EQ(bitmapWidth(small, bits), systemMetricForDpi(SM_CXSMICON, dpi));
        EXPECT_EQ(bits, 32);
    }
}

// The window is taken to 144 DPI and back to 96, so the second case also shows that the widths
// don't stay scaled up or grow with each move.
TEST_F(MainWindowTest, ColumnsTakeTheWidthsOfTheDpiTheWindowMovesTo)
{
    create();
    RECT place;
    GetWindowRect(window, &place);
    const struct {
        int dpi;
        int widths[8];
    } cases[] = {{144, {90, 165, 83, 60, 120, 150, 165, 135}}, {96, {60, 110, 55, 40, 80, 100, 110, 90}}};
    for (const auto& c : cases) {
        SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&place));
        for (int i = 0; i < 8; ++i)
            EXPECT_GE(SendMessageA(listView, LVM_GETCOLUMNWIDTH, i, 0), c.widths[i]) << c.dpi << " DPI, column " << i;
    }
}

// Regression: columns the user had dragged were back at their first widths at the next start.
TEST_F(MainWindowTest, ColumnsTheUserSizedOpenAtThoseWidthsAndFollowTheDpi)
{
    // Kept in the order the columns were added: the name's before the rate's, which shows first.
    const ColumnWidths userWidths = {30, 200, 41, 0, 150, 90, 77, 66};
    // The same widths by place on screen: the sixth and seventh swap, so 90, 77 in the saved order
    // is 77, 90 here. The 0 is a column dragged shut, and has to stay shut instead of falling back
    // to a first width.
    const int shown[] = {30, 200, 41, 0, 150, 77, 90, 66};
    // Stored before create(), because the widths are taken as the window opens.
    settings.columnsSized(userWidths);
    create();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SendMessageA(listView, LVM_GETCOLUMNWIDTH, i, 0), shown[i]) << "column " << i;
    RECT place;
    GetWindowRect(window, &place);
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&place));
    // MulDiv rounds to the nearest whole number, halves up: 41 at 144 DPI is 61.5, so 62, and 77
    // is 115.5, so 116. Plain integer division would expect 61 and 115.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SendMessageA(listView, LVM_GETCOLUMNWIDTH, i, 0), MulDiv(shown[i], 144, 96)) << "column " << i;
    EXPECT_EQ(settings.windowLayout().columnWidths, userWidths) << "a change of DPI counted as the user's";
}

// The column after the name names the one server a mapping goes through; any server is blank.
TEST_F(MainWindowTest, TheServerColumnNamesTheMappingsOwnServerAndIsBlankForAny)
{
    add("127.0.0.1", 80, freeLoopbackPort(), "web");
    MappingValue own = mappingValue("127.0.0.1", 81, freeLoopbackPort(), "db");
    // UTF-8 for the character U+5BB6 followed by " home". The cell is read back as UTF-16 below,
    // so the test also covers the conversion between the two.
    own.server = "\xe5\xae\xb6 home";
    ASSERT_TRUE(running.addMapping(own));
    create();
    refresh();
    EXPECT_EQ(listCellText(listView, 0, serverColumn), L"");
    EXPECT_EQ(listCellText(listView, 1, serverColumn), L"\u5bb6 home");
    own.server = "";
    // Changes the mapping in running without telling the window, so the cell can follow only
    // through the next refresh.
    running.changeMapping(1, own);
    refresh();
    EXPECT_EQ(listCellText(listView, 1, serverColumn), L"") << "the column did not follow the change";
}

// "Use only" in the tray's "Servers" pins the mappings that take any server to that one, in the
// engine and in what is saved; "In order" lets them go in order again.
TEST_F(MainWindowTest, APinChosenInTheTrayReachesTheEngineAndIsSaved)
{
    // The first server is described by the settings' own fields, the others by laterServers. That
    // makes "office" server 0 and "home" server 1, the numbers that tried() gives below.
    SettingsValue two = settings.settings();
    two.serverName = "office";
    ServerValue home;
    home.name = "home";
    home.host = "127.0.0.1";
    home.port = freeLoopbackPort();
    two.laterServers = {home};
    settings.confirmSettings(two);
    create();
    // Asks the engine itself which servers it would try, and in what order, for a mapping that
    // names no server. tryOrder fills the front of the array and returns how many it filled; the
    // rest is never read.
    auto tried = [] {
        std::array<int, ServerPool::mostServers> order;
        int count = testEngine().servers.tryOrder("", order);
        return std::vector<int>(order.begin(), order.begin() + count);
    };
    // Loads the settings from the store again, so it sees what was written and not what the
    // settings object holds in memory.
    auto saved = [] {
        ByteBuffer buffer;
        return loadSettings(buffer).pinnedServer;
    };
    ASSERT_EQ(tried(), (std::vector<int>{0, 1}));

    // The servers' menu items are numbered from IDM_SERVER_FIRST in the servers' order, so + 1 is
    // server 1, "home".
    SendMessageW(window, WM_COMMAND, IDM_SERVER_FIRST + 1, 0);
    EXPECT_EQ(settings.settings().pinnedServer, "home");
    EXPECT_EQ(tried(), std::vector<int>{1}) << "the engine does not take the pinned server alone";
    EXPECT_EQ(saved(), "home") << "the pin was not saved";

    SendMessageW(window, WM_COMMAND, IDM_SERVERS_IN_ORDER, 0);
    EXPECT_EQ(settings.settings().pinnedServer, "");
    EXPECT_EQ(tried(), (std::vector<int>{0, 1}));
    EXPECT_EQ(saved(), "");
}

// "Servers.." knows which mappings go through each server: a server renamed there takes its
// mappings along to the new name, and Delete on one that a mapping goes through asks first, then
// leaves that mapping to any server; the Server column shows both at once.
TEST_F(MainWindowTest, ServersCarriesTheMappingsOfARenamedServerAndAsksBeforeDeletingOneTheyGoThrough)
{
    SettingsValue two = settings.settings();
    two.serverName = "office";
    copyCut(two.host, "127.0.0.1");
    ServerValue home;
    home.name = "home";
    home.host = "127.0.0.1";
    home.port = freeLoopbackPort();
    two.laterServers = {home};
    settings.confirmSettings(two);
    // The two mappings are switched off, so neither listens: the test is about the server names
    // they carry. Row 0 goes through "home" and row 1 through "office".
    for (const char* server : {"home", "office"}) {
        MappingValue mapping = mappingValue("127.0.0.1", 80, freeLoopbackPort(), "", false);
        mapping.server = server;
        ASSERT_TRUE(running.addMapping(mapping));
    }
    create();
    // The inner dialogs are looked up by the thread that owns them. That is this one, so its id is
    // taken here, before the driver's callback needs it.
    DWORD uiThread = GetCurrentThreadId();
    std::wstring asked;
    // The driver has to exist before the command is given: the command doesn't return until the
    // dialog is closed, so nothing after it on this thread could press a button.
    DialogDriver driver("Servers", [&](HWND list) {
        // Sets the focus along with the selection, as a user's click on the row would.
        auto pick = [list](int row) {
            LVITEMW item = {};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(GetDlgItem(list, IDC_SERVER_LIST), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
        };
        pick(1);
        // Posted, because the button opens another modal dialog. A sent message would not return
        // until that dialog closed, and the callback could never get to fill it in.
        PostMessageA(list, WM_COMMAND, IDC_SERVER_MODIFY, 0);
        HWND dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = findDialog(uiThread, "Server settings")) != nullptr; }))
            << "Modify.. opened no server's dialog";
        setItemText(dialog, IDC_SERVER_NAME, "house");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the server's dialog did not close on OK";
        // That the inner dialog's window is gone doesn't mean the list has dealt with its result.
        // The list is let catch up before the next row is picked, so that Delete acts on the list
        // with the new name in it.
        ASSERT_TRUE(flushDialog(list));
        pick(0);
        PostMessageA(list, WM_COMMAND, IDC_SERVER_DELETE, 0);
        HWND box = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (box = findDialog(uiThread, "Quillor")) != nullptr; }))
            << "Delete asked nothing of a server a mapping goes through";
        // 0xFFFF is the control id a message box gives its text.
        asked = wideItemText(box, 0xFFFF);
        PostMessageA(box, WM_COMMAND, IDYES, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); })) << "the question did not close on Yes";
        // The rename and the deletion reach the settings and the mappings with this OK, as the
        // question's own text says.
        PostMessageA(list, WM_COMMAND, IDOK, 0);
    });
    handle(WM_COMMAND, IDC_SOCKS_SERVER, 0);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(asked, L"1 mapping goes through \"office\". It will take any server, in order, once you press OK."
                     L"\r\n\r\nDelete \"office\"?");
    // With "office" deleted, the renamed server is the only one left and moves up into the place
    // of the first, which is kept in the settings' own fields.
    EXPECT_EQ(settings.settings().serverName, "house");
    refresh();
    EXPECT_EQ(listCellText(listView, 0, serverColumn), L"house") << "the mapping stayed with the old name";
    EXPECT_EQ(listCellText(listView, 1, serverColumn), L"") << "the mapping of the server deleted kept its name";
}

// Through real servers, the first one stopped: a client that went through the second has the
// first marked down, which the tray tip says and one notice tells, with the words of Recent events.
TEST_F(MainWindowTest, AFirstServerDownIsToldOnceAndTheTipSaysWhichServerStandsIn)
{
    SettingsValue two = settings.settings();
    copyCut(two.host, "127.0.0.1");
    // Nothing listens on this port, so the engine's connection to "office" is refused at once and
    // the test has no timeout to wait for.
    two.port = freeLoopbackPort();
    two.serverName = "office";
    ServerValue home;
    home.name = "home";
    home.host = "127.0.0.1";
    home.port = microsocksPort();
    two.laterServers = {home};
    settings.confirmSettings(two);
    PoolStates states(testEngine().servers);
    // Set before create(), which passes params to the window.
    params.servers = &states;
    std::uint16_t port = freeLoopbackPort();
    add("127.0.0.1", echoPort(), port);
    create();
    refresh();
    EXPECT_EQ(shownServerLine(), L"") << "a line while the first server was never tried";
    // The count runs on from one test to the next, so the checks compare with its value here and
    // not with 0.
    const int noticesBefore = serverNoticesShown();

    // A client is needed because a server's state comes from its use: the engine tries "office",
    // is refused, and goes on to "home".
    Socket client = connectLoopback(port);
    const char hello[] = "past the first server";
    char answer[sizeof hello] = {};
    // An echo that comes back whole proves the way through "home" worked, and so that "office" had
    // already been tried and passed over when its health is read next.
    ASSERT_TRUE(sendAll(client.get(), hello, sizeof hello) && receiveExactly(client.get(), answer, sizeof answer))
        << "the client was not relayed through the second server";
    ASSERT_TRUE(testEngine().servers.health(0).down);
    refresh();
    EXPECT_EQ(shownServerLine(), L"Using \"home\": \"office\" is down");
    EXPECT_EQ(serverNoticesShown(), noticesBefore + 1);
    EXPECT_EQ(lastServerNotice(), L"Server \"office\" is down: refused the connection. Using \"home\".");
    refresh();
    EXPECT_EQ(serverNoticesShown(), noticesBefore + 1) << "told more than once";

    // Pinned, the mappings go where the user said: nothing stands in. A pin is no change of a
    // server: the first stays down, and nothing is told of it.
    SendMessageW(window, WM_COMMAND, IDM_SERVER_FIRST + 1, 0);
    refresh();
    EXPECT_EQ(shownServerLine(), L"");
    EXPECT_TRUE(testEngine().servers.health(0).down) << "the pin took the first server for up";
    SendMessageW(window, WM_COMMAND, IDM_SERVERS_IN_ORDER, 0);
    refresh();
    EXPECT_EQ(shownServerLine(), L"Using \"home\": \"office\" is down");
    EXPECT_EQ(serverNoticesShown(), noticesBefore + 1) << "a pin was told as a change of a server";
}

// No refresh is called here, so the rows and figures that are checked were put in while the dialog
// was being created.
TEST_F(MainWindowTest, RowsForLoadedMappingsExistBeforeTheWindowIsShown)
{
    std::uint16_t first = 0, second = 0;
    addListening("127.0.0.1", 80, first);
    addListening("10.0.0.2", 443, second);
    create();
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(cell(0, 0), std::to_string(first));
    EXPECT_EQ(cell(0, 1), "127.0.0.1");
    EXPECT_EQ(cell(0, 2), "80");
    EXPECT_EQ(cell(0, 3), "0");
    EXPECT_EQ(cell(0, 4), "0/0");
    EXPECT_EQ(cell(1, 0), std::to_string(second));
    EXPECT_EQ(cell(1, 1), "10.0.0.2");
    EXPECT_EQ(cell(1, 2), "443");
}

TEST_F(MainWindowTest, NewMappingsGetRowsAtTheEndAndSurplusRowsGoFromTheTop)
{
    std::uint16_t port = 0;
    addListening("first.test", 1, port);
    create();
    // These two are added after create(), so the window learns of them with the refresh and not as
    // it opens.
    addListening("second.test", 2, port);
    addListening("third.test", 3, port);
    // Installed after the window has put in its first row, so the count of insertions covers the
    // two new ones alone.
    record();
    refresh();
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(cell(0, 1), "first.test");
    EXPECT_EQ(cell(1, 1), "second.test");
    EXPECT_EQ(cell(2, 1), "third.test");
    EXPECT_EQ(ListViewRecorder{}.count(LVM_INSERTITEMW), 2);
    EXPECT_EQ(ListViewRecorder{}.count(LVM_DELETEITEM), 0);

    // Two entries leave the list behind the window's back: the two rows that go are the top ones.
    running.deleteMapping(0);
    // Index 0 again, since the first deletion moved "second.test" up into its place. What remains
    // is "third.test".
    running.deleteMapping(0);
    // Drops the insertions recorded above, so that the messages read below come from this refresh.
    ListViewRecorder::messages.clear();
    refresh();
    stopRecording();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(cell(0, 1), "third.test");
    std::vector<std::pair<UINT, WPARAM>> deletions;
    for (auto& m : ListViewRecorder::messages)
        if (m.first == LVM_DELETEITEM)
            deletions.push_back(m);
    ASSERT_EQ(deletions.size(), 2u);
    // Both deletions name row 0, because the second row has become the top one by the time it
    // goes. The row left is then the old third, which already shows "third.test".
    EXPECT_EQ(deletions[0].second, 0u);
    EXPECT_EQ(deletions[1].second, 0u);
}

// Rewriting cells that haven't changed would make the list flicker and do needless work at each
// tick, so the number of writes is checked as well as the text.
TEST_F(MainWindowTest, RefreshWithUnchangedFiguresWritesNoCell)
{
    std::uint16_t port = 0;
    PortMapping* mapping = addListening("127.0.0.1", 80, port);
    addListening("127.0.0.2", 81, port);
    create();
    // Brings the cells up to date before recording starts; otherwise writes still owed from the
    // opening could be counted against the next refresh.
    refresh();
    ListViewRecorder recorder = record();
    refresh();
    EXPECT_EQ(recorder.count(LVM_SETITEMTEXTW), 0);

    // Changes one figure of one mapping directly in its state. It should cost exactly one write,
    // to row 0, and leave the other cells and the second row alone.
    mapping->state->bytesOut += 7;
    refresh();
    stopRecording();
    ASSERT_EQ(recorder.count(LVM_SETITEMTEXTW), 1);
    EXPECT_EQ(ListViewRecorder::messages.front().second, 0u);
    EXPECT_EQ(cell(0, 4), "7/0");
}

// The expected text is built from the user's own locale, so the test holds on a machine that
// writes 5,000 and on one that writes 5.000.
TEST_F(MainWindowTest, BytesColumnShowsOutThenInAsUnsignedNumbers)
{
    std::uint16_t port = 0;
    PortMapping* mapping = addListening("127.0.0.1", 80, port);
    create();
    // Grouped by thousands with the separator of the user's locale, as most locales group them.
    char separator[8] = "";
    char sizes[16] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SGROUPING, sizes, sizeof sizes);
    // "3;0" means groups of three digits, repeated to the front of the number. The expectations
    // below are spelled out in threes, so under another grouping the test is skipped.
    if (std::string(sizes) != "3;0")
        GTEST_SKIP() << "the user's locale groups digits as " << sizes;
    const std::string thousands = separator;
    mapping->state->bytesOut = 120;
    mapping->state->bytesIn = 5000;
    refresh();
    EXPECT_EQ(cell(0, 4), "120/5" + thousands + "000");

    // Past 2^31 and past 2^32 a signed 32-bit figure would turn negative or wrap.
    mapping->state->bytesOut = 3000000000ull;
    // Kept in 32 bits this would wrap to 705,032,704, and the 3,000,000,000 sent out would read as
    // -1,294,967,296 if signed.
    mapping->state->bytesIn = 5000000000ull;
    refresh();
    EXPECT_EQ(cell(0, 4), "3" + thousands + "000" + thousands + "000" + thousands + "000/5" + thousands + "000"
                              + thousands + "000" + thousands + "000");
}

// Regression: "Bytes out/in" showed 119805000, with no grouping to read it by.
TEST(NumberText, EachLocaleGroupsAsItsPeopleWriteNumbers)
{
    // The locale is named in each case, so the result doesn't depend on the machine. The Indian
    // one groups the last three digits and then pairs, 11,98,05,000, and the last case is the
    // largest 64-bit value, which needs six separators.
    const struct {
        const wchar_t* locale;
        std::uint64_t value;
        const wchar_t* shown;
    } cases[] = {
        {L"en-US", 119805000, L"119,805,000"}, {L"en-US", 999, L"999"},         {L"en-US", 0, L"0"},
        {L"de-DE", 119805000, L"119.805.000"}, {L"en-IN", 119805000, L"11,98,05,000"},
        {L"en-US", 18446744073709551615ull, L"18,446,744,073,709,551,615"},
    };
    // The locale's name is narrowed character by character for the failure message, which works
    // because these names are plain ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(groupedNumber(c.value, c.locale), c.shown) << std::string(c.locale, c.locale + lstrlenW(c.locale));
    EXPECT_EQ(bytesText(1200, 5000), groupedNumber(1200) + L"/" + groupedNumber(5000));
}

TEST_F(MainWindowTest, PortsAboveSignedSixteenBitsShowAsThemselves)
{
    // Held in a signed 16-bit number, 40000 would show as -25536 and 65535 as -1.
    add("127.0.0.1", 65535, 40000);
    create();
    EXPECT_EQ(cell(0, 0), "40000");
    EXPECT_EQ(cell(0, 2), "65535");
}

// The image index equals the number of the status: 0 for a mapping that has done nothing yet, 1
// once it has failed and 2 while it is active. The status is set straight in the mapping's state,
// so no real failure or client is needed.
TEST_F(MainWindowTest, RowImageIsTheMappingStatus)
{
    std::uint16_t port = 0;
    PortMapping* mapping = addListening("127.0.0.1", 80, port);
    create();
    EXPECT_EQ(rowImage(0), 0);
    mapping->state->status = MappingStatus::Failed;
    refresh();
    EXPECT_EQ(rowImage(0), 1);
    mapping->state->status = MappingStatus::Active;
    refresh();
    EXPECT_EQ(rowImage(0), 2);
}

TEST_F(MainWindowTest, AddThenOkAddsTheMappingAtTheBottom)
{
    std::uint16_t port = 0;
    addListening("existing.test", 1, port);
    create();
    std::uint16_t newPort = freeLoopbackPort();
    std::string portText = std::to_string(newPort);
    // Made before the command is given, since handle() comes back only after the dialog has
    // closed.
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        setItemText(dialog, IDC_LOCAL_PORT, portText.c_str());
        setItemText(dialog, IDC_ADDRESS, "127.0.0.9");
        setItemText(dialog, IDC_PORT, "9");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    // The procedure's own return value, 1 for a command it has carried out. The same call gives 0
    // when Modify or Delete finds no row selected.
    EXPECT_EQ(handle(WM_COMMAND, IDC_ADD, 0), 1);
    ASSERT_TRUE(driver.ran());
    ASSERT_EQ(running.rowCount(), 2);
    PortMapping* added = running.getMapping(1);
    EXPECT_STREQ(added->address(), "127.0.0.9");
    EXPECT_EQ(added->remotePort(), 9);
    EXPECT_EQ(added->localPort(), newPort);
    // The mapping listens as soon as OK has been taken. The new row is checked after a refresh,
    // because it is the list that has to catch up and not the engine.
    EXPECT_TRUE(acceptsConnections(newPort));
    refresh();
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(cell(1, 0), portText);
    EXPECT_EQ(cell(1, 1), "127.0.0.9");
}

TEST_F(MainWindowTest, AddThenCancelLeavesNoMappingAndNoListener)
{
    create();
    // The ports this process listens on are taken before, during and after the dialog. Comparing
    // whole sets finds a listener on any port, including one the test could not have guessed.
    std::set<std::uint16_t> before = ownListeningPorts();
    std::set<std::uint16_t> during;
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        during = ownListeningPorts();
        setItemText(dialog, IDC_ADDRESS, "edited.test");
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    SendMessageA(window, WM_COMMAND, IDC_ADD, 0);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(running.rowCount(), 0);
    refresh();
    EXPECT_EQ(rowCount(), 0);

    // The dialog edits a blank value, and only an OK makes a mapping: nothing listens meanwhile.
    EXPECT_EQ(during, before) << "a listener opened while the dialog was open";
    EXPECT_EQ(ownListeningPorts(), before) << "a listener is left after Cancel";
}

TEST_F(MainWindowTest, ModifyAndDeleteDoNothingWithoutASelection)
{
    std::uint16_t port = 0;
    addListening("127.0.0.1", 80, port);
    create();
    EXPECT_EQ(handle(WM_COMMAND, IDC_MODIFY, 0), 0);
    EXPECT_EQ(handle(WM_COMMAND, IDC_DELETE, 0), 0);
    EXPECT_EQ(running.rowCount(), 1);
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(acceptsConnections(port));
}

// Rows 2 and 1 are both selected, and the dialog has to open with the values of row 1. Row 2's
// remote port is checked afterwards to show that the change went to one mapping and not to each
// selected one.
TEST_F(MainWindowTest, ModifyActsOnTheLowestSelectedRow)
{
    std::uint16_t port = 0;
    addListening("zero.test", 10, port);
    std::uint16_t onePort = 0;
    addListening("one.test", 11, onePort);
    addListening("two.test", 12, port);
    create();
    select(2);
    select(1);
    std::string shownAddress, shownLocalPort, shownRemotePort;
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        shownAddress = itemText(dialog, IDC_ADDRESS);
        shownLocalPort = itemText(dialog, IDC_LOCAL_PORT);
        shownRemotePort = itemText(dialog, IDC_PORT);
        setItemText(dialog, IDC_PORT, "111");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(handle(WM_COMMAND, IDC_MODIFY, 0), 1);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(shownAddress, "one.test");
    EXPECT_EQ(shownLocalPort, std::to_string(onePort));
    EXPECT_EQ(shownRemotePort, "11");
    EXPECT_EQ(running.getMapping(1)->remotePort(), 111);
    EXPECT_EQ(running.getMapping(2)->remotePort(), 12);
    refresh();
    EXPECT_EQ(cell(1, 2), "111");
}

// Two rows are selected and one is deleted, the lower-numbered. "two.test" then moves from row 2
// to row 1, in the engine and in the list, and the list shows it without a refresh.
TEST_F(MainWindowTest, DeleteClosesTheLowestSelectedMappingAndMovesLaterRowsUp)
{
    std::uint16_t zeroPort = 0, onePort = 0, twoPort = 0;
    addListening("zero.test", 10, zeroPort);
    addListening("one.test", 11, onePort);
    addListening("two.test", 12, twoPort);
    create();
    // Shows that the port was open to begin with; without this, finding it closed after the
    // deletion would prove nothing.
    ASSERT_TRUE(acceptsConnections(onePort));
    select(2);
    select(1);
    EXPECT_EQ(handle(WM_COMMAND, IDC_DELETE, 0), 1);
    ASSERT_EQ(running.rowCount(), 2);
    EXPECT_STREQ(running.getMapping(1)->address(), "two.test");
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(cell(1, 1), "two.test");
    EXPECT_FALSE(acceptsConnections(onePort));
    EXPECT_TRUE(acceptsConnections(zeroPort));
    EXPECT_TRUE(acceptsConnections(twoPort));
}

// The button with id IDOK hides the window. The dialog is not ended and the program runs on, which
// appRunning at 1 confirms.
TEST_F(MainWindowTest, HideHidesTheWindow)
{
    create();
    ShowWindow(window, SW_SHOW);
    SendMessageA(window, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(appRunning, 1);
}

TEST_F(MainWindowTest, CloseButtonEndsTheProgram)
{
    create();
    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    // The window may be destroyed after the command has returned, by a message still in the queue,
    // so messages are pumped until it is gone.
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); })) << "the window was not destroyed";
    EXPECT_EQ(appRunning, 0);
}

// The close box reaches the procedure as WM_SYSCOMMAND and not as the button's WM_COMMAND, and has
// to end the program just the same.
TEST_F(MainWindowTest, CloseBoxEndsTheProgram)
{
    create();
    ShowWindow(window, SW_SHOW);
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); })) << "the window was not destroyed";
    EXPECT_EQ(appRunning, 0);
}

TEST_F(MainWindowTest, LeftButtonReleaseOnTheTrayIconShowsTheWindow)
{
    create();
    ASSERT_FALSE(IsWindowVisible(window));
    // The shell passes the mouse message in lParam. The press is accepted as handled too, but it
    // is after the release that the window is expected to show.
    EXPECT_EQ(handle(trayCallbackMessage, 0, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(handle(trayCallbackMessage, 0, WM_LBUTTONUP), 1);
    EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(window) != FALSE; })) << "the window did not show";
}

TEST_F(MainWindowTest, ShowWindowCommandShowsTheWindow)
{
    create();
    SendMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
    EXPECT_TRUE(IsWindowVisible(window));
}

// Regression: without this the icon was gone for good after the shell restarted.
TEST_F(MainWindowTest, TaskbarCreatedAddsTheTrayIconAgain)
{
    create();
    // appIcon is shared with the program's code, which has no start-up here to load it, so the
    // test sets it before the icon is added.
    appIcon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
    NOTIFYICONDATAA record = trayIconRecord(window, appIcon);
    addTrayIcon(window, appIcon);
    // Changing an icon succeeds only while the icon is there, so NIM_MODIFY serves as the question
    // "is it in the tray?" here and in the checks below.
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &record));
    // Taking the icon away stands for the restart of the shell, which forgets its icons while the
    // program still runs.
    removeTrayIcon(window, appIcon);
    ASSERT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &record)) << "the icon is not gone";

    // Windows gives the same number to everyone who registers this name, so this is the very
    // message the shell would broadcast. It is sent, so it has been handled before the next check.
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &record)) << "the icon did not come back";
    // Leaves no icon behind in the user's tray once the test's window is gone.
    removeTrayIcon(window, appIcon);
}

}  // namespace

namespace {

// The saved list as raw bytes. Tests compare it with the bytes they expect, or with an earlier
// copy to show that a refused entry wrote nothing.
std::vector<std::uint8_t> savedList()
{
    DWORD type = 0;
    return SettingsKey(false).get("savedata", type);
}

// What "Connection settings" said at a field when its OK was refused; whether it ended otherwise.
struct AddOutcome {
    // When this is true, said stays empty, because a dialog that has closed has no field left to
    // read.
    bool ended = false;
    SaidAtField said;
};

// Runs the dialog that the command opens, types the three fields, ticks or clears "Forward this
// port" where asked to, and presses OK.
AddOutcome okInConnectionSettings(const std::function<void()>& open, const std::wstring& local,
                                  const std::wstring& address, const std::wstring& remote,
                                  std::optional<bool> forward = std::nullopt)
{
    AddOutcome outcome;
    // Runs while open() below is held up by the modal dialog. It writes to outcome by reference,
    // so outcome is complete when open() returns.
    DialogDriver driver("Connection settings", [&](HWND dialog) {
        setWideItemText(dialog, IDC_LOCAL_PORT, local);
        setWideItemText(dialog, IDC_ADDRESS, address);
        setWideItemText(dialog, IDC_PORT, remote);
        // With nothing passed for forward, the box stays as the dialog set it; that isn't the same
        // as passing false, which clears it.
        if (forward)
            CheckDlgButton(dialog, IDC_FORWARD, *forward ? BST_CHECKED : BST_UNCHECKED);
        // Sent: once it returns the dialog is ending, or has said why not.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        // A dialog that is ending is hidden at once, while its window may last a little longer, so
        // visibility is what tells the two outcomes apart.
        outcome.ended = !IsWindowVisible(dialog);
        if (outcome.ended || !flushDialog(dialog))
            return;
        outcome.said = saidAtField(dialog);
        // A dialog that refused its OK is still open, and open() would never return. It is
        // cancelled after its message has been read.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    open();
    EXPECT_TRUE(driver.ran());
    return outcome;
}

// One row of the table below. The text pointers are borrowed from literals and from strings in the
// test, which must live as long as the table does.
struct MappingEntry {
    const char* what;
    const wchar_t* local;
    const wchar_t* address;
    const wchar_t* remote;
    // The field that is refused, with its reason; 0 for an entry that is taken.
    int field;
    UINT reason;
};

TEST_F(MainWindowTest, AnAddThatDoesNotMakeSenseChangesNothingAndOneThatDoesIsThereAndSavedAtOnce)
{
    std::uint16_t taken = 0;
    addListening("existing.test", 7, taken);
    create();
    // The first mapping was added to running directly, which saves nothing. This writes it, so the
    // registry starts out holding the list that the checks expect.
    settings.save();
    // One port serves all the entries that don't test the local port. The refused ones must leave
    // it closed, and each accepted one is deleted before the next needs it.
    const std::uint16_t freePort = freeLoopbackPort();
    const std::wstring free = std::to_wstring(freePort);
    const std::wstring duplicate = std::to_wstring(taken);
    // Both ports are tried just outside their range, at 0 and 65536, and the remote port also at
    // its two ends, 1 and 65535, which are taken. The local port carries the extra case of one
    // that another mapping forwards already.
    const MappingEntry entries[] = {
        {"local port letters", L"letters", L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_NUMBER},
        {"local port empty", L"", L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_NUMBER},
        {"local port 0", L"0", L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_NUMBER},
        {"local port 65536", L"65536", L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_NUMBER},
        {"local port 70000", L"70000", L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_NUMBER},
        {"local port -5", L"-5", L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_NUMBER},
        {"a local port forwarded already", duplicate.c_str(), L"127.0.0.9", L"9", IDC_LOCAL_PORT, IDS_PORT_HELD_BY_MAPPING},
        {"remote port letters", free.c_str(), L"127.0.0.9", L"letters", IDC_PORT, IDS_PORT_NUMBER},
        {"remote port empty", free.c_str(), L"127.0.0.9", L"", IDC_PORT, IDS_PORT_NUMBER},
        {"remote port 0", free.c_str(), L"127.0.0.9", L"0", IDC_PORT, IDS_PORT_NUMBER},
        {"remote port 65536", free.c_str(), L"127.0.0.9", L"65536", IDC_PORT, IDS_PORT_NUMBER},
        {"remote port 70000", free.c_str(), L"127.0.0.9", L"70000", IDC_PORT, IDS_PORT_NUMBER},
        {"remote port -5", free.c_str(), L"127.0.0.9", L"-5", IDC_PORT, IDS_PORT_NUMBER},
        {"address empty", free.c_str(), L"", L"9", IDC_ADDRESS, IDS_NAME_OR_ADDRESS},
        {"address spaces only", free.c_str(), L"   ", L"9", IDC_ADDRESS, IDS_NAME_OR_ADDRESS},
        {"address not ASCII", free.c_str(), L"b\u00fccher.example", L"9", IDC_ADDRESS, IDS_NAME_NOT_ASCII},
        {"remote port 1", free.c_str(), L"127.0.0.9", L"1", 0, 0},
        {"remote port 65535", free.c_str(), L"127.0.0.9", L"65535", 0, 0},
    };
    const std::string portForwarded =
        "Port " + std::to_string(taken) + " is forwarded by the mapping to existing.test:7; turn that one off first.";
    for (const MappingEntry& entry : entries) {
        SCOPED_TRACE(entry.what);
        // Taken anew for each entry, so a refused one is compared with the registry as it stood
        // just before it.
        const std::vector<std::uint8_t> registryBefore = savedList();
        AddOutcome outcome = okInConnectionSettings([&] { handle(WM_COMMAND, IDC_ADD, 0); }, entry.local,
                                                    entry.address, entry.remote);
        refresh();
        if (entry.field != 0) {
            EXPECT_FALSE(outcome.ended) << "the dialog closed on an entry that makes no sense";
            EXPECT_EQ(outcome.said.field, entry.field);
            // Most reasons are fixed texts from the string table. The port held by a mapping names
            // that port and its destination, so its text is built above.
            EXPECT_EQ(outcome.said.text, entry.reason == IDS_PORT_HELD_BY_MAPPING ? fromUtf8(portForwarded)
                                                                             : stringTableText(appInstance, entry.reason));
            EXPECT_EQ(running.rowCount(), 1);
            EXPECT_EQ(rowCount(), 1);
            EXPECT_TRUE(acceptsConnections(taken));
            EXPECT_FALSE(acceptsConnections(freePort)) << "a refused entry listens";
            EXPECT_EQ(savedList(), registryBefore) << "a refused entry reached the registry";
            continue;
        }
        EXPECT_TRUE(outcome.ended);
        ASSERT_EQ(running.rowCount(), 2);
        PortMapping* added = running.getMapping(1);
        EXPECT_EQ(fromUtf8(std::to_string(added->remotePort())), entry.remote);
        EXPECT_TRUE(acceptsConnections(added->localPort()));
        // Nothing saves between the dialog's OK and this check, so the bytes can only have come
        // from the confirmation itself.
        EXPECT_EQ(savedList(), savedData({{"existing.test", 7, taken}, {"127.0.0.9", added->remotePort(), added->localPort()}}))
            << "the mapping is not saved the moment it was confirmed";
        // Brings the list back to one mapping and frees the local port, so the next entry starts
        // from the state that the row counts assume. It goes through settings and not running.
        settings.deleteMappingAt(1);
    }
}

// A port counts as held when another row has it. The row being changed is left out of that check;
// otherwise a mapping could never be modified without also moving its port.
TEST_F(MainWindowTest, ModifyKeepsTheRowsOwnLocalPortButRefusesAnotherRowsOne)
{
    std::uint16_t first = 0, second = 0;
    addListening("first.test", 1, first);
    addListening("second.test", 2, second);
    create();
    select(1);
    AddOutcome own = okInConnectionSettings([&] { handle(WM_COMMAND, IDC_MODIFY, 0); }, std::to_wstring(second),
                                            L"second.test", L"22");
    EXPECT_TRUE(own.ended) << "its own port counted as another mapping's";
    EXPECT_EQ(running.getMapping(1)->remotePort(), 22);

    // No row is selected again here: Modify leaves its row selected, so the command opens the
    // second mapping once more, now with the first one's port typed in.
    AddOutcome other = okInConnectionSettings([&] { handle(WM_COMMAND, IDC_MODIFY, 0); }, std::to_wstring(first),
                                              L"second.test", L"23");
    EXPECT_FALSE(other.ended);
    EXPECT_EQ(other.said.field, IDC_LOCAL_PORT);
    EXPECT_EQ(other.said.text,
              fromUtf8("Port " + std::to_string(first) + " is forwarded by the mapping to first.test:1; turn that one off first."));
    EXPECT_EQ(running.getMapping(1)->localPort(), second);
    EXPECT_EQ(running.getMapping(1)->remotePort(), 22);
    // The refused change must not have disturbed the listener: the mapping still takes clients at
    // its old port.
    EXPECT_TRUE(acceptsConnections(second));
}

// Regression: everything was written only at Exit, so a kill or a crash lost a day's changes.
TEST_F(MainWindowTest, ModifyDeleteAndTheSettingsDialogAreSavedTheMomentTheyAreConfirmed)
{
    std::uint16_t first = 0, second = 0;
    addListening("first.test", 1, first);
    addListening("second.test", 2, second);
    create();
    select(0);
    ASSERT_TRUE(okInConnectionSettings([&] { handle(WM_COMMAND, IDC_MODIFY, 0); }, std::to_wstring(first),
                                       L"changed.test", L"11")
                    .ended);
    EXPECT_EQ(savedList(), savedData({{"changed.test", 11, first}, {"second.test", 2, second}}));

    // Deletes the mapping just modified, since row 0 has stayed selected.
    ASSERT_EQ(handle(WM_COMMAND, IDC_DELETE, 0), 1);
    EXPECT_EQ(savedList(), savedData({{"second.test", 2, second}}));

    DWORD uiThread = GetCurrentThreadId();
    DialogDriver driver("Servers", [&](HWND list) {
        // Posted, so that the callback can go on while the server's own dialog is open. No row is
        // picked first; the server already chosen in the list is the one modified.
        PostMessageA(list, WM_COMMAND, IDC_SERVER_MODIFY, 0);
        HWND dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = findDialog(uiThread, "Server settings")) != nullptr; }))
            << "Modify.. opened no server's dialog";
        setItemText(dialog, IDC_ADDRESS, "127.0.0.3");
        setItemText(dialog, IDC_PORT, "1083");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the server's dialog did not close on OK";
        PostMessageA(list, WM_COMMAND, IDOK, 0);
    });
    handle(WM_COMMAND, IDC_SOCKS_SERVER, 0);
    ASSERT_TRUE(driver.ran());
    DWORD type = 0;
    std::vector<std::uint8_t> host = SettingsKey(false).get("socks_addr", type);
    // The length 10 takes in the zero after the nine characters, which the registry keeps as part
    // of a text value.
    EXPECT_EQ(std::string(host.begin(), host.end()), std::string("127.0.0.3", 10));
    // 1083 is 0x043B, stored as a 32-bit number with its lowest byte first.
    EXPECT_EQ(SettingsKey(false).get("socks_port", type), (std::vector<std::uint8_t>{0x3B, 0x04, 0, 0}));
}

bool enabled(HWND window, int id)
{
    return IsWindowEnabled(GetDlgItem(window, id)) != FALSE;
}

// Regression: Modify and Delete stayed enabled with no row selected, and then did nothing.
TEST_F(MainWindowTest, ModifyAndDeleteAreGreyedWhileNoRowIsSelected)
{
    std::uint16_t port = 0;
    addListening("first.test", 1, port);
    addListening("second.test", 2, port);
    create();
    EXPECT_FALSE(enabled(window, IDC_MODIFY));
    EXPECT_FALSE(enabled(window, IDC_DELETE));
    EXPECT_TRUE(enabled(window, IDC_ADD));
    // Selecting the row makes the list notify the window, and the buttons are expected to follow
    // at once, without a refresh.
    select(1);
    EXPECT_TRUE(enabled(window, IDC_MODIFY));
    EXPECT_TRUE(enabled(window, IDC_DELETE));
    ASSERT_EQ(handle(WM_COMMAND, IDC_DELETE, 0), 1);
    EXPECT_FALSE(enabled(window, IDC_MODIFY)) << "still enabled after its row went";
    EXPECT_FALSE(enabled(window, IDC_DELETE));
}

TEST_F(MainWindowTest, TheRowStaysSelectedAfterModifyWithTheFocusInTheList)
{
    std::uint16_t port = 0;
    addListening("first.test", 1, port);
    std::uint16_t second = 0;
    addListening("second.test", 2, second);
    create();
    ShowWindow(window, SW_SHOW);
    select(1);
    // Puts the focus where a click on Modify would, so the last check shows that it was moved to
    // the list and had not simply stayed there.
    SetFocus(GetDlgItem(window, IDC_MODIFY));
    ASSERT_TRUE(okInConnectionSettings([&] { handle(WM_COMMAND, IDC_MODIFY, 0); }, std::to_wstring(second),
                                       L"second.test", L"3")
                    .ended);
    EXPECT_EQ(SendMessageA(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    // Together with the check before it, this shows that row 1 is the one row selected.
    EXPECT_EQ(SendMessageA(listView, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(GetFocus(), listView) << "the list lost the focus, and shows no selection without it";
}

// The row's whole rectangle in the list's client coordinates. The part wanted goes in through
// left, and the list overwrites it with the answer.
RECT rowRect(HWND listView, int row)
{
    RECT place = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(listView, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&place));
    return place;
}

TEST_F(MainWindowTest, EnterAndADoubleClickOnARowOpenModifyForItAndTheDeleteKeyDeletes)
{
    std::uint16_t port = 0;
    addListening("zero.test", 10, port);
    addListening("one.test", 11, port);
    addListening("two.test", 12, port);
    create();
    // Shown because the focus and the mouse are used on the list as a user would use them.
    ShowWindow(window, SW_SHOW);

    std::string shown;
    // Notes which mapping the dialog opened for, then cancels it, so the three mappings stay as
    // they are for the next step. A non-empty shown also ends the pumping below.
    auto readAndCancel = [&](HWND dialog) {
        shown = itemText(dialog, IDC_ADDRESS);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    {
        select(0);
        SetFocus(listView);
        DialogDriver driver("Connection settings", readAndCancel);
        // Posted and then pumped, so the key takes the same way to the list as a real one. The
        // dialog it opens runs its own loop inside this pump.
        PostMessageA(listView, WM_KEYDOWN, VK_RETURN, 0);
        pumpUntil([&] { return !shown.empty(); });
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(shown, "zero.test");
    }
    {
        // Emptied first, or the address left from the Enter key would end the wait before the
        // double click had opened anything.
        shown.clear();
        RECT row = rowRect(listView, 2);
        DialogDriver driver("Connection settings", readAndCancel);
        postDoubleClick(listView, {row.left + 20, (row.top + row.bottom) / 2});
        pumpUntil([&] { return !shown.empty(); });
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(shown, "two.test");
    }
    // Delete takes the lowest selected row, here row 1, so "one.test" goes and "two.test" moves up
    // to its place.
    select(1);
    PostMessageA(listView, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_TRUE(pumpUntil([&] { return running.rowCount() == 2; })) << "the Delete key deleted nothing";
    EXPECT_STREQ(running.getMapping(1)->address(), "two.test");
}

// The items of the menu that is open, its default item marked with a *; then it is closed.
std::vector<std::string> openMenuItems(HWND owner)
{
    // Has to run on a thread other than the one that opened the menu, since that thread stays
    // inside the menu's own loop until the menu closes. If no menu appears it returns a line
    // saying so, which then shows up in the failed comparison.
    std::vector<std::string> items;
    HWND menuWindow = nullptr;
    if (!waitUntil([&] { return (menuWindow = shownMenuOf(GetCurrentProcessId())) != nullptr; }))
        return {"no menu opened"};
    // A menu on screen is a window of its own; this message asks it for the menu it is drawing.
    auto menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    // Asked for by command id, so it can be compared with each item's id below to place the star.
    UINT byDefault = GetMenuDefaultItem(menu, FALSE, 0);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        items.push_back(std::string(GetMenuItemID(menu, i) == byDefault ? "*" : "") + text);
    }
    // While the menu is open its loop takes the keys from the owner thread's queue, so Escape
    // posted to the owner closes the menu and chooses nothing.
    PostMessageA(owner, WM_KEYDOWN, VK_ESCAPE, 0);
    return items;
}

TEST_F(MainWindowTest, ARightClickOrTheMenuKeyOnARowOpensModifyAndDeleteAndOnEmptySpaceAdd)
{
    std::uint16_t port = 0;
    addListening("zero.test", 10, port);
    create();
    ShowWindow(window, SW_SHOW);
    RECT row = rowRect(listView, 0);
    RECT inside;
    GetClientRect(listView, &inside);
    // Returns a function to be called later, so the table below can hold ways of opening the menu
    // without opening any as it is built.
    auto rightClick = [&](int x, int y) {
        return [this, x, y] {
            clickWithTheMouse(listView, {x, y}, MouseButton::right);
        };
    };
    // What the list sends for Shift+F10 and the menu key.
    auto menuKey = [this](bool withRow) {
        return [this, withRow] {
            LVITEMA none = {};
            none.stateMask = LVIS_SELECTED;
            // Index -1 addresses all rows at once. The selection left by an earlier case is
            // cleared first, so each case depends on withRow alone.
            SendMessageA(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
            if (withRow)
                select(0);
            // The position -1, -1 marks a menu asked for by keyboard. The window has no point to
            // look under then, and goes by the selected row.
            PostMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(listView), MAKELPARAM(-1, -1));
        };
    };
    const struct {
        const char* how;
        std::function<void()> open;
        std::vector<std::string> items;
    } ways[] = {
        {"a right-click on a row", rightClick(row.left + 20, (row.top + row.bottom) / 2),
         {"*&Modify..", "&Delete", "C&onnections.."}},
        {"a right-click below the rows", rightClick(row.left + 20, inside.bottom - 5), {"*&Add.."}},
        {"the menu key with a row selected", menuKey(true), {"*&Modify..", "&Delete", "C&onnections.."}},
        {"the menu key with none selected", menuKey(false), {"*&Add.."}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        std::vector<std::string> items;
        // Started before the menu is opened, because this thread will be held in the menu's loop
        // until the reader presses Escape.
        BoundedThread reader("reading the list's menu", [&] { items = openMenuItems(window); });
        way.open();
        pumpUntil([&] { return !items.empty(); });
        reader.join();
        EXPECT_EQ(items, way.items);
        // Waits for the menu's window to go, so that the next case doesn't find this one and read
        // its items again.
        pumpUntil([] { return shownMenuOf(GetCurrentProcessId()) == nullptr; });
    }
    EXPECT_EQ(running.rowCount(), 1) << "a dismissed menu did something";
}

// The program's loop, as app/main.cpp runs it, for as long as the condition does not hold.
bool loopUntil(HWND window, const std::function<bool()>& condition)
{
    // Each round takes at most 100 messages before asking the condition, so a steady stream of
    // messages can't put that off for ever. A key that takeMainWindowKey accepts is not dispatched
    // as well, or it would act twice.
    return waitUntil([&] {
        MSG message;
        for (int i = 0; i < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (!takeMainWindowKey(window, message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return condition();
    });
}

TEST_F(MainWindowTest, TabGoesFromTheListThroughTheButtonsAndEscapeLeavesTheWindowOpen)
{
    std::uint16_t port = 0;
    addListening("zero.test", 10, port);
    create();
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    // A row has to be selected, or Modify and Delete would be greyed and Tab would pass over both
    // of them.
    select(0);
    SetFocus(listView);
    // Starts with the control after the list and ends with the list itself, so the last step also
    // checks that Tab comes round again.
    const int order[] = {IDC_ADD,    IDC_MODIFY, IDC_DELETE, IDC_SOCKS_SERVER, IDC_SETTINGS,    IDC_EVENTS,
                         IDC_CONNECTIONS, IDC_EXPORT, IDC_IMPORT, IDOK, IDCANCEL, IDC_MAPPING_LIST};
    for (int id : order) {
        // Posted to whatever has the focus at that moment, so each step starts from the control
        // that the step before arrived at.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        EXPECT_TRUE(loopUntil(window, [&] { return GetFocus() == GetDlgItem(window, id); }))
            << "Tab did not bring the focus to control " << id;
    }
    PostMessageA(listView, WM_KEYDOWN, VK_ESCAPE, 0);
    // The condition holds at once, so this makes a single round of the loop, which is enough to
    // handle the Escape just posted.
    loopUntil(window, [] { return true; });
    PostMessageA(GetDlgItem(window, IDC_ADD), WM_KEYDOWN, VK_ESCAPE, 0);
    loopUntil(window, [] { return true; });
    EXPECT_TRUE(IsWindowVisible(window)) << "Esc closed the window";
    EXPECT_EQ(appRunning, 1) << "Esc ended the program";
}

// Puts the port into a format with a single %u. The result has to fit in 256 characters, which the
// short texts used here do.
std::wstring inWords(const wchar_t* format, unsigned port)
{
    wchar_t text[256];
    wsprintfW(text, format, port);
    return text;
}

// The tip the list asks the window for as the mouse rests on the row.
std::wstring rowTip(HWND window, HWND listView, int row)
{
    wchar_t text[INFOTIPSIZE] = L"";
    NMLVGETINFOTIPW ask = {};
    ask.hdr.hwndFrom = listView;
    ask.hdr.idFrom = IDC_MAPPING_LIST;
    ask.hdr.code = LVN_GETINFOTIPW;
    ask.pszText = text;
    ask.cchTextMax = INFOTIPSIZE;
    ask.iItem = row;
    // Calls the procedure directly with the notification, so no mouse has to rest on the row. The
    // text starts out empty, so a row the window has nothing to say about gives an empty result.
    mainWindowProc(window, WM_NOTIFY, IDC_MAPPING_LIST, reinterpret_cast<LPARAM>(&ask));
    return text;
}

// Adds up the events of a resume, using each line's count because one line can stand for several
// of them. Along the way it checks that each line speaks of 2 mappings: the one that listens
// throughout and the one the round has just added.
int resumedEvents()
{
    std::vector<MappingEvent> lines(EventLog::capacity);
    int count = testEngine().eventLog.copyNewestFirst(lines.data());
    int resumed = 0;
    for (int i = 0; i < count; ++i)
        if (lines[i].kind == MappingEventKind::resumed) {
            EXPECT_EQ(lines[i].limit, 2u) << "the forwarding mappings, the one switched off aside";
            resumed += lines[i].count;
        }
    return resumed;
}

// A wake from sleep and a change of the computer's addresses reach the same check: the
// connection kept ready is made anew and a listener that could not open tries again at once.
TEST_F(MainWindowTest, OnResumeAndOnAnAddressChangeTheReadyConnectionIsRemadeAndFailedListenersRetried)
{
    // The engine and its log are shared between tests. Emptied here, the log holds after each
    // round as many resumes as there have been rounds.
    testEngine().eventLog.clear();
    SocksScript script;
    ScriptedSocksServer server(script);
    SettingsValue chosen = settings.settings();
    copyCut(chosen.host, "127.0.0.1");
    chosen.port = server.port();
    chosen.readyConnection = true;
    ASSERT_TRUE(settings.confirmSettings(chosen).taken);
    std::uint16_t open = 0;
    addListening("127.0.0.1", 80, open);
    // A mapping that is switched off, there to show that the number of mappings in the event
    // leaves it out.
    add("127.0.0.1", 80, freeLoopbackPort(), "off", false);
    create();
    // Waits for the first ready connection, so that in the first round there is one to be replaced
    // and closed.
    ASSERT_TRUE(waitUntil([] { return testEngine().readyConnection.made() > 0; })) << "no connection was made ready";

    struct Notice {
        const char* what;
        UINT message;
        WPARAM wParam;
    };
    int round = 0;
    for (const Notice& notice : {Notice{"resume", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC},
                                 Notice{"addresses changed", addressesChangedMessage, 0}}) {
        SCOPED_TRACE(notice.what);
        ++round;
        std::uint16_t taken = freeLoopbackPort();
        // Takes the port before the mapping asks for it, so the mapping is added but its listener
        // cannot open; the check after it makes sure of that.
        Socket holder = holdPort(taken);
        ASSERT_TRUE(holder.valid());
        add("127.0.0.1", 80, taken);
        ASSERT_FALSE(running.getMapping(running.rowCount() - 1)->listenerOpened());
        // Frees the port before the notice is given. From here on a retry can succeed, and the
        // mapping starts to listen once something makes it try again.
        holder.reset();
        // All three are read before the notice, as they keep growing. The checks ask for more than
        // these values and not for fixed totals.
        int madeBefore = testEngine().readyConnection.made(), reachedBefore = server.connections(),
            endedBefore = server.endedConnections();
        handle(notice.message, notice.wParam, 0);
        // The limit of one second is what tests "at once": a retry that came much later would fail
        // here.
        EXPECT_TRUE(waitUntil([&] { return acceptsConnections(taken); }, 1000)) << "the listener was not retried";
        EXPECT_TRUE(waitUntil([&] { return testEngine().readyConnection.made() > madeBefore && server.connections() > reachedBefore; },
                              1000))
            << "the ready connection was not made anew";
        // The old connection is given longer to go, since its end is seen at the server and not in
        // the engine.
        EXPECT_TRUE(waitUntil([&] { return server.endedConnections() > endedBefore; }, 5000))
            << "the one kept before was not closed";
        EXPECT_EQ(resumedEvents(), round) << "Recent events did not say it";
        // Removes this round's mapping, so that the next round again has two that forward.
        running.deleteMapping(running.rowCount() - 1);
    }
    // The scripted server ends with this test while the engine lives on, so the engine is told to
    // stop keeping a connection ready.
    SettingsValue off = settings.settings();
    off.readyConnection = false;
    settings.confirmSettings(off);
}

TEST_F(MainWindowTest, WhileAMappingFailsTheTrayIconCountsItAndItsRowTellsWhyAndWhen)
{
    std::uint16_t port = freeLoopbackPort();
    // Holding the port before the mapping is added gives a real failure with a reason known in
    // advance, which the row's tip has to repeat.
    Socket holder = holdPort(port);
    ASSERT_TRUE(holder.valid());
    add("127.0.0.1", 80, port);
    create();
    refresh();
    EXPECT_EQ(shownFailingCount(), 1) << "the tray icon shows no failing mapping";
    wchar_t tip[128];
    failingTip(appInstance, 1, tip);
    EXPECT_STREQ(tip, L"Quillor: 1 mapping failing");
    failingTip(appInstance, 3, tip);
    EXPECT_STREQ(tip, L"Quillor: 3 mappings failing");

    const std::wstring said = rowTip(window, listView, 0);
    // The time takes 8 characters and the gap after it 2, so the reason starts at 10. A shorter
    // tip stops the test here, before the characters below are read.
    ASSERT_GE(said.size(), 10u) << "a Failed row has no tip";
    EXPECT_TRUE(said[2] == L':' && said[5] == L':') << "the tip begins with no HH:MM:SS";
    EXPECT_EQ(said.substr(10), inWords(L"Port %u: another program is using this port.", port));

    holder.reset();
    // Asks for the retry directly, so the test doesn't have to wait for the mapping's own next
    // try.
    running.getMapping(0)->retryListening();
    refresh();
    EXPECT_EQ(shownFailingCount(), 0) << "the icon is not plain again once none fails";
    EXPECT_EQ(rowTip(window, listView, 0), L"") << "a row that works has a tip";
}

TEST_F(MainWindowTest, ANoticeTellsAMappingThatStartsFailingOnceAndNoneComesWithNoticesOff)
{
    // Far beyond any time a notice of an earlier test was shown at, on GetTickCount64's clock.
    const std::uint64_t start = 1ull << 40;
    std::uint16_t first = freeLoopbackPort(), second = freeLoopbackPort();
    // Both ports stay held to the end, so both mappings go on failing and any change in the count
    // comes from the calls below.
    Socket holders[] = {holdPort(first), holdPort(second)};
    add("127.0.0.1", 80, first);
    create();
    const int before = failureNoticesShown();
    // Called directly and not through refresh(), so that the test chooses the time passed in. The
    // settings' switch for notices is the argument before the time.
    showFailures(window, appInstance, params.trayIcon, running, true, start);
    EXPECT_EQ(failureNoticesShown(), before + 1);
    showFailures(window, appInstance, params.trayIcon, running, true, start + 60000);
    EXPECT_EQ(failureNoticesShown(), before + 1) << "a second notice for the same failing";

    add("127.0.0.1", 80, second);
    // The second mapping is first seen failing while notices are off. That uses up its notice:
    // with notices on again a minute later, nothing is made up for it.
    showFailures(window, appInstance, params.trayIcon, running, false, start + 120000);
    showFailures(window, appInstance, params.trayIcon, running, true, start + 180000);
    EXPECT_EQ(failureNoticesShown(), before + 1) << "a notice with notices off, or one after it";
}

// A mapping to 127.0.0.1:80 from the local port, as the dialog hands one on.
MappingValue toLoopbackFrom(std::uint16_t localPort)
{
    return mappingValue("127.0.0.1", 80, localPort);
}

TEST_F(MainWindowTest, ALocalPortForwardedAlreadyToAnIpv6AddressSaysItInBrackets)
{
    std::uint16_t taken;
    addListening("2001:db8::10", 443, taken);
    // Asks the settings object directly, without a window; its verdict holds what the dialog would
    // show at the field.
    Verdict added = settings.confirmNewMapping(toLoopbackFrom(taken));
    EXPECT_FALSE(added.taken);
    // The address has colons of its own, so brackets are needed to tell where it ends and the port
    // 443 begins.
    EXPECT_EQ(added.message,
              inWords(L"Port %u is forwarded by the mapping to [2001:db8::10]:443; turn that one off first.", taken));
}

TEST_F(MainWindowTest, OkWithALocalPortThatCannotBeOpenedIsRefusedAtTheFieldAndChangesNothing)
{
    std::uint16_t taken = freeLoopbackPort();
    Socket holder = holdPort(taken);
    ASSERT_TRUE(holder.valid());
    // The same value is tried for a new mapping and for a change to an existing one, because both
    // have to refuse a port that cannot be opened.
    MappingValue value = toLoopbackFrom(taken);

    Verdict added = settings.confirmNewMapping(value);
    EXPECT_FALSE(added.taken);
    EXPECT_EQ(added.field, IDC_LOCAL_PORT);
    EXPECT_EQ(added.message, inWords(L"Port %u: another program is using this port.", taken));
    // The list was empty before, so a null at index 0 means the refused mapping was not kept.
    EXPECT_EQ(running.getMapping(0), nullptr) << "a mapping was made all the same";

    std::uint16_t own;
    addListening("127.0.0.1", 80, own);
    Verdict moved = settings.confirmMappingChange(0, value);
    EXPECT_FALSE(moved.taken);
    EXPECT_EQ(moved.field, IDC_LOCAL_PORT);
    EXPECT_EQ(running.getMapping(0)->localPort(), own) << "the mapping moved all the same";
    EXPECT_TRUE(acceptsConnections(own)) << "the mapping stopped listening where it was";

    // The mapping itself is listening on this port, so a bare attempt to open it would fail. It
    // must not count as held by another program.
    value.localPort = own;
    EXPECT_TRUE(settings.confirmMappingChange(0, value).taken) << "its own port was refused";
}

// What the registry keeps of the list beside its records: every mapping with its name and switch.
std::vector<MappingValue> savedDetails()
{
    // Returns an empty list when the saved text cannot be parsed, so a caller that indexes the
    // result depends on the save having worked.
    DWORD type = 0;
    std::vector<std::uint8_t> bytes = SettingsKey(false).get("mapping_details", type);
    auto details = parseMappingDetails(std::string(bytes.begin(), bytes.end()));
    std::vector<MappingValue> values;
    if (details)
        for (const DetailedMapping& entry : *details)
            values.push_back(entry.value);
    return values;
}

bool checkedRow(HWND listView, int row)
{
    // The list keeps a check box as a small number in the state bits: 1 for clear and 2 for
    // ticked. The answer is masked and compared with the whole number, shifted into place by the
    // macro.
    return (SendMessageW(listView, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK)
           == INDEXTOSTATEIMAGEMASK(2);
}

// The middle of the row's check box, in the list's client area.
POINT checkBoxOf(HWND listView, int row)
{
    // Finds the box by asking the list what lies under each of the first 64 pixels at the row's
    // middle height. If it answered with the box from 4 to 16, x would be 10. If the box is never
    // hit, first and last stay -1 and so does x, which a caller can test for.
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(listView, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    LVHITTESTINFO hit = {};
    int y = (bounds.top + bounds.bottom) / 2, first = -1, last = -1;
    for (int x = bounds.left; x < bounds.left + 64; ++x) {
        hit.pt = {x, y};
        SendMessageW(listView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // On the item as a whole, the flags hold every part's bit.
        if (hit.iItem == row && (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
            // Keeps the leftmost hit, while last moves on with each further one.
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {(first + last) / 2, y};
}

// The text of the grey a row's text is drawn in, or the colour the list had: what the window gives
// back for the row as the list draws it.
COLORREF textColourOf(HWND window, HWND listView, int row)
{
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr.hwndFrom = listView;
    draw.nmcd.hdr.idFrom = IDC_MAPPING_LIST;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    // Starts as the list's default, so a row whose colour the window leaves alone returns
    // CLR_DEFAULT.
    draw.clrText = CLR_DEFAULT;
    mainWindowProc(window, WM_NOTIFY, IDC_MAPPING_LIST, reinterpret_cast<LPARAM>(&draw));
    return draw.clrText;
}

// The second mapping is given both a failure and some traffic while it is off. The failure must
// not show in the image, the tip or the tray's count, while the bytes, the name and the row's
// place must.
TEST_F(MainWindowTest, AnOffMappingsRowIsClearedGreyWithoutAnImageAndKeepsItsPlaceNameAndFigures)
{
    std::uint16_t port = freeLoopbackPort();
    add("127.0.0.1", 80, freeLoopbackPort(), "first");
    PortMapping* off = add("127.0.0.1", 81, port, "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod", false);
    // Set before the window opens, so the row is filled from these values without a refresh.
    off->state->bytesOut = 12;
    off->state->status = MappingStatus::Failed;
    create();
    ASSERT_EQ(rowCount(), 2);
    EXPECT_TRUE(checkedRow(listView, 0));
    EXPECT_FALSE(checkedRow(listView, 1));
    EXPECT_EQ(rowImage(1), static_cast<int>(MappingStatus::Idle)) << "an off row shows its failure's image";
    EXPECT_EQ(textColourOf(window, listView, 1), GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(textColourOf(window, listView, 0), CLR_DEFAULT) << "a row that forwards is grey";
    EXPECT_EQ(cell(1, 4), "12/0");
    EXPECT_EQ(listCellText(listView, 1, nameColumn), L"\u6570\u636e\u5e93 \u2013 prod");
    EXPECT_EQ(rowTip(window, listView, 1), L"") << "an off row tells a failure";
    refresh();
    EXPECT_EQ(shownFailingCount(), 0) << "the tray counts an off mapping as failing";
    EXPECT_FALSE(acceptsConnections(port));
}

TEST_F(MainWindowTest, TheCheckBoxSpaceAndTheTrayMenuSwitchAMappingAndEachSwitchIsSavedAtOnce)
{
    std::uint16_t port = 0;
    addListening("127.0.0.1", 80, port);
    create();
    ShowWindow(window, SW_SHOW);
    auto listens = [&] { return acceptsConnections(port); };
    // Reads the switch back from the registry and not from running, so it can tell a switch that
    // was made from one that was also saved.
    auto savedForwarding = [&] {
        std::vector<MappingValue> saved = savedDetails();
        return saved.size() == 1 ? saved[0].forwarding : false;
    };

    POINT box = checkBoxOf(listView, 0);
    ASSERT_GE(box.x, 0) << "the row has no check box";
    ASSERT_TRUE(postClick(listView, box));
    ASSERT_TRUE(pumpUntil([&] { return !running.getMapping(0)->forwarding(); })) << "clearing the box switched nothing";
    EXPECT_FALSE(listens()) << "the port still takes clients";
    EXPECT_FALSE(checkedRow(listView, 0));
    EXPECT_FALSE(savedForwarding()) << "the switch was not saved at once";

    // The Space key acts on the row that has the focus, and select() sets the selection alone, so
    // both bits are set here.
    LVITEMW focused = {};
    focused.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    focused.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(listView, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focused));
    SetFocus(listView);
    // Posted as a press and a release, like a real key. The switch is noticed by pumping until the
    // mapping has changed.
    PostMessageW(listView, WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(listView, WM_KEYUP, VK_SPACE, 0);
    ASSERT_TRUE(pumpUntil([&] { return running.getMapping(0)->forwarding(); })) << "Space switched nothing";
    EXPECT_TRUE(listens());
    EXPECT_TRUE(savedForwarding());

    // The tray menu numbers its mapping items from IDM_MAPPING_FIRST by row, so this is row 0. Its
    // check box in the list has to follow as well.
    handle(WM_COMMAND, IDM_MAPPING_FIRST, 0);
    EXPECT_FALSE(running.getMapping(0)->forwarding()) << "the tray menu's item switched nothing";
    EXPECT_FALSE(listens());
    EXPECT_FALSE(checkedRow(listView, 0));
    EXPECT_FALSE(savedForwarding());
}

// What a box of the window's said while a command ran, read and closed.
std::string boxSaidWhile(const std::function<void()>& act)
{
    std::string said;
    // Set from the driver's callback while this thread waits on it, hence atomic. It is set after
    // said has been filled.
    std::atomic<bool> read{false};
    DialogDriver box("Quillor", [&](HWND dialog) {
        said = itemText(dialog, 0xFFFF);
        read = true;
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    act();
    // A posted click returns before any box has opened, so messages are pumped until the box has
    // been read. After a command that waited for its box, this ends at once.
    pumpUntil([&] { return read.load(); });
    EXPECT_TRUE(box.ran()) << "no box said why";
    return said;
}

TEST_F(MainWindowTest, ASecondMappingOnTheSamePortIsRefusedWhereverItIsTickedAndMovesOnceTheFirstIsOff)
{
    // Three mappings share one local port. That is allowed as long as at most one of them
    // forwards, so the second and third are added switched off.
    const std::uint16_t port = freeLoopbackPort();
    add("127.0.0.1", 80, port, "live db");
    add("127.0.0.2", 81, port, "", false);
    add("127.0.0.3", 82, port, "test", false);
    create();
    // The mapping that holds the port is told by its name. The one being switched is named after
    // the port if it has a name, as in the text for "test"; the second mapping has none.
    const std::string named = "Port " + std::to_string(port) + " is forwarded by \"live db\"; turn that one off first.";
    const std::string namedTest =
        "Port " + std::to_string(port) + " (test) is forwarded by \"live db\"; turn that one off first.";

    // In the list: the box stays clear.
    POINT box = checkBoxOf(listView, 1);
    EXPECT_EQ(boxSaidWhile([&] { EXPECT_TRUE(postClick(listView, box)); }), named);
    EXPECT_FALSE(checkedRow(listView, 1));
    // From the tray menu.
    EXPECT_EQ(boxSaidWhile([&] { handle(WM_COMMAND, IDM_MAPPING_FIRST + 2, 0); }), namedTest);
    // In the dialog, at the field.
    select(1);
    // The port is the row's own and unchanged, so it is the tick at "Forward this port" that makes
    // the entry clash with the first mapping.
    AddOutcome ticked = okInConnectionSettings([&] { handle(WM_COMMAND, IDC_MODIFY, 0); }, std::to_wstring(port),
                                               L"127.0.0.2", L"81", true);
    EXPECT_FALSE(ticked.ended);
    EXPECT_EQ(ticked.said.field, IDC_LOCAL_PORT);
    EXPECT_EQ(ticked.said.text, fromUtf8(named));
    for (int row : {1, 2})
        EXPECT_FALSE(running.getMapping(row)->forwarding()) << "row " << row;

    // Without a name the one holding the port is told by where it goes.
    ASSERT_TRUE(settings.switchMapping(0, false).taken);
    // The order matters: the first has to let go of the port before the second may take it, as the
    // refusals above have shown.
    ASSERT_TRUE(settings.switchMapping(1, true).taken) << "the port is free once the first is off";
    EXPECT_EQ(settings.switchMapping(2, true).message,
              fromUtf8("Port " + std::to_string(port)
                       + " (test) is forwarded by the mapping to 127.0.0.2:81; turn that one off first."));
    EXPECT_TRUE(acceptsConnections(port)) << "the listener did not move to the second";
    // Both switches are read from the registry, by the same index as the row, to show that the
    // move was saved for the mapping that gave up the port as well as for the one that took it.
    EXPECT_EQ(savedDetails()[1].forwarding, true);
    EXPECT_EQ(savedDetails()[0].forwarding, false);
}

}  // namespace
